#include "platform/drives/DriveMap.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace tavplatform {
namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// mountinfo writes space, tab, new line and backslash in paths as \ooo.
std::string Unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + i + 1, field.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; })) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// "\\server\share" for the source of an SMB or NFS mount, else empty.
std::string RemoteName(std::string_view type, std::string_view source) {
  std::string path;
  if (type == "cifs" || type == "smb3" || type == "smbfs") {
    if (source.size() < 3 || source.substr(0, 2) != "//") return {};
    path = source;
  } else if (type == "nfs" || type == "nfs4") {
    size_t colon = source.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    path = "//" + std::string(source.substr(0, colon)) + std::string(source.substr(colon + 1));
  } else {
    return {};
  }
  std::replace(path.begin(), path.end(), '/', '\\');
  while (path.size() > 2 && path.back() == '\\') path.pop_back();
  return path;
}

std::string NormalFolder(const std::string& folder) {
  std::string normal = std::filesystem::path(folder).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace

DriveMap::DriveMap(std::vector<DriveMapping> drives, std::vector<NetworkMount> mounts)
    : drives_(std::move(drives)), mounts_(std::move(mounts)) {
  std::stable_sort(drives_.begin(), drives_.end(),
                   [](const DriveMapping& a, const DriveMapping& b) { return a.letter < b.letter; });
}

DriveMap DriveMap::FromSystem() {
  const char* setting = std::getenv(kSettingVariable);
  std::string mountinfo;
  if (const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC); fd >= 0) {
    char buffer[4096];
    for (ssize_t length; (length = ::read(fd, buffer, sizeof buffer)) > 0 || (length < 0 && errno == EINTR);)
      if (length > 0) mountinfo.append(buffer, static_cast<size_t>(length));
    ::close(fd);
  }
  return DriveMap(ParseSetting(setting ? setting : ""), ParseMountInfo(mountinfo));
}

std::vector<DriveMapping> DriveMap::ParseSetting(std::string_view text) {
  std::vector<DriveMapping> drives;
  while (!text.empty()) {
    size_t end = text.find_first_of(";\n");
    std::string_view entry = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // "C:=/folder|label"; an entry that names no letter or no folder is left out.
    if (entry.size() < 4 || entry[1] != ':' || entry[2] != '=') continue;
    const char letter = UpperAscii(entry[0]);
    if (letter < 'A' || letter > 'Z') continue;
    std::string_view rest = entry.substr(3);
    size_t bar = rest.find('|');
    DriveMapping drive{letter, std::string(Trim(rest.substr(0, bar))), ""};
    if (bar != std::string_view::npos) drive.label = Trim(rest.substr(bar + 1));
    if (drive.folder.empty()) continue;
    std::erase_if(drives, [&](const DriveMapping& d) { return d.letter == letter; });
    drives.push_back(std::move(drive));
  }
  return drives;
}

std::vector<NetworkMount> DriveMap::ParseMountInfo(std::string_view text) {
  std::vector<NetworkMount> mounts;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    // "id parent major:minor root mount-point options [optional...] - type source super-options"
    std::istringstream fields(line);
    std::vector<std::string> before, after;
    bool separated = false;
    for (std::string field; fields >> field;) {
      if (!separated && field == "-") {
        separated = true;
        continue;
      }
      (separated ? after : before).push_back(field);
    }
    if (before.size() < 5 || after.size() < 2) continue;
    std::string remote = RemoteName(after[0], Unescape(after[1]));
    if (!remote.empty()) mounts.push_back({std::move(remote), Unescape(before[4])});
  }
  return mounts;
}

std::vector<std::pair<std::string, std::string>> DriveMap::Volumes() const {
  std::vector<std::pair<std::string, std::string>> volumes;
  for (const DriveMapping& drive : drives_) {
    std::error_code error;
    if (std::filesystem::is_directory(drive.folder, error))
      volumes.emplace_back(std::string(1, drive.letter) + ":\\", drive.label);
  }
  return volumes;
}

std::vector<std::pair<std::string, std::string>> DriveMap::NetworkConnections() const {
  std::vector<std::pair<std::string, std::string>> connections;
  for (const NetworkMount& mount : mounts_) {
    std::string local;
    for (const DriveMapping& drive : drives_)
      if (NormalFolder(drive.folder) == NormalFolder(mount.folder)) {
        local = std::string(1, drive.letter) + ":";
        break;
      }
    connections.emplace_back(std::move(local), mount.remoteName);
  }
  return connections;
}

std::optional<std::string> DriveMap::DriveFolder(char letter) const {
  for (const DriveMapping& drive : drives_)
    if (drive.letter == UpperAscii(letter)) return drive.folder;
  return std::nullopt;
}

std::optional<std::string> DriveMap::ShareFolder(std::string_view server, std::string_view share) const {
  const std::string remote = "\\\\" + std::string(server) + "\\" + std::string(share);
  for (const NetworkMount& mount : mounts_)
    if (EqualsNoCaseAscii(mount.remoteName, remote)) return mount.folder;
  return std::nullopt;
}

}  // namespace tavplatform
