#include "tavcore/render2d/svg/Css.h"

#include <limits>
#include <tuple>

#include "tavcore/runtime/StringHelpers.h"

namespace bh2d::css {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsWordChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// [-_a-z][-_a-z0-9]*, any letter case; the end of the name, or `at` when none starts there.
Cursor ScanName(Cursor at, Cursor end) {
  if (at == end || !(IsLetter(*at) || *at == '-' || *at == '_')) return at;
  ++at;
  while (at != end && (IsLetter(*at) || IsDigit(*at) || *at == '-' || *at == '_')) ++at;
  return at;
}

// The text inside a parenthesis, read as a block, and the end past it; nothing when it never closes.
std::optional<std::pair<std::string_view, Cursor>> ScanNthArgument(Cursor at, Cursor end) {
  if (at == end || *at != '(') return std::nullopt;
  const Cursor open = at + 1;
  const Cursor close = ScanTo(open, end, ")");
  if (close == end) return std::nullopt;
  return std::make_pair(std::string_view(open, static_cast<size_t>(close - open)), close + 1);
}

// A comment inside the argument parts its tokens as a blank does, and stands wherever one may.
bool IsArgumentBlank(char c) { return IsSpace(c) || c == kTokenBreak; }

// Decimal digits at `at`, their value held within the count range (past it a count can only select
// nothing, or all); nothing when no digit is there.
std::optional<int64_t> ScanCount(std::string_view text, size_t& at) {
  if (at == text.size() || !IsDigit(text[at])) return std::nullopt;
  int64_t value = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at)
    value = std::min<int64_t>(value * 10 + (text[at] - '0'), std::numeric_limits<int32_t>::max());
  return value;
}

// CSS's An+B: "odd", "even", an integer, or a step "n" with an optional whole number before it (a
// sign alone stands for 1) and an optional signed offset after; blanks only around the offset's sign
// and at either end, letters in any case.
std::optional<std::pair<int32_t, int32_t>> ParseNth(std::string_view text) {
  while (!text.empty() && IsArgumentBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsArgumentBlank(text.back())) text.remove_suffix(1);
  std::string lower(text);
  for (char& c : lower) c = Lower(c);
  if (lower == "odd") return std::make_pair(2, 1);
  if (lower == "even") return std::make_pair(2, 0);
  size_t at = 0;
  int64_t sign = 1;
  if (at < lower.size() && (lower[at] == '+' || lower[at] == '-')) sign = lower[at++] == '-' ? -1 : 1;
  const std::optional<int64_t> count = ScanCount(lower, at);
  if (at == lower.size() || lower[at] != 'n') {
    if (!count || at != lower.size()) return std::nullopt;
    return std::make_pair(0, static_cast<int32_t>(sign * *count));
  }
  const auto step = static_cast<int32_t>(sign * count.value_or(1));
  ++at;
  auto skipBlanks = [&] {
    while (at < lower.size() && IsArgumentBlank(lower[at])) ++at;
  };
  int64_t offsetSign = 0;  // 0: no sign read yet
  if (at < lower.size() && lower[at] == '-') {
    // "n-1" is one token, and so is "n-" before a blank and a number.
    offsetSign = -1;
    ++at;
    if (at < lower.size() && !IsDigit(lower[at])) skipBlanks();
  } else {
    if (at < lower.size() && !IsArgumentBlank(lower[at]) && lower[at] != '+') return std::nullopt;
    skipBlanks();
    if (at == lower.size()) return std::make_pair(step, 0);
    if (lower[at] != '+' && lower[at] != '-') return std::nullopt;
    offsetSign = lower[at++] == '-' ? -1 : 1;
    // A sign that stands alone takes a blank and a number without a sign; one written against its
    // number is that number's.
    skipBlanks();
  }
  const std::optional<int64_t> offset = ScanCount(lower, at);
  if (!offset || at != lower.size()) return std::nullopt;
  return std::make_pair(step, static_cast<int32_t>(offsetSign * *offset));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  const char l = Lower(c);
  return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

// The text a CSS string's body stands for: a backslash before up to six hexadecimal digits (and one
// blank after them) is that code point, and one before any other character is that character, so
// that a quote or "]" can stand inside the string. (A string that runs over a line end is no test.)
std::string StringBody(std::string_view body) {
  std::string text;
  for (size_t at = 0; at < body.size();) {
    if (body[at] != '\\') {
      text += body[at++];
      continue;
    }
    if (++at == body.size()) break;
    if (HexValue(body[at]) < 0) {
      text += body[at++];
      continue;
    }
    uint32_t code = 0;
    for (size_t digits = 0; digits < 6 && at < body.size() && HexValue(body[at]) >= 0; ++digits)
      code = code * 16 + static_cast<uint32_t>(HexValue(body[at++]));
    if (body.compare(at, 2, "\r\n") == 0)
      at += 2;
    else if (at < body.size() && IsSpace(body[at]))
      ++at;
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
    std::u16string units;
    if (code > 0xFFFF) {
      units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(code);
    }
    text += tav::WideToUtf8(units);
  }
  return text;
}

// A value written in quotes, as CSS allows, stands for the text of the string between them.
std::string Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return StringBody(value.substr(1, value.size() - 2));
  return std::string(value);
}

