#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The strict decoder of every message the service reads (host requests, start parameters, the media
// manager's packets): one walk over the bytes, led by the message's descriptor, that refuses what the
// library's parser would let through (wrong wire types, bad UTF-8, 100 levels of nesting) and names where.
namespace media::decode {

// Nesting allowed below the top-level message.
inline constexpr int kRecursionLimit = 100;

// The decoder's text for bytes that are not a valid `descriptor`, or nothing.
std::optional<std::string> validate(const google::protobuf::Descriptor& descriptor, const std::uint8_t* data,
                                    std::size_t size);
// Validates, then parses into `message` (cleared first) and drops fields it does not know.
std::optional<std::string> decode(google::protobuf::Message& message, const std::uint8_t* data, std::size_t size);

}  // namespace media::decode
