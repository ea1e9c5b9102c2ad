#include "tavcore/render2d/svg/StyleInliner.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tavcore/runtime/Log.h"

namespace bh2d::svg {
namespace {

constexpr size_t kNone = std::string_view::npos;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - std::min(at, text.size()) < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[at + i]) != prefix[i]) return false;
  return true;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Walks the positions a lazily repeated group can end at, in the order a backtracking matcher
// tries them: first the end itself, then a two-character escape, then any one character. Each
// position is tried once, so the walk is linear in the text.
template <typename Exit, typename Escape, typename Single>
size_t LazyRun(size_t start, size_t size, Exit exit, Escape escape, Single single) {
  std::vector<bool> seen(size + 1, false);
  std::vector<size_t> stack{start};
  while (!stack.empty()) {
    const size_t at = stack.back();
    stack.pop_back();
    if (at > size || seen[at]) continue;
    seen[at] = true;
    if (exit(at)) return at;
    if (single(at)) stack.push_back(at + 1);
    if (escape(at)) stack.push_back(at + 2);
  }
  return kNone;
}

void AppendEscaped(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        if (attribute)
          out += c;
        else
          out += "&gt;";
        break;
      case '"':
        if (attribute)
          out += "&quot;";
        else
          out += c;
        break;
      default:
        out += c;
    }
  }
}

// Appends a declaration text, trimmed, on one line and closed by ";".
void AppendDeclarations(std::string& out, std::string_view text) {
  const std::string_view trimmed = Trim(text);
  for (char c : trimmed)
    if (c == css::kTokenBreak)
      out += ' ';
    else if (!IsLineEnd(c))
      out += c;
  if (trimmed.empty() || trimmed.back() != ';') out += ';';
}

// A character that runs on a name or a number: two of them with a comment between are two tokens.
bool RunsOn(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The sheet without its comments, as CSS reads it: a comment parts tokens but is no white space, so
// "rect/**/.a" is "rect.a"; where the characters on its sides would run into one name, it leaves a
// break between them ("svg/**/rect" is two names, a selector that cannot be read). Quoted text keeps
// its slashes and stars, and a comment left open runs to the end.
std::string WithoutComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == quote || IsLineEnd(c)) {
        quote = 0;
      }
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t close = text.find("*/", i + 2);
      i = close == kNone ? text.size() : close + 1;
      if (!out.empty() && RunsOn(out.back()) && i + 1 < text.size() && RunsOn(text[i + 1]))
        out += css::kTokenBreak;
    } else {
      if (c == '"' || c == '\'') quote = c;
      out += c;
    }
  }
  return out;
}

bool Equals(const std::string* value, std::string_view expected) { return value && Trim(*value) == expected; }

// The HTML comment markers that old editors put around a sheet: CSS reads them as white space between
// rules.
bool SkipCommentMarker(css::Cursor& at, css::Cursor end) {
  for (const std::string_view marker : {std::string_view("<!--"), std::string_view("-->")}) {
    if (static_cast<size_t>(end - at) >= marker.size() && std::string_view(at, marker.size()) == marker) {
      at += marker.size();
      return true;
    }
  }
  return false;
}

// The "}" that closes the block opened at `open`, or the end when the block is left open.
css::Cursor BlockEnd(css::Cursor open, css::Cursor end) { return css::ScanTo(open + 1, end, "}"); }

// Past an at-rule we do not read, as CSS skips one: up to its ";" or over its block. Nothing when the
// sheet ends first.
std::optional<css::Cursor> SkipAtRule(css::Cursor at, css::Cursor end) {
  const css::Cursor stop = css::ScanTo(at, end, ";{");
  if (stop == end) return std::nullopt;
  if (*stop == ';') return stop + 1;
  const css::Cursor close = BlockEnd(stop, end);
  if (close == end) return std::nullopt;
  return close + 1;
}

