#include "hub/HubFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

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

// The folder at `path`, opened without following a link: refused unless it is a folder of this user
// that nobody else may use.
std::optional<std::string> CheckedFolder(const std::string& path, bool report) {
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

// "<process id>.<serial>": the process id of a hub's own folder, 0 for any other name.
pid_t OwnFolderProcess(const char* name) {
  char* end = nullptr;
  const long pid = std::strtol(name, &end, 10);
  if (end == name || *end != '.' || pid <= 0) return 0;
  char* tail = nullptr;
  std::strtoull(end + 1, &tail, 10);
  return tail != end + 1 && *tail == '\0' ? static_cast<pid_t>(pid) : 0;
}

// Entries of a folder (not folders themselves), then the folder.
void RemoveFolderAt(int parent, const char* name) {
  UniqueFd fd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return;
  if (DIR* dir = fdopendir(dup(fd.Get()))) {
    while (dirent* entry = readdir(dir))
      if (entry->d_type != DT_DIR) unlinkat(fd.Get(), entry->d_name, 0);
    closedir(dir);
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

std::optional<std::string> PrepareHubFolder(bool report) {
  const std::string path = WithoutTrailingSeparators(FolderPath());
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (report) HUB_LOG_ERROR("Cannot create the hub folder %s: %u", path.c_str(), static_cast<unsigned>(errno));
    return std::nullopt;
  }
  return CheckedFolder(path, report);
}

std::optional<std::string> ChannelFolder(const Place& place, bool report) {
  if (place.folder.empty()) return PrepareHubFolder(report);
  return CheckedFolder(place.folder, report);
}

std::optional<std::string> MakeOwnHubFolder() {
  static std::atomic<uint64_t> serial{0};
  std::optional<std::string> base = PrepareHubFolder();
  if (!base) return std::nullopt;
  // A process that ended without stopping its hub left its folder: nobody uses it any more.
  if (UniqueFd parent{open(base->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)}) {
    if (DIR* dir = fdopendir(dup(parent.Get()))) {
      std::vector<std::string> stale;
      while (dirent* entry = readdir(dir)) {
        const pid_t pid = OwnFolderProcess(entry->d_name);
        if (pid != 0 && kill(pid, 0) != 0 && errno == ESRCH) stale.emplace_back(entry->d_name);
      }
      closedir(dir);
      for (const std::string& name : stale) RemoveFolderAt(parent.Get(), name.c_str());
    }
  }
  const std::string path = *base + "/" + std::to_string(getpid()) + "." + std::to_string(++serial);
  if (mkdir(path.c_str(), 0700) != 0) {
    HUB_LOG_ERROR("Cannot create the hub folder %s: %u", path.c_str(), static_cast<unsigned>(errno));
    return std::nullopt;
  }
  return CheckedFolder(path, true);
}

void RemoveOwnHubFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return;
  UniqueFd parent(open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent) RemoveFolderAt(parent.Get(), path.c_str() + slash + 1);
}

std::string ChannelSocketName(endpoint_id_t channel) { return kChannelPrefix + std::to_string(channel); }

std::string ChannelLockName(endpoint_id_t channel) { return "channel" + std::to_string(channel) + ".lock"; }

}  // namespace hub
