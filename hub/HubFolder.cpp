#include "hub/HubFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "hub/HubLog.h"
#include "hub/UniqueFd.h"

namespace hub {
namespace {

std::string FolderPath() {
  if (const char* dir = std::getenv("TAV_HUB_DIR"); dir && *dir) return dir;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return std::string(run) + "/tav-hub";
  return "/tmp/tav-hub-" + std::to_string(geteuid());
}

// "link/" and "link/." name what the link points to; without the tail the link itself is checked.
std::string WithoutTrailingSeparators(std::string path) {
  for (;;) {
    if (path.size() > 1 && path.back() == '/') {
      path.pop_back();
    } else if (path.size() > 2 && path.ends_with("/.")) {
      path.resize(path.size() - 2);
    } else {
      return path;
    }
  }
}

}  // namespace

std::optional<std::string> PrepareHubFolder(bool report) {
  const std::string path = WithoutTrailingSeparators(FolderPath());
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (report) HUB_LOG_ERROR("Cannot create the hub folder %s: %u", path.c_str(), static_cast<unsigned>(errno));
    return std::nullopt;
  }
  // The checks look at what was opened, so a link put in the folder's place is refused, not followed.
  UniqueFd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!folder && errno != ELOOP && errno != ENOTDIR) {
    if (report) HUB_LOG_ERROR("Cannot create the hub folder %s: %u", path.c_str(), static_cast<unsigned>(errno));
    return std::nullopt;
  }
  if (!folder || fstat(folder.Get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    if (report) HUB_LOG_ERROR("Refusing the hub folder %s: not a private folder of this user", path.c_str());
    return std::nullopt;
  }
  return path;
}

std::string ChannelSocketName(endpoint_id_t channel) { return kChannelPrefix + std::to_string(channel); }

std::string ChannelLockName(endpoint_id_t channel) { return "channel" + std::to_string(channel) + ".lock"; }

}  // namespace hub
