#include "tavcore/mediaservice/MediaUuid.h"

#include <random>

namespace media::uuid {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 99;
    if (extra == 99 || i + extra >= text.size() + (extra == 0)) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// Decodes one UTF-8 character starting at `i` (input already checked).
char32_t charAt(std::string_view text, std::size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return c;
  int extra = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : 3;
  char32_t value = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return value;
}

// Explains why `text` (prefix and braces already removed, `offset` characters in) is no UUID.
UuidError explain(std::string_view text, std::size_t offset) {
  std::size_t charIndex = 0;
  for (std::size_t i = 0; i < text.size(); ++charIndex) {
    char32_t c = charAt(text, i);
    if (c != '-' && (c > 0x7F || hexValue(static_cast<char>(c)) < 0)) {
      UuidError error{UuidError::Kind::Char};
      error.character = c;
      error.index = offset + charIndex + 1;
      return error;
    }
    i += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  std::size_t groups = 1;
  for (char c : text) groups += c == '-';
  if (groups == 1) {
    UuidError error{UuidError::Kind::SimpleLength};
    error.len = text.size();
    return error;
  }
  if (groups != 5) {
    UuidError error{UuidError::Kind::GroupCount};
    error.count = groups;
    return error;
  }
  static constexpr std::size_t kGroupLengths[5] = {8, 4, 4, 4, 12};
  std::size_t start = 0, group = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '-') {
      if (i - start != kGroupLengths[group]) {
        UuidError error{UuidError::Kind::GroupLength};
        error.group = group;
        error.len = i - start;
        error.index = offset + start + 1;
        error.expected = kGroupLengths[group];
        return error;
      }
      start = i + 1;
      ++group;
    }
  }
  return UuidError{UuidError::Kind::Other};
}

}  // namespace

std::size_t BytesHash::operator()(const Bytes& bytes) const noexcept {
  std::uint64_t hash = 1469598103934665603ull;
  for (auto b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return static_cast<std::size_t>(hash);
}

std::variant<Bytes, UuidError> parse(std::string_view text) {
  if (!validUtf8(text)) return UuidError{UuidError::Kind::InvalidUtf8};
  std::string_view body = text;
  std::size_t offset = 0;
  if (body.size() == 45 && body.substr(0, 9) == "urn:uuid:") {
    body.remove_prefix(9);
    offset = 9;
  } else if (body.size() == 38 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, 36);
    offset = 1;
  }
  std::string digits;
  if (body.size() == 36) {
    for (std::size_t i = 0; i < 36; ++i) {
      bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
      if (hyphenPlace != (body[i] == '-')) return explain(body, offset);
      if (!hyphenPlace) digits += body[i];
    }
  } else if (body.size() == 32) {
    digits = body;
  } else {
    return explain(body, offset);
  }
  Bytes bytes{};
  for (std::size_t i = 0; i < 16; ++i) {
    int high = hexValue(digits[2 * i]), low = hexValue(digits[2 * i + 1]);
    if (high < 0 || low < 0) return explain(body, offset);
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bytes;
}

std::string format(const Bytes& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

Bytes newV4() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  Bytes bytes;
  std::uint64_t a = generator(), b = generator();
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(a >> (8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(b >> (8 * i));
  }
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  return bytes;
}

}  // namespace media::uuid
