#pragma once
// Stand-in for the Windows drive and network-share enumeration. Drive letters come from a setting
// that names the folder playing each drive's root (and its volume label); network shares are the
// SMB and NFS mounts of /proc/self/mountinfo. A drive whose folder is such a mount is also that
// share's mapped drive, as a mapped network drive is on Windows.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavplatform {

struct DriveMapping {
  char letter = 0;     // upper case
  std::string folder;  // the folder that plays the drive's root
  std::string label;
};

struct NetworkMount {
  std::string remoteName;  // "\\server\share"
  std::string folder;       // where it is mounted
};

class DriveMap {
 public:
  // Names the environment variable that holds the drive setting, for example
  // "C:=/srv/windows-c|System;Z:=/mnt/media" (entries split by ';' or new lines, label optional).
  static constexpr const char* kSettingVariable = "TAV_DRIVE_MAP";

  DriveMap() = default;
  DriveMap(std::vector<DriveMapping> drives, std::vector<NetworkMount> mounts);

  // Read afresh: the setting from the environment, the mounts from /proc/self/mountinfo.
  static DriveMap FromSystem();
  static std::vector<DriveMapping> ParseSetting(std::string_view text);
  static std::vector<NetworkMount> ParseMountInfo(std::string_view text);

  // (root such as "C:\", volume label) for every drive whose folder exists, in letter order.
  std::vector<std::pair<std::string, std::string>> Volumes() const;
  // (local name such as "Z:" or empty, remote name such as "\\server\share") per network mount.
  std::vector<std::pair<std::string, std::string>> NetworkConnections() const;

  // The folder of a drive ("C:", any case) or of a share (server and share, ASCII case ignored).
  std::optional<std::string> DriveFolder(char letter) const;
  std::optional<std::string> ShareFolder(std::string_view server, std::string_view share) const;

 private:
  std::vector<DriveMapping> drives_;
  std::vector<NetworkMount> mounts_;
};

}  // namespace tavplatform
