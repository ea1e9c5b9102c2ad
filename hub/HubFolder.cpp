#include "hub/HubFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "hub/HubLog.h"

namespace hub {
namespace {

std::string FolderPath() {
  if (const char* dir = std::getenv("TAV_HUB_DIR"); dir && *dir) return dir;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) return std::string(run) + "/tav-hub";
  return "/tmp/tav-hub-" + std::to_string(geteuid());
}

}  // namespace

std::optional<std::string> PrepareHubFolder(bool report) {
  std::string path = FolderPath();
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (report) HUB_LOG_ERROR("Cannot create the hub folder %s: %u", path.c_str(), static_cast<unsigned>(errno));
    return std::nullopt;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (report) HUB_LOG_ERROR("Cannot create the hub folder %s: %u", path.c_str(), static_cast<unsigned>(errno));
    return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    if (report) HUB_LOG_ERROR("Refusing the hub folder %s: not a private folder of this user", path.c_str());
    return std::nullopt;
  }
  return path;
}

std::string ChannelSocketName(endpoint_id_t channel) { return kChannelPrefix + std::to_string(channel); }

std::string ChannelLockName(endpoint_id_t channel) { return "channel" + std::to_string(channel) + ".lock"; }

}  // namespace hub
