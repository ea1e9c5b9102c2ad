#pragma once
// Conversions between the 16-byte TavUUID (GUID layout: little-endian groups) and its 36-character
// text, new identifiers, and the hash of unordered containers keyed by TavUUID.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tavcore/TavCoreTypes.h"

namespace bh::data {
class UUID;
}  // namespace bh::data

namespace tav::uuid {

const TavUUID& Null();
TavUUID* Create(TavUUID* out);
std::string NewString();
// An empty or malformed text gives false and the nil UUID.
bool FromCString(const char* text, TavUUID* out);
bool FromString(const std::string& text, TavUUID* out);
std::optional<TavUUID> ParseOptional(const std::string& text);
std::string ToString(const TavUUID& value);
// Compares two texts as identifiers: false when either does not parse.
bool TextEquals(const std::string& a, const std::string& b);
uint64_t Hash(const TavUUID& value);

// The same over the schema's one-string message.
bool FromMessage(const bh::data::UUID& message, TavUUID* out);
std::optional<TavUUID> ToOptional(const bh::data::UUID& message);
int WriteToMessage(const TavUUID& value, bh::data::UUID* message);  // 0 on success
bh::data::UUID ToMessage(const TavUUID& value);
// Identifiers are compared as parsed values: case does not matter, a text that does not parse
// equals nothing, itself included.
bool Equals(const bh::data::UUID& a, const bh::data::UUID& b);

bool operator==(const TavUUID& a, const TavUUID& b);

struct Hasher {
  size_t operator()(const TavUUID& value) const { return static_cast<size_t>(Hash(value)); }
};

}  // namespace tav::uuid

using tav::uuid::operator==;
