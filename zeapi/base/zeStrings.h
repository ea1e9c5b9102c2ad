#pragma once
// Text helpers of the engine: UTF-8/UTF-16 conversion, path parsing, comparisons and unique names.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ze {

// Invalid input sequences become U+FFFD; an empty input gives an empty result.
std::string ToUTF8(const char16_t* text, size_t length);
std::u16string ToWide(const char* text, size_t length);
inline std::string ToUTF8(const std::u16string& text) { return ToUTF8(text.data(), text.size()); }
inline std::u16string ToWide(const std::string& text) { return ToWide(text.data(), text.size()); }

// No value (after a log line) when the text is not valid UTF-8 or holds a NUL.
std::optional<std::filesystem::path> ParseFilePath(const char* text, size_t length);
inline std::optional<std::filesystem::path> ParseFilePath(const std::string& text) {
  return ParseFilePath(text.data(), text.size());
}

bool EqualsNoCase(const char* a, size_t aLength, const char* b, size_t bLength);
inline bool EqualsNoCase(const std::string& a, const std::string& b) {
  return EqualsNoCase(a.data(), a.size(), b.data(), b.size());
}

// An empty C-string pattern matches any non-empty std::string subject; an empty std::string
// pattern matches nothing; a null C string never matches.
bool StartsWith(const std::string& subject, const char* pattern);
bool StartsWith(const char* subject, const char* pattern);
bool StartsWith(const std::string& subject, const std::string& pattern);
bool StartsWith(const char* subject, const std::string& pattern);
bool EndsWith(const std::string& subject, const char* pattern);
bool EndsWith(const char* subject, const char* pattern);
bool EndsWith(const std::string& subject, const std::string& pattern);
bool EndsWith(const char* subject, const std::string& pattern);

// "base N" with N one above the highest number already used after the base (case-insensitive);
// with keepIfFree the base itself while no existing name takes it.
std::string MakeUniqueName(const std::string& base, const std::vector<std::string>& existing, bool keepIfFree,
                           int minimum);

}  // namespace ze
