#include "tavcore/runtime/Uuid.h"

#include <uuid/uuid.h>

#include <cstdio>
#include <cstring>

#include "uuid.pb.h"

namespace tav::uuid {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Text positions of the 16 bytes, in the order the text shows them (most significant digit first);
// the byte each pair lands in follows the GUID layout: the three groups are little-endian numbers.
constexpr int kTextOffset[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
constexpr int kByteIndex[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace

const TavUUID& Null() {
  static const TavUUID nil{};
  return nil;
}

TavUUID* Create(TavUUID* out) {
  uuid_t raw;
  uuid_generate_random(raw);  // big-endian RFC 4122 bytes
  for (int i = 0; i < 16; ++i) out->bytes[kByteIndex[i]] = raw[i];
  return out;
}

std::string NewString() {
  TavUUID value;
  return ToString(*Create(&value));
}

bool FromCString(const char* text, TavUUID* out) {
  *out = Null();
  if (text == nullptr || std::strlen(text) != 36) return false;
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
  TavUUID parsed;
  for (int i = 0; i < 16; ++i) {
    const int hi = HexValue(text[kTextOffset[i]]);
    const int lo = HexValue(text[kTextOffset[i] + 1]);
    if (hi < 0 || lo < 0) return false;
    parsed.bytes[kByteIndex[i]] = static_cast<uint8_t>(hi << 4 | lo);
  }
  *out = parsed;
  return true;
}

bool FromString(const std::string& text, TavUUID* out) { return FromCString(text.c_str(), out); }

std::optional<TavUUID> ParseOptional(const std::string& text) {
  TavUUID value;
  if (!FromString(text, &value)) return std::nullopt;
  return value;
}

std::string ToString(const TavUUID& value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(36, '-');
  for (int i = 0; i < 16; ++i) {
    const uint8_t byte = value.bytes[kByteIndex[i]];
    text[kTextOffset[i]] = kDigits[byte >> 4];
    text[kTextOffset[i] + 1] = kDigits[byte & 0xF];
  }
  return text;
}

bool TextEquals(const std::string& a, const std::string& b) {
  TavUUID x, y;
  return FromString(a, &x) && FromString(b, &y) && x == y;
}

uint64_t Hash(const TavUUID& value) {
  uint64_t first = 0, second = 0;
  for (int i = 7; i >= 0; --i) {
    first = first << 8 | value.bytes[i];
    second = second << 8 | value.bytes[8 + i];
  }
  return first * 31 + second;
}

bool FromMessage(const bh::data::UUID& message, TavUUID* out) { return FromString(message.string(), out); }

std::optional<TavUUID> ToOptional(const bh::data::UUID& message) { return ParseOptional(message.string()); }

int WriteToMessage(const TavUUID& value, bh::data::UUID* message) {
  std::string* text = message->mutable_string();
  text->clear();
  text->append(ToString(value));
  return 0;
}

bh::data::UUID ToMessage(const TavUUID& value) {
  bh::data::UUID message;
  WriteToMessage(value, &message);
  return message;
}

bool Equals(const bh::data::UUID& a, const bh::data::UUID& b) { return TextEquals(a.string(), b.string()); }

bool operator==(const TavUUID& a, const TavUUID& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }

}  // namespace tav::uuid
