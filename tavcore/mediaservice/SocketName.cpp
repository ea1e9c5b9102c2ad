#include "tavcore/mediaservice/SocketName.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace media::transport::address {

namespace {

bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = c < 0x80 ? 0 : c < 0xC2 ? 4 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF5 ? 3 : 4;
    if (extra == 4 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) return false;
    std::uint32_t cp = c & (0x7F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += extra + 1;
  }
  return true;
}

pipe::IoError invalidPath(std::string text) {
  return pipe::IoError{pipe::IoError::Kind::InvalidInput, 0, "invalid named pipe path: " + std::move(text)};
}

}  // namespace

std::string currentUserName() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(4096);
  while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < 1 << 20)
    buffer.resize(buffer.size() * 2);
  return userNameOr(found ? found->pw_name : nullptr);
}

std::string userNameOr(const char* name) {
  if (!name || !validUtf8(name)) return "Unknown";
  return name;
}

std::string socketDirectory() {
  for (const char* name : {"TAV_MEDIA_SOCKET_DIR", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  std::error_code ignored;
  auto temp = std::filesystem::temp_directory_path(ignored);
  return temp.empty() ? "/tmp" : temp.string();
}

std::variant<std::string, pipe::IoError> formatSocketName(std::string_view directory, std::string_view base,
                                                          std::string_view user) {
  std::string path(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path.append(base).append("_").append(user).append(".sock");
  if (auto nul = path.find('\0'); nul != std::string::npos) {
    return invalidPath("invalid nul value found at position " + std::to_string(nul));
  }
  if (path.size() > kMaxSocketPath) return invalidPath("path too long");
  return path;
}

std::variant<std::string, pipe::IoError> socketName(std::string_view base) {
  return formatSocketName(socketDirectory(), base, currentUserName());
}

}  // namespace media::transport::address