// The at-rule's name as written, for the log.
std::string AtRuleName(css::Cursor at, css::Cursor end) {
  css::Cursor nameEnd = at + 1;
  while (nameEnd != end && (std::isalnum(static_cast<unsigned char>(*nameEnd)) || *nameEnd == '-')) ++nameEnd;
  return std::string(at, nameEnd);
}

enum class SheetResult { NotLoaded, Failed, Read };

// A sheet already being read, or one nested too deep, is a failed load.
SheetResult ReadSheet(const ResourceProvider& resources, const std::string& name, RuleList& rules,
                      ImportChain& chain) {
  if (chain.size() >= static_cast<size_t>(kMaxImportDepth)) return SheetResult::NotLoaded;
  if (std::find(chain.begin(), chain.end(), name) != chain.end()) return SheetResult::NotLoaded;
  std::optional<std::string> data = resources.load("", name);
  if (!data) return SheetResult::NotLoaded;
  std::string_view text = *data;
  text = text.substr(0, text.find('\0'));
  chain.push_back(name);
  const bool ok = ParseStyleSheet(resources, text, rules, &chain);
  chain.pop_back();
  return ok ? SheetResult::Read : SheetResult::Failed;
}

// A sheet we will not read is left out, as a browser leaves it; the drawing goes on without it. A
// failure inside the sheet ends only that sheet; what it read before stays.
void FollowSheet(const ResourceProvider& resources, const std::string& name, RuleList& rules,
                 ImportChain& chain) {
  if (name.size() < 4 || !EndsWith(name, ".css") ||
      ReadSheet(resources, name, rules, chain) == SheetResult::NotLoaded)
    tav::LogWarning(
        "SVG style sheet \"%s\" is not read: it is not a .css file the drawing's folder holds, "
        "or it is already being read",
        name.c_str());
}

// A link to a sheet is followed as an import is: one that cannot be followed is skipped.
bool ReadLink(const ResourceProvider& resources, const Dom::Node* link, RuleList& rules) {
  if (!Equals(Dom::findAttr(link, "rel"), "stylesheet")) return false;
  if (!Equals(Dom::findAttr(link, "type"), "text/css")) return false;
  const std::string* href = Dom::findAttr(link, "href");
  ImportChain chain;
  FollowSheet(resources, href ? *href : std::string(), rules, chain);
  return true;
}

}  // namespace

