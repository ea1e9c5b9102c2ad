#include "hub/HubFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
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

// Every hub's own folder holds this file, locked by its hub for the hub's life.
constexpr const char* kHubLockName = "hub.lock";

bool HubFolderNamed() {
  const char* dir = std::getenv("TAV_HUB_DIR");
  return dir && *dir;
}

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? WithoutTrailingSeparators(tmp) : "/tmp";
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the open lock file `lock` is still the one the folder names: a hub that removed the folder
// (finding it unheld) unlinked it first.
bool StillNamed(int folder, int lock) {
  struct stat held {}, named {};
  return fstat(lock, &held) == 0 && fstatat(folder, kHubLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(held, named);
}

// The entries of the folder `name` opened as `folder` (not folders themselves), then the folder, if the
// name still leads to it.
void RemoveFolderAt(int parent, const std::string& name, int folder) {
  if (DIR* dir = fdopendir(dup(folder))) {
    while (dirent* entry = readdir(dir))
      if (entry->d_type != DT_DIR) unlinkat(folder, entry->d_name, 0);
    closedir(dir);
  }
  struct stat opened {}, named {};
  if (fstat(folder, &opened) == 0 && fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(opened, named))
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Folders `<prefix>...` of this user in `parent` whose hub is gone: its lock file is there and nobody
// holds it. Held while removing, so a second hub that starts at the same moment leaves it to this one.
void RemoveFoldersOfGoneHubs(int parent, std::string_view prefix) {
  std::vector<std::string> names;
  if (DIR* dir = fdopendir(dup(parent))) {
    while (dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if ((entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) && name.size() > prefix.size() &&
          name.starts_with(prefix))
        names.emplace_back(name);
    }
    closedir(dir);
  }
  for (const std::string& name : names) {
    UniqueFd folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!folder || fstat(folder.Get(), &st) != 0 || st.st_uid != geteuid()) continue;
    UniqueFd lock(openat(folder.Get(), kHubLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!lock || flock(lock.Get(), LOCK_EX | LOCK_NB) != 0 || !StillNamed(folder.Get(), lock.Get())) continue;
    RemoveFolderAt(parent, name, folder.Get());
  }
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

std::optional<OwnHubFolder> OwnHubFolder::Make() {
  std::string base, prefix;
  const std::optional<std::string> user = PrepareHubFolder();
  if (user) {
    base = *user;
    prefix = "hub.";
  } else if (!HubFolderNamed()) {
    // Another account took the guessable name first, or the runtime folder is not this user's: a name
    // nobody can take beforehand serves as well.
    base = TemporaryFolder();
    prefix = "tav-hub-" + std::to_string(geteuid()) + ".";
  } else {
    return std::nullopt;
  }
  UniqueFd parent(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) {
    HUB_LOG_ERROR("Cannot create the hub folder %s: %u", base.c_str(), static_cast<unsigned>(errno));
    return std::nullopt;
  }
  RemoveFoldersOfGoneHubs(parent.Get(), prefix);
  // A hub that starts at the same moment may find the new folder before its lock is held and remove it
  // as a gone hub's: the lock then names nothing, and another name is tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string path = base + "/" + prefix + "XXXXXX";
    if (!mkdtemp(path.data())) {
      HUB_LOG_ERROR("Cannot create the hub folder %s: %u", path.c_str(), static_cast<unsigned>(errno));
      return std::nullopt;
    }
    const std::string name = path.substr(base.size() + 1);
    UniqueFd folder(openat(parent.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) continue;
    fchmod(folder.Get(), 0700);  // whatever the umask
    UniqueFd lock(
        openat(folder.Get(), kHubLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock && flock(lock.Get(), LOCK_EX) == 0 && StillNamed(folder.Get(), lock.Get())) {
      if (!user) HUB_LOG_ERROR("Using the private hub folder %s instead", path.c_str());
      OwnHubFolder made;
      made.path_ = std::move(path);
      made.lock_ = std::move(lock);
      return made;
    }
    RemoveFolderAt(parent.Get(), name, folder.Get());
  }
  HUB_LOG_ERROR("Cannot create the hub folder below %s", base.c_str());
  return std::nullopt;
}

OwnHubFolder::~OwnHubFolder() {
  if (!lock_) return;
  const size_t slash = path_.find_last_of('/');
  const std::string above = slash == 0 ? "/" : path_.substr(0, slash), name = path_.substr(slash + 1);
  UniqueFd parent(open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return;
  UniqueFd folder(openat(parent.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder) RemoveFolderAt(parent.Get(), name, folder.Get());
}

std::string ChannelSocketName(endpoint_id_t channel) { return kChannelPrefix + std::to_string(channel); }

std::string ChannelLockName(endpoint_id_t channel) { return "channel" + std::to_string(channel) + ".lock"; }

}  // namespace hub
