#include "tavcore/runtime/StringHelpers.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace tav {

int32_t StringHash(const char* text, int start) { return StringHashConst(text, start); }

bool EndsWith(const std::string& text, const char* suffix) {
  if (text.empty() || suffix == nullptr) return false;
  const size_t n = std::strlen(suffix);
  return n <= text.size() && text.compare(text.size() - n, n, suffix) == 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string ToLower(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string UrlDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      if (i + 2 >= text.size()) break;
      const char hex[3] = {text[i + 1], text[i + 2], '\0'};
      unsigned value = 0;
      if (std::sscanf(hex, "%x", &value) == 1) out.push_back(static_cast<char>(value & 0xFF));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

constexpr UChar32 kReplacement = 0xFFFD;
// ICU counts in int32_t; longer texts go through in pieces cut where no character or ill-formed
// sequence can straddle the cut.
constexpr size_t kPiece = size_t{1} << 28;

}  // namespace

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  while (!text.empty()) {
    const std::u16string_view piece = CutUtf16(text, kPiece);
    const size_t at = out.size();
    out.resize(at + piece.size() * 3);  // the most one UTF-16 unit can take
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8WithSub(out.data() + at, static_cast<int32_t>(piece.size() * 3), &length, piece.data(),
                       static_cast<int32_t>(piece.size()), kReplacement, nullptr, &status);
    out.resize(at + (U_SUCCESS(status) ? static_cast<size_t>(length) : 0));
    text.remove_prefix(piece.size());
  }
  return out;
}

std::u16string Utf8ToWide(std::string_view text) {
  std::u16string out;
  while (!text.empty()) {
    size_t size = std::min(text.size(), kPiece);
    // A continuation byte cannot start a piece: back up to a byte that can.
    while (size < text.size() && size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    if (size == 0) size = std::min(text.size(), kPiece);
    const size_t at = out.size();
    out.resize(at + size);  // never more UTF-16 units than bytes
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(out.data() + at, static_cast<int32_t>(size), &length, text.data(),
                         static_cast<int32_t>(size), kReplacement, nullptr, &status);
    out.resize(at + (U_SUCCESS(status) ? static_cast<size_t>(length) : 0));
    text.remove_prefix(size);
  }
  return out;
}

std::u16string_view CutUtf16(std::u16string_view text, size_t units) {
  if (text.size() <= units) return text;
  if (units > 0 && U16_IS_LEAD(text[units - 1]) && U16_IS_TRAIL(text[units])) --units;
  return text.substr(0, units);
}

namespace {

// One step of the decoder shared by NextCodePoint and ForEachCodePoint.
struct Utf8Decoder {
  uint32_t value = 0;
  int pending = 0;
  enum Step { kMore, kDone, kRefused };
  Step Feed(unsigned char byte) {
    if (byte < 0x80) {
      value = byte;
      pending = 0;
      return kDone;
    }
    if (byte >= 0xC0 && byte <= 0xF7) {
      pending = byte <= 0xDF ? 1 : byte <= 0xEF ? 2 : 3;
      value = byte & (pending == 1 ? 0x1F : pending == 2 ? 0x0F : 0x07);
      return kMore;
    }
    if (byte <= 0xBF && pending > 0) {
      value = (value << 6) | (byte & 0x3F);
      return --pending == 0 ? kDone : kMore;
    }
    return kRefused;
  }
};

}  // namespace

std::optional<DecodedCodePoint> NextCodePoint(const char*& position, const char* end) {
  const char* begin = position;
  Utf8Decoder decoder;
  while (position < end) {
    const Utf8Decoder::Step step = decoder.Feed(static_cast<unsigned char>(*position));
    if (step == Utf8Decoder::kRefused) return std::nullopt;
    ++position;
    if (step == Utf8Decoder::kDone) return DecodedCodePoint{decoder.value, begin};
  }
  return std::nullopt;
}

bool ForEachCodePoint(std::string_view text, const std::function<void(unsigned)>& function) {
  Utf8Decoder decoder;
  for (char c : text) {
    const Utf8Decoder::Step step = decoder.Feed(static_cast<unsigned char>(c));
    if (step == Utf8Decoder::kRefused) return false;
    if (step == Utf8Decoder::kDone) function(decoder.value);
  }
  return true;
}

FormatSpec ScanFormat(const char*& position, const char* end, std::string& output) {
  const FormatSpec none;
  FormatSpec invalid;
  invalid.kind = FormatSpec::kInvalid;
  bool carriageReturn = false;
  std::optional<DecodedCodePoint> ch = NextCodePoint(position, end);
  auto next = [&] { return (ch = NextCodePoint(position, end)).has_value(); };
  auto text = [&] { return std::string_view(ch->start, static_cast<size_t>(position - ch->start)); };
  // Only the kind matters to callers, so an absurd width or precision is held at the largest value.
  auto addDigit = [&](int32_t& number) {
    const int32_t digit = static_cast<int32_t>(ch->codePoint - '0');
    number = number > (INT32_MAX - digit) / 10 ? INT32_MAX : number * 10 + digit;
  };
  while (ch) {
    bool sawCarriageReturn = false;
    if (ch->codePoint == '%') {
      if (!next()) return invalid;
      if (ch->codePoint == '%') {
        output.push_back('%');
      } else {
        FormatSpec spec;
        if (ch->codePoint == '-') {
          spec.leftAligned = true;
          if (!next()) return invalid;
        } else if (ch->codePoint == '0') {
          spec.pad = '0';
          if (!next()) return invalid;
        }
        while (ch->codePoint >= '0' && ch->codePoint <= '9') {
          addDigit(spec.width);
          if (!next()) return invalid;
        }
        if (ch->codePoint == '.') {
          if (!next()) return invalid;
          while (ch->codePoint >= '0' && ch->codePoint <= '9') {
            addDigit(spec.precision);
            if (!next()) return invalid;
          }
        }
        switch (ch->codePoint) {
          case 's': case '@': spec.kind = FormatSpec::kString; return spec;
          case 'd': case 'i': spec.kind = FormatSpec::kInteger; return spec;
          case 'f': spec.kind = FormatSpec::kFloat; return spec;
          default: return invalid;
        }
      }
    } else if (ch->codePoint == '\\') {
      if (!next()) return invalid;
      switch (ch->codePoint) {
        case 'r':
          output.push_back('\n');
          sawCarriageReturn = true;
          break;
        case 'n':
          if (!carriageReturn) output.push_back('\n');
          break;
        case 't': output.push_back('\t'); break;
        default: output.append(text());
      }
    } else {
      output.append(text());
    }
    carriageReturn = sawCarriageReturn;
    next();
  }
  return none;
}

}  // namespace tav