namespace {

// "file:", "http:" and the like: names the folder cannot hold.
bool HasScheme(std::string_view name) {
  const size_t colon = name.find(':');
  if (colon == kNone || colon == 0) return false;
  auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isLetter(name[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    const char c = name[i];
    if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool Within(const std::filesystem::path& folder, const std::filesystem::path& file) {
  const auto [end, at] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return end == folder.end() && at != file.end();
}

}  // namespace

// Like the drawing's other references: only files in the drawing's folder or below it, both by the
// name as written and by where its symbolic links lead.
std::optional<std::string> FolderResourceProvider::load(std::string_view path, std::string_view name) const {
  namespace fs = std::filesystem;
  if (name.empty() || HasScheme(name) || HasScheme(path)) return std::nullopt;
  const fs::path relative = (fs::path(std::string(path)) / fs::path(std::string(name))).lexically_normal();
  if (relative.empty() || relative.is_absolute() || relative.has_root_name() || *relative.begin() == "..")
    return std::nullopt;
  std::error_code error;
  const fs::path folder = fs::canonical(folder_.empty() ? fs::path(".") : fs::path(folder_), error);
  if (error) return std::nullopt;
  const fs::path file = fs::canonical(folder / relative, error);
  if (error || !Within(folder, file) || !fs::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string_view Trim(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<ImportStatement> MatchImport(std::string_view t) {
  const size_t n = t.size();
  if (!StartsWithNoCase(t, 0, "@import")) return std::nullopt;
  size_t at = 7;
  while (at < n && IsSpace(t[at])) ++at;

  // The first ";" at or after each position on its line, and the first non-blank at or after it.
  std::vector<size_t> semicolon(n + 1, kNone), nonBlank(n + 1, n);
  for (size_t i = n; i-- > 0;) {
    semicolon[i] = t[i] == ';' ? i : (IsLineEnd(t[i]) ? kNone : semicolon[i + 1]);
    nonBlank[i] = IsSpace(t[i]) ? nonBlank[i + 1] : i;
  }
  auto statementEnd = [&](size_t from) { return from <= n ? semicolon[from] : kNone; };
  // Blanks, ")" and the rest of the statement.
  auto closeParen = [&](size_t from) {
    const size_t r = nonBlank[std::min(from, n)];
    return r < n && t[r] == ')' ? statementEnd(r + 1) : kNone;
  };
  auto notLineEnd = [&](size_t x) { return x < n && !IsLineEnd(t[x]); };
  auto escapedQuote = [&](char quote) {
    return [&t, n, quote](size_t x) { return x + 1 < n && t[x] == '\\' && t[x + 1] == quote; };
  };

  if (at < n && (t[at] == '\'' || t[at] == '"')) {
    const char quote = t[at];
    const size_t start = at + 1;
    size_t end = kNone;
    const size_t close = LazyRun(
        start, n, [&](size_t x) { return x < n && t[x] == quote && (end = statementEnd(x + 1)) != kNone; },
        escapedQuote(quote), notLineEnd);
    if (close == kNone) return std::nullopt;
    return ImportStatement{std::string(t.substr(start, close - start)), end + 1};
  }
  if (!StartsWithNoCase(t, at, "url(")) return std::nullopt;
  at += 4;
  while (at < n && IsSpace(t[at])) ++at;
  size_t end = kNone;
  if (at < n && (t[at] == '\'' || t[at] == '"')) {
    const char quote = t[at];
    const size_t start = at + 1;
    const size_t close = LazyRun(
        start, n, [&](size_t x) { return x < n && t[x] == quote && (end = closeParen(x + 1)) != kNone; },
        escapedQuote(quote), notLineEnd);
    if (close != kNone) return ImportStatement{std::string(t.substr(start, close - start)), end + 1};
  }
  auto special = [](char c) { return c == ')' || c == '\'' || c == '"'; };
  const size_t close = LazyRun(
      at, n, [&](size_t x) { return (end = closeParen(x)) != kNone; },
      [&](size_t x) { return x + 1 < n && t[x] == '\\' && special(t[x + 1]); },
      [&](size_t x) { return x < n && !special(t[x]); });
  if (close == kNone) return std::nullopt;
  return ImportStatement{std::string(t.substr(at, close - at)), end + 1};
}

bool ParseStyleSheet(const ResourceProvider& resources, std::string_view sheet, RuleList& rules,
                     ImportChain* chain) {
  ImportChain ownChain;
  if (!chain) chain = &ownChain;
  const std::string text = WithoutComments(sheet);
  css::Cursor cursor = text.data();
  const css::Cursor end = cursor + text.size();
  for (;;) {
    if (!css::SkipWhitespace(cursor, end)) return true;
    if (SkipCommentMarker(cursor, end)) continue;
    if (*cursor == '@') {
      if (auto statement = MatchImport(std::string_view(cursor, static_cast<size_t>(end - cursor)))) {
        cursor += statement->length;
        FollowSheet(resources, statement->name, rules, *chain);
        continue;
      }
      // Media, font faces, page settings and the rest: the rules inside a media block are for some
      // other medium than the drawing, so the block goes with its rule and the sheet reads on.
      // A block left open runs to the sheet's end, as CSS closes what the end of a sheet leaves open.
      tav::LogWarning("SVG style sheet rule \"%s\" is not read: it is skipped with its block",
                      AtRuleName(cursor, end).c_str());
      cursor = SkipAtRule(cursor, end).value_or(end);
      continue;
    }
    const css::Cursor rule = cursor;
    auto selectors = css::ParseSelectorList(cursor, end);
    if (!selectors || cursor == end || *cursor != '{') {
      // A rule whose selector we cannot read is dropped alone, block and all; so is a selector the
      // sheet ends after, with no block.
      // A selector's "[" or "(" left open takes in the rest of the sheet, blocks and all.
      const css::Cursor open = css::ScanTo(rule, end, "{");
      if (open == end) {
        tav::LogWarning("SVG style sheet ends in a rule without declarations: the rule is dropped");
        return true;
      }
      const css::Cursor close = BlockEnd(open, end);
      cursor = close == end ? end : close + 1;
      continue;
    }
    const css::Cursor close = BlockEnd(cursor, end);
    // The last block left open is closed at the sheet's end, as browsers and librsvg close it.
    if (close == end) {
      const std::string selector(Trim(std::string_view(rule, static_cast<size_t>(cursor - rule))));
      tav::LogWarning("SVG style sheet rule \"%s\" is left open: it ends with the sheet", selector.c_str());
    }
    rules.push_back(css::Rule{std::move(*selectors), std::string(cursor + 1, close)});
    if (close == end) return true;
    cursor = close + 1;
  }
}

std::string ComputeStyle(const Dom& dom, const Dom::Path& path, const RuleList& rules) {
  std::vector<std::pair<css::Specificity, const std::string*>> matched;
  for (const css::Rule& rule : rules)
    if (const css::Specificity s = rule.Match(dom, path)) matched.emplace_back(s, &rule.declarations);
  std::stable_sort(matched.begin(), matched.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string style;
  for (const auto& [s, declarations] : matched) AppendDeclarations(style, *declarations);
  if (const std::string* own = Dom::findAttr(path.back(), "style")) AppendDeclarations(style, *own);
  return style;
}

bool WriteNode(const ResourceProvider& resources, const Dom& dom, Dom::Path& path, RuleList& rules,
               std::string& output) {
  const Dom::Node* node = path.back();
  if (node->type == Dom::Type::Text) {
    AppendEscaped(output, node->name, false);
    return true;
  }
  if (path.size() > kMaxElementDepth) return false;
  if (node->name == "style") {
    for (const Dom::Node* child = Dom::getFirstChild(node); child; child = Dom::getNextSibling(child))
      if (child->type == Dom::Type::Text && !ParseStyleSheet(resources, child->name, rules)) return false;
    return true;
  }
  const std::string style = ComputeStyle(dom, path, rules);
  bool styleWritten = false;
  output += '<';
  output += node->name;
  for (const auto& [name, value] : node->attributes) {
    output += ' ';
    output += name;
    output += "=\"";
    if (name == "style") {
      AppendEscaped(output, style, true);
      styleWritten = true;
    } else {
      AppendEscaped(output, value, true);
    }
    output += '"';
  }
  if (!style.empty() && !styleWritten) {
    output += " style=\"";
    AppendEscaped(output, style, true);
    output += '"';
  }
  output += '>';
  const bool isSvg = node->name == "svg";
  for (const Dom::Node* child = Dom::getFirstChild(node); child; child = Dom::getNextSibling(child)) {
    if (isSvg && child->type == Dom::Type::Element && child->name == "link") {
      if (!ReadLink(resources, child, rules)) return false;
      continue;
    }
    path.push_back(child);
    const bool ok = WriteNode(resources, dom, path, rules, output);
    path.pop_back();
    if (!ok) return false;
  }
  output += "</";
  output += node->name;
  output += '>';
  return true;
}

std::string InlineStyles(std::string_view document, std::shared_ptr<const ResourceProvider> resources) {
  if (!resources) return {};
  Dom dom;
  const Dom::Node* root = dom.build(document.data(), document.size());
  if (!root) return {};
  RuleList rules;
  Dom::Path path{root};
  std::string output;
  if (!WriteNode(*resources, dom, path, rules, output)) return {};
  return output;
}

}  // namespace bh2d::svg
