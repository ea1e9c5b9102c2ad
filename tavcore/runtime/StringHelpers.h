#pragma once
// Text helpers shared across the core. Narrow texts are byte strings, UTF-8 beyond ASCII; none of
// these keeps state.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tav {

struct DecodedCodePoint {
  uint32_t codePoint;
  const char* start;  // first byte of the character
};

struct FormatSpec {
  enum Kind : uint32_t { kNone = 0, kString = 1, kInteger = 2, kFloat = 3, kInvalid = 4 };
  uint32_t kind = kNone;
  int32_t precision = 0;
  int32_t width = 0;
  char pad = ' ';
  bool leftAligned = false;
};

// djb2 variant, hashed from the end back to start; callers switch on it and then compare the text.
int32_t StringHash(const char* text, int start = 0);
constexpr int32_t StringHashConst(const char* text, int start = 0) {
  int length = 0;
  while (text[length] != '\0') ++length;
  uint32_t h = 5381;
  for (int i = length - 1; i >= start; --i)
    h = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i]))) ^ (h * 33u);
  return static_cast<int32_t>(h);
}

bool EndsWith(const std::string& text, const char* suffix);
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToLower(const std::string& text);
std::string UrlDecode(const std::string& text);
// The core's one UTF-8/UTF-16 conversion (wide texts are char16_t: wchar_t is 32 bits here). It is
// ICU's, as in the text engine, so every text follows one rule: an unpaired surrogate, or each
// maximal ill-formed byte sequence, becomes one U+FFFD.
std::string WideToUtf8(std::u16string_view text);
std::u16string Utf8ToWide(std::string_view text);
// At most `units` code units of `text`, one fewer when the last would split a surrogate pair.
std::u16string_view CutUtf16(std::u16string_view text, size_t units);

std::optional<DecodedCodePoint> NextCodePoint(const char*& position, const char* end);
bool ForEachCodePoint(std::string_view text, const std::function<void(unsigned)>& function);
// Appends literal text up to the next % conversion and returns the conversion's kind (kNone at the end).
FormatSpec ScanFormat(const char*& position, const char* end, std::string& output);

}  // namespace tav
