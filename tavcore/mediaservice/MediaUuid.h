#pragma once

#include "tavcore/mediaservice/MediaErrors.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// Request ids and media-reference keys: 16 bytes, parsed from any of the accepted texts.
namespace media::uuid {

using Bytes = std::array<std::uint8_t, 16>;

struct BytesHash {
  std::size_t operator()(const Bytes& bytes) const noexcept;
};

// 32 hex digits, 8-4-4-4-12 with hyphens, that form in braces, or after "urn:uuid:"; either case.
std::variant<Bytes, UuidError> parse(std::string_view text);
// Lower-case hyphenated text, 36 characters.
std::string format(const Bytes& bytes);
// Random version 4 (RFC 4122 variant).
Bytes newV4();

}  // namespace media::uuid
