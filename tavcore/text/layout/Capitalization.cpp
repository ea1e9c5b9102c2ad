#include "tavcore/text/layout/Capitalization.h"

#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <array>
#include <memory>
#include <string>

#include "tavcore/text/base/TextLog.h"
#include "tavcore/text/model/RunSettings.h"

namespace bhtext {
namespace {

// Text with the source index of each of its UTF-16 units.
struct Mapped {
  icu::UnicodeString text;
  std::vector<int32_t> map;

  static Mapped Identity(const icu::UnicodeString& text, int32_t base = 0) {
    Mapped m{text, {}};
    for (int32_t i = 0; i < text.length(); ++i) m.map.push_back(base + i);
    return m;
  }
  Mapped Sub(int32_t start, int32_t length) const {
    Mapped m{icu::UnicodeString(text, start, length), {}};
    m.map.assign(map.begin() + start, map.begin() + start + m.text.length());
    return m;
  }
  void Append(const Mapped& other) {
    text.append(other.text);
    map.insert(map.end(), other.map.begin(), other.map.end());
  }
};

enum class Case { Upper, Lower };

// ICU full case mapping of the default locale, with the edits carried into the index map.
Mapped MapCase(const Mapped& in, Case which) {
  if (in.text.isEmpty()) return in;
  UErrorCode status = U_ZERO_ERROR;
  icu::Edits edits;
  const char* locale = icu::Locale::getDefault().getName();
  int32_t capacity = in.text.length() * 3 + 8;
  icu::UnicodeString out;
  char16_t* buffer = out.getBuffer(capacity);
  int32_t length = which == Case::Upper
                       ? icu::CaseMap::toUpper(locale, 0, in.text.getBuffer(), in.text.length(), buffer, capacity,
                                               &edits, status)
                       : icu::CaseMap::toLower(locale, 0, in.text.getBuffer(), in.text.length(), buffer, capacity,
                                               &edits, status);
  out.releaseBuffer(U_SUCCESS(status) ? length : 0);
  if (U_FAILURE(status)) return in;
  Mapped result{out, {}};
  auto it = edits.getFineIterator();
  while (it.next(status)) {
    int32_t source = it.sourceIndex();
    for (int32_t k = 0; k < it.newLength(); ++k) {
      int32_t from = it.hasChange() ? source + std::min(k, std::max(it.oldLength() - 1, 0)) : source + k;
      result.map.push_back(in.map.at(std::min<size_t>(from, in.map.size() - 1)));
    }
  }
  return result;
}

constexpr const char16_t* kPatterns[9] = {
    u"(?:[\\.\\?\\!]\\s+|^)([^\\s\\.\\?\\!])",
    u"[-\u2011\u2013\u2014]",
    u".+@.+\\..+.",
    u"^(\\/[\\w.]+)+",
    u"^\\w+\\.\\w{1,3}$",
    u"(?![-\u2011\u2013\u2014])[a-z]+[A-Z].*",
    u"[A-Z\\W]+['][s]|[qQmM]&[aA]",
    u"^(([^:/?#]+)://)([^/?#]*)?([^?#]*)(\\?([^#]*))?(#(.*))?$",
    u"/",
};
enum Pattern { kSentenceStart, kDash, kEmail, kPath, kFileName, kMixedCase, kPossessive, kWebAddress, kSlash };

const std::array<std::unique_ptr<icu::RegexPattern>, 9>& Patterns() {
  static const auto patterns = [] {
    std::array<std::unique_ptr<icu::RegexPattern>, 9> compiled;
    for (int index : {0, 1, 2, 3, 4, 5, 6, 8, 7}) {
      std::string utf8;
      icu::UnicodeString(kPatterns[index]).toUTF8String(utf8);
      LogInfo("Compiling regex: \"%s\"", utf8.c_str());
      UParseError parseError;
      UErrorCode status = U_ZERO_ERROR;
      compiled[index].reset(icu::RegexPattern::compile(icu::UnicodeString(kPatterns[index]), 0, parseError, status));
      if (U_FAILURE(status)) {
        LogError("Error compiling regex: %s", u_errorName(status));
        compiled[index].reset();
      }
    }
    return compiled;
  }();
  return patterns;
}

std::unique_ptr<icu::RegexMatcher> Matcher(Pattern pattern, const icu::UnicodeString& word) {
  const auto& compiled = Patterns()[pattern];
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled ? compiled->matcher(word, status) : nullptr);
  if (!matcher || U_FAILURE(status)) {
    LogError("Unable to create regex matcher: %s", u_errorName(U_FAILURE(status) ? status : U_ILLEGAL_ARGUMENT_ERROR));
    return nullptr;
  }
  return matcher;
}

bool Finds(Pattern pattern, const icu::UnicodeString& word) {
  auto matcher = Matcher(pattern, word);
  return matcher && matcher->find();
}

bool IsOpening(char16_t c) {
  return c == u'(' || c == u'{' || c == u'"' || c == u'\'' || c == u'_' || c == u'\u201C' || c == u'\u2018';
}

Mapped CapitalizeWord(const Mapped& word) {
  Mapped lowered = MapCase(word, Case::Lower);
  if (lowered.text.isEmpty()) return lowered;
  if (IsOpening(lowered.text[0])) {
    if (lowered.text.length() == 1) return lowered;
    Mapped result = lowered.Sub(0, 1);
    result.Append(CapitalizeWord(lowered.Sub(1, lowered.text.length() - 1)));
    return result;
  }
  auto matcher = Matcher(kSentenceStart, lowered.text);
  if (!matcher) return word;
  Mapped result;
  int32_t done = 0;
  UErrorCode status = U_ZERO_ERROR;
  while (matcher->find()) {
    int32_t start = matcher->start(status), end = matcher->end(status);
    result.Append(lowered.Sub(done, start - done));
    result.Append(MapCase(lowered.Sub(start, end - start), Case::Upper));
    done = end;
  }
  result.Append(lowered.Sub(done, lowered.text.length() - done));
  return result;
}

// Splits at every match of `pattern` into at most 20 parts (the last part keeps the rest).
std::vector<Mapped> Split(Pattern pattern, const Mapped& word, icu::UnicodeString* firstSeparator) {
  std::vector<Mapped> parts;
  auto matcher = Matcher(pattern, word.text);
  int32_t done = 0;
  UErrorCode status = U_ZERO_ERROR;
  while (matcher && parts.size() < 19 && matcher->find()) {
    int32_t start = matcher->start(status), end = matcher->end(status);
    if (firstSeparator && parts.empty()) *firstSeparator = icu::UnicodeString(word.text, start, end - start);
    parts.push_back(word.Sub(done, start - done));
    done = end;
  }
  parts.push_back(word.Sub(done, word.text.length() - done));
  return parts;
}

bool IsMinorWord(const icu::UnicodeString& word) {
  static const char16_t* kMinor[] = {u"a",  u"an", u"and", u"at", u"but", u"by",  u"for", u"in", u"nor", u"of", u"on",
                                     u"or", u"so", u"the", u"to", u"up",  u"yet", u"v",   u"v.", u"vs",  u"vs."};
  for (const char16_t* minor : kMinor)
    if (word.caseCompare(icu::UnicodeString(minor), U_FOLD_CASE_DEFAULT) == 0) return true;
  return false;
}

bool CompletesPhrase(const std::vector<icu::UnicodeString>& recorded, const icu::UnicodeString& word) {
  static const std::pair<const char16_t*, size_t> kPhrases[] = {{u"q & a", 3}, {u"m & a", 3}};
  for (const auto& [phrase, words] : kPhrases) {
    if (recorded.size() < words - 1) continue;
    icu::UnicodeString joined;
    for (size_t i = recorded.size() - (words - 1); i < recorded.size(); ++i) joined.append(recorded[i]).append(u' ');
    joined.append(word);
    if (joined.caseCompare(icu::UnicodeString(phrase), U_FOLD_CASE_DEFAULT) == 0) return true;
  }
  return false;
}

template <typename WordFn>
Mapped ForEachWord(const Mapped& text, WordFn&& transform) {
  int32_t lastScanned = text.text.length() - 1;
  while (lastScanned >= 0 && u_isWhitespace(text.text.char32At(lastScanned))) --lastScanned;
  Mapped result;
  int32_t i = 0;
  bool first = true;
  while (i <= lastScanned) {
    if (u_isWhitespace(text.text.char32At(i))) {
      result.Append(text.Sub(i, 1));
      ++i;
      continue;
    }
    int32_t end = i;
    while (end <= lastScanned && !u_isWhitespace(text.text.char32At(end))) end = text.text.moveIndex32(end, 1);
    result.Append(transform(text.Sub(i, end - i), first, end > lastScanned));
    first = false;
    i = end;
  }
  result.Append(text.Sub(i, text.text.length() - i));
  return result;
}

Mapped TitleCase(const Mapped& text) {
  std::vector<icu::UnicodeString> recorded;
  return ForEachWord(text, [&](const Mapped& word, bool isFirst, bool isLast) -> Mapped {
    bool must = isFirst || isLast;
    bool afterColon = !word.text.isEmpty() && !recorded.empty() && recorded.back().endsWith(u":");
    for (Pattern keep : {kEmail, kWebAddress, kPath, kFileName, kMixedCase, kPossessive})
      if (Finds(keep, word.text)) return word;
    Mapped result;
    if (Finds(kDash, word.text)) {
      icu::UnicodeString dash;
      auto parts = Split(kDash, word, &dash);
      for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) {
          Mapped separator = Mapped::Identity(dash);
          separator.map.assign(dash.length(), parts[k].map.empty() ? word.map.back() : parts[k].map.front() - 1);
          result.Append(separator);
        }
        result.Append(IsMinorWord(parts[k].text) ? parts[k] : CapitalizeWord(parts[k]));
      }
    } else if (Finds(kSlash, word.text)) {
      auto parts = Split(kSlash, word, nullptr);
      for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) {
          Mapped slash{u"/", {parts[k].map.empty() ? word.map.back() : parts[k].map.front() - 1}};
          result.Append(slash);
        }
        result.Append(CapitalizeWord(parts[k]));
      }
    } else if (must || afterColon || !IsMinorWord(word.text) || CompletesPhrase(recorded, word.text)) {
      result = CapitalizeWord(word);
    } else {
      result = MapCase(word, Case::Lower);
    }
    recorded.push_back(word.text);
    return result;
  });
}

}  // namespace

CapitalizedText ApplyCapitalizationMapped(int32_t mode, const icu::UnicodeString& text) {
  if (mode != kAllCaps && mode != kAllLowercase &&
      mode != kTitleCase && mode != kStartCase) {
    CapitalizedText same{text, std::vector<int32_t>(static_cast<size_t>(text.length()))};
    for (int32_t i = 0; i < text.length(); ++i) same.sourceIndex[i] = i;
    return same;
  }
  Mapped source = Mapped::Identity(text);
  Mapped result;
  switch (mode) {
    case kAllCaps: result = MapCase(source, Case::Upper); break;
    case kAllLowercase: result = MapCase(source, Case::Lower); break;
    case kTitleCase: result = text.isEmpty() ? source : TitleCase(source); break;
    case kStartCase:
      result = ForEachWord(source, [](const Mapped& word, bool, bool) { return CapitalizeWord(word); });
      break;
    default: result = source; break;
  }
  return {std::move(result.text), std::move(result.map)};
}

icu::UnicodeString ApplyCapitalization(int32_t mode, const icu::UnicodeString& text) {
  return ApplyCapitalizationMapped(mode, text).text;
}

}  // namespace bhtext
