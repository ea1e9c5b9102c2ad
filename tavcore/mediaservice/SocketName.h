#pragma once

#include "tavcore/mediaservice/PacketFraming.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Where the media-manager helper listens: one socket per user account, "<dir>/<base>_<user>.sock".
namespace media::transport::address {

// sun_path holds 108 bytes including its terminating NUL.
inline constexpr std::size_t kMaxSocketPath = 107;

// The account's name, or "Unknown" when it cannot be read or is not UTF-8. Looked up on every call.
std::string currentUserName();
// The name as given, or "Unknown" for none or one that is not UTF-8.
std::string userNameOr(const char* name);
// $TAV_MEDIA_SOCKET_DIR, else $XDG_RUNTIME_DIR, else the temporary folder.
std::string socketDirectory();

// Refuses a path with a NUL inside (position in bytes of the whole path) or longer than the socket
// address holds, as an invalid-input error whose text begins "invalid named pipe path: ".
std::variant<std::string, pipe::IoError> formatSocketName(std::string_view directory, std::string_view base,
                                                          std::string_view user);
std::variant<std::string, pipe::IoError> socketName(std::string_view base);

}  // namespace media::transport::address
