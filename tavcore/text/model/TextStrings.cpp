#include "tavcore/text/model/TextStrings.h"

#include <unicode/uchar.h>

#include <memory>
#include <mutex>

#include "tavcore/text/base/TextLog.h"

namespace bhtext {

bool IsWhitespaceOnly(const icu::UnicodeString& text) {
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
    if (!u_isWhitespace(text.char32At(i))) return false;
  return true;
}

bool HasVisibleCharacters(const icu::UnicodeString& text) {
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    UChar32 c = text.char32At(i);
    int8_t type = u_charType(c);
    if (!u_isUWhiteSpace(c) && type != U_NON_SPACING_MARK && type != U_CONTROL_CHAR && type != U_FORMAT_CHAR)
      return true;
  }
  return false;
}

std::vector<UChar32> ToCodePoints(const icu::UnicodeString& text) {
  std::vector<UChar32> out;
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) out.push_back(text.char32At(i));
  return out;
}

std::vector<icu::UnicodeString> SplitAt(const icu::UnicodeString& text, UChar32 separator) {
  std::vector<icu::UnicodeString> pieces;
  int32_t start = 0;
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    if (text.char32At(i) != separator) continue;
    pieces.push_back(text.tempSubString(start, i - start));
    start = text.moveIndex32(i, 1);
  }
  pieces.push_back(text.tempSubString(start));
  return pieces;
}

std::vector<icu::UnicodeString> SplitByPattern(const icu::UnicodeString& text,
                                               const icu::RegexPattern& pattern) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
  if (U_FAILURE(status) || !matcher) {
    LogError("Unable to create regex matcher: %s", u_errorName(status));
    return {text};
  }
  constexpr int32_t kBuffer = 10;
  std::vector<icu::UnicodeString> fields(kBuffer);
  int32_t count = matcher->split(text, fields.data(), kBuffer, status);
  size_t last = 0;
  // A full buffer may still hold delimiters in its last field: split that again in place.
  while (U_SUCCESS(status) && count == kBuffer) {
    last += kBuffer - 1;
    icu::UnicodeString rest = fields[last];
    fields.resize(last + kBuffer);
    count = matcher->split(rest, fields.data() + last, kBuffer, status);
  }
  fields.resize(last + static_cast<size_t>(std::max(count, 1)));
  return fields;
}

std::vector<icu::UnicodeString> SplitLines(const icu::UnicodeString& text) {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static std::unique_ptr<icu::RegexPattern>& pattern = *new std::unique_ptr<icu::RegexPattern>;
  static std::once_flag once;
  std::call_once(once, [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    LogInfo("Compiling regex: \"%s\"", "\\r\\n|\\r|\\n");
    pattern.reset(icu::RegexPattern::compile(u"\r\n|\r|\n", 0, error, status));
    if (U_FAILURE(status)) {
      LogError("Error compiling regex: %s", u_errorName(status));
      pattern.reset();
    }
  });
  if (!pattern) return {text};
  return SplitByPattern(text, *pattern);
}

icu::UnicodeString Trimmed(const icu::UnicodeString& text) {
  icu::UnicodeString copy = text;
  return copy.trim();
}

icu::UnicodeString FromStoredUtf8(const std::string& bytes) {
  size_t end = bytes.find('\0');
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(bytes.data(), static_cast<int32_t>(end == std::string::npos ? bytes.size() : end)));
}

std::string ToUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace bhtext