// Only elements are children and siblings in CSS: the text between them, such as the line breaks
// and indents every editor writes, is passed over. With a type, only elements of that name count.
bool Counts(const Dom::Node* node, const char* type) {
  return node->type == Dom::Type::Element && (!type || node->name == type);
}
const Dom::Node* CountedFrom(const Dom::Node* node, const char* type = nullptr) {
  while (node && !Counts(node, type)) node = node->nextSibling;
  return node;
}
const Dom::Node* PreviousElement(const Dom::Node* node) {
  node = node->previousSibling;
  while (node && !Counts(node, nullptr)) node = node->previousSibling;
  return node;
}

const Dom::Node* Subject(PathView path) { return path.back(); }

Specificity MatchCompounds(const Selector& selector, size_t count, const Dom& dom, PathView path) {
  const Specificity v = selector.compounds[count - 1].Match(dom, path);
  if (!v) return {};
  if (count == 1) return v;
  if (path.size() < 2) return {};
  const Dom::Node* parent = path[path.size() - 2];
  const Dom::Node* subject = path.back();
  Specificity r;
  switch (selector.combinators[count - 2]) {
    case Combinator::Child:
      r = MatchCompounds(selector, count - 1, dom, path.Prefix(path.size() - 1));
      break;
    case Combinator::Descendant:
      for (size_t size = path.size() - 1; size >= 1 && !r; --size)
        r = MatchCompounds(selector, count - 1, dom, path.Prefix(size));
      break;
    case Combinator::NextSibling:
      if (const Dom::Node* previous = PreviousElement(subject))
        r = MatchCompounds(selector, count - 1, dom, path.WithLast(previous));
      break;
    case Combinator::SubsequentSibling: {
      for (const Dom::Node* node = CountedFrom(parent->firstChild); node && node != subject && !r;
           node = CountedFrom(node->nextSibling))
        r = MatchCompounds(selector, count - 1, dom, path.WithLast(node));
      break;
    }
  }
  if (!r) return {};
  return v + r;
}

}  // namespace

Specificity Specificity::operator+(const Specificity& other) const {
  Specificity sum;
  for (size_t i = 0; i < counts.size(); ++i) sum.counts[i] = counts[i] + other.counts[i];
  return sum;
}

