#pragma once
// Small routines on ICU strings shared by the runs' users.
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <vector>

namespace bhtext {

bool IsWhitespaceOnly(const icu::UnicodeString& text);
// At least one code point that is not white space, a non-spacing mark, a control or a format character.
bool HasVisibleCharacters(const icu::UnicodeString& text);
std::vector<UChar32> ToCodePoints(const icu::UnicodeString& text);
// The pieces between separators; empty pieces count, and the piece after the last one is kept.
std::vector<icu::UnicodeString> SplitAt(const icu::UnicodeString& text, UChar32 separator);
std::vector<icu::UnicodeString> SplitByPattern(const icu::UnicodeString& text,
                                               const icu::RegexPattern& pattern);
// Split at CR LF, CR or LF.
std::vector<icu::UnicodeString> SplitLines(const icu::UnicodeString& text);
icu::UnicodeString Trimmed(const icu::UnicodeString& text);
// Text of a stored message: UTF-8 up to the first zero byte.
icu::UnicodeString FromStoredUtf8(const std::string& bytes);
std::string ToUtf8(const icu::UnicodeString& text);

}  // namespace bhtext