Cursor ScanTo(Cursor at, Cursor end, std::string_view stops) {
  std::string closers;  // the closing bracket of each block open at this point, innermost last
  for (char quote = 0; at != end; ++at) {
    const char c = *at;
    if (quote) {
      if (c == '\\' && at + 1 != end)
        ++at;
      else if (c == quote || c == '\n' || c == '\r')
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (closers.empty() && stops.find(c) != std::string_view::npos) {
      return at;
    } else if (c == '{' || c == '[' || c == '(') {
      closers.push_back(c == '{' ? '}' : c == '[' ? ']' : ')');
    } else if (!closers.empty() && c == closers.back()) {
      closers.pop_back();
    }
  }
  return end;
}

bool SkipWhitespace(Cursor& cursor, Cursor end) {
  while (cursor != end && IsSpace(*cursor)) ++cursor;
  return cursor != end;
}

std::optional<std::vector<Selector>> ParseSelectorList(Cursor& cursor, Cursor end) {
  std::vector<Selector> selectors;
  for (;;) {
    if (!SkipWhitespace(cursor, end)) return std::nullopt;
    auto selector = ParseSelector(cursor, end);
    if (!selector) return std::nullopt;
    selectors.push_back(std::move(*selector));
    if (!SkipWhitespace(cursor, end)) return std::nullopt;
    if (*cursor != ',') return selectors;
    ++cursor;
  }
}

std::optional<Selector> ParseSelector(Cursor& cursor, Cursor end) {
  Selector selector;
  while (cursor != end) {
    if (!SkipWhitespace(cursor, end)) return std::nullopt;
    if (selector.combinators.size() < selector.compounds.size())
      selector.combinators.push_back(Combinator::Descendant);
    auto compound = ParseCompoundSelector(cursor, end);
    if (!compound) return std::nullopt;
    selector.compounds.push_back(std::move(*compound));
    if (!SkipWhitespace(cursor, end)) break;
    switch (*cursor) {
      case '+':
        selector.combinators.push_back(Combinator::NextSibling);
        ++cursor;
        break;
      case '>':
        selector.combinators.push_back(Combinator::Child);
        ++cursor;
        break;
      case '~':
        selector.combinators.push_back(Combinator::SubsequentSibling);
        ++cursor;
        break;
      case ',':
      case '{':
        return selector;
      default:
        break;
    }
  }
  if (selector.compounds.empty() || selector.combinators.size() + 1 != selector.compounds.size())
    return std::nullopt;
  return selector;
}

std::optional<CompoundSelector> ParseCompoundSelector(Cursor& cursor, Cursor end) {
  CompoundSelector compound;
  bool anyPart = false;
  while (cursor != end) {
    const char c = *cursor;
    if (c == '*') {
      compound.type = "*";
      ++cursor;
    } else if (Cursor nameEnd = ScanName(cursor, end); nameEnd != cursor) {
      compound.type.assign(cursor, nameEnd);
      cursor = nameEnd;
    } else if (c == '.' || c == '#') {
      const Cursor nameEnd = ScanName(cursor + 1, end);
      if (nameEnd == cursor + 1) break;
      (c == '.' ? compound.classNames : compound.ids).emplace_back(cursor + 1, nameEnd);
      cursor = nameEnd;
    } else if (c == '[') {
      // The bracket is a block: a quoted "]" or a block inside it does not close it, and left open
      // it runs to the sheet's end. A comment that splits its value makes two tokens, which no test
      // is, so the selector fails as CSS has it; any other test we cannot read is dropped, as ever.
      const Cursor close = ScanTo(cursor + 1, end, "]");
      if (close == end) return std::nullopt;
      const std::string_view inside(cursor + 1, static_cast<size_t>(close - cursor - 1));
      if (inside.find(kTokenBreak) != std::string_view::npos) return std::nullopt;
      if (auto test = ParseAttributeSelector(inside)) compound.attributes.push_back(std::move(*test));
      cursor = close + 1;
    } else if (c == ':') {
      Cursor nameEnd = cursor + 1;
      while (nameEnd != end && (IsLetter(*nameEnd) || IsDigit(*nameEnd) || *nameEnd == '-')) ++nameEnd;
      const std::string_view name(cursor + 1, static_cast<size_t>(nameEnd - cursor - 1));
      std::optional<std::string_view> argument;
      cursor = nameEnd;
      if (auto nth = ScanNthArgument(nameEnd, end)) {
        argument = nth->first;
        cursor = nth->second;
      }
      // One we do not read (":hover", "::before", ":not(...)") would select what it was meant to
      // narrow, were it left out: the selector cannot be read, and its rule is dropped.
      auto pseudo = ParsePseudoClass(name, argument);
      if (!pseudo) return std::nullopt;
      compound.pseudoClasses.push_back(*pseudo);
    } else {
      break;
    }
    anyPart = true;
  }
  if (!anyPart) return std::nullopt;
  return compound;
}

std::optional<AttributeSelector> ParseAttributeSelector(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (!text.empty() && ScanName(begin, end) == end)
    return AttributeSelector{AttributeMatch::Exists, std::string(text), {}};
  size_t nameEnd = 0;
  while (nameEnd < text.size() &&
         (IsLetter(text[nameEnd]) || IsDigit(text[nameEnd]) || text[nameEnd] == '-' || text[nameEnd] == '_'))
    ++nameEnd;
  if (nameEnd == 0) return std::nullopt;
  static constexpr std::pair<std::string_view, AttributeMatch> kOperators[] = {
      {"=", AttributeMatch::Equals},  {"~=", AttributeMatch::Word},   {"|=", AttributeMatch::DashMatch},
      {"^=", AttributeMatch::Prefix}, {"$=", AttributeMatch::Suffix}, {"*=", AttributeMatch::Contains},
  };
  const std::string_view rest = text.substr(nameEnd);
  for (const auto& [op, match] : kOperators) {
    if (!StartsWith(rest, op)) continue;
    const std::string_view value = rest.substr(op.size());
    // The value runs to the end of the bracket text on one line.
    if (value.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    return AttributeSelector{match, std::string(text.substr(0, nameEnd)), Unquoted(value)};
  }
  return std::nullopt;
}

std::optional<PseudoClass> ParsePseudoClass(std::string_view name, std::optional<std::string_view> argument) {
  struct Known {
    std::string_view name;
    PseudoClassKind kind;
    bool ofType;
    bool takesArgument;
  };
  static constexpr Known kKnown[] = {
      {"empty", PseudoClassKind::Empty, false, false},
      {"first-child", PseudoClassKind::First, false, false},
      {"last-child", PseudoClassKind::Last, false, false},
      {"only-child", PseudoClassKind::Only, false, false},
      {"nth-child", PseudoClassKind::Nth, false, true},
      {"nth-last-child", PseudoClassKind::NthLast, false, true},
      {"first-of-type", PseudoClassKind::First, true, false},
      {"last-of-type", PseudoClassKind::Last, true, false},
      {"only-of-type", PseudoClassKind::Only, true, false},
      {"nth-of-type", PseudoClassKind::Nth, true, true},
      {"nth-last-of-type", PseudoClassKind::NthLast, true, true},
  };
  for (const Known& known : kKnown) {
    if (known.name != name) continue;
    if (known.takesArgument != argument.has_value()) return std::nullopt;
    PseudoClass pseudo{known.kind, known.ofType};
    if (argument) {
      const auto nth = ParseNth(*argument);
      if (!nth) return std::nullopt;
      std::tie(pseudo.step, pseudo.offset) = *nth;
    }
    return pseudo;
  }
  return std::nullopt;
}

bool ContainsWord(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  auto boundary = [&](size_t at) {
    const bool before = at > 0 && IsWordChar(text[at - 1]);
    const bool after = at < text.size() && IsWordChar(text[at]);
    return before != after;
  };
  for (size_t at = 0; at + word.size() <= text.size(); ++at) {
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i) same = Lower(text[at + i]) == Lower(word[i]);
    if (same && boundary(at) && boundary(at + word.size())) return true;
  }
  return false;
}

bool AttributeSelector::Match(const Dom&, PathView path) const {
  const std::string* attribute = Dom::findAttr(Subject(path), name.c_str());
  if (!attribute) return false;
  const std::string_view v = *attribute;
  switch (match) {
    case AttributeMatch::Exists:
      return true;
    case AttributeMatch::Equals:
      return v == value;
    case AttributeMatch::Word:
      return ContainsWord(v, value);
    case AttributeMatch::DashMatch:
      return v == value || (StartsWith(v, value) && v.size() > value.size() && v[value.size()] == '-');
    case AttributeMatch::Prefix:
      return StartsWith(v, value);
    case AttributeMatch::Suffix:
      return EndsWith(v, value);
    case AttributeMatch::Contains:
      return v.find(value) != std::string_view::npos;
  }
  return false;
}

bool PseudoClass::Match(const Dom&, PathView path) const {
  const Dom::Node* subject = Subject(path);
  if (kind == PseudoClassKind::Empty) return subject->firstChild == nullptr;
  if (path.size() < 2) return false;
  const Dom::Node* parent = path[path.size() - 2];
  const char* type = ofType ? subject->name.c_str() : nullptr;
  int32_t before = 0;
  bool found = false;
  for (const Dom::Node* node = CountedFrom(parent->firstChild, type); node;
       node = CountedFrom(node->nextSibling, type)) {
    if (node == subject) {
      found = true;
      break;
    }
    ++before;
  }
  if (!found) return false;
  int32_t after = 0;
  for (const Dom::Node* node = CountedFrom(subject->nextSibling, type); node;
       node = CountedFrom(node->nextSibling, type))
    ++after;
  switch (kind) {
    case PseudoClassKind::First:
      return before == 0;
    case PseudoClassKind::Last:
      return after == 0;
    case PseudoClassKind::Only:
      return before == 0 && after == 0;
    case PseudoClassKind::Nth:
      return IsNth(before + 1);
    case PseudoClassKind::NthLast:
      return IsNth(after + 1);
    case PseudoClassKind::Empty:
      break;
  }
  return false;
}

bool PseudoClass::IsNth(int64_t position) const {
  // The position is step * k + offset for some k of 0 or more.
  const int64_t rest = position - offset;
  if (step == 0) return rest == 0;
  return rest % step == 0 && rest / step >= 0;
}

Specificity CompoundSelector::Match(const Dom& dom, PathView path) const {
  const Dom::Node* subject = Subject(path);
  if (!type.empty() && type != "*" && subject->name != type) return {};
  if (!ids.empty()) {
    // "#a#a" selects what "#a" selects, "#a#b" nothing.
    const std::string* value = Dom::findAttr(subject, "id");
    if (!value) return {};
    for (const std::string& id : ids)
      if (*value != id) return {};
  }
  if (!classNames.empty()) {
    const std::string* value = Dom::findAttr(subject, "class");
    if (!value) return {};
    for (const std::string& name : classNames)
      if (!ContainsWord(*value, name)) return {};
  }
  for (const AttributeSelector& test : attributes)
    if (!test.Match(dom, path)) return {};
  for (const PseudoClass& pseudo : pseudoClasses)
    if (!pseudo.Match(dom, path)) return {};
  Specificity s;
  s.counts[0] = static_cast<int32_t>(ids.size());
  s.counts[1] = static_cast<int32_t>(classNames.size() + attributes.size() + pseudoClasses.size());
  s.counts[2] = (!type.empty() && type != "*") ? 1 : 0;
  s.counts[3] = type == "*" ? 1 : 0;
  return s;
}

Specificity Selector::Match(const Dom& dom, PathView path) const {
  if (compounds.empty() || path.empty()) return {};
  return MatchCompounds(*this, compounds.size(), dom, path);
}

Specificity Rule::Match(const Dom& dom, PathView path) const {
  Specificity best;
  for (const Selector& selector : selectors) {
    const Specificity s = selector.Match(dom, path);
    if (s > best) best = s;
  }
  return best;
}

}  // namespace bh2d::css
