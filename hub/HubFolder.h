#pragma once
// Where the channel sockets live: one folder per user, mode 0700, created on first use.
// $TAV_HUB_DIR, else $XDG_RUNTIME_DIR/tav-hub, else /tmp/tav-hub-<uid>. A folder that belongs to
// another user or is open to others is refused: anyone who could write there could impersonate a
// channel's server.
#include <optional>
#include <string>

#include "hub/BHIPCCore.h"
#include "hub/UniqueFd.h"

namespace hub {

// The checked folder, or nothing (logged when `report`) when it cannot be made safe.
std::optional<std::string> PrepareHubFolder(bool report = true);

// Where a context's channels lie, and what each thread it starts runs first.
struct Place {
  std::string folder;  // empty: the user's hub folder
  hub_thread_start_t thread_start = nullptr;
  void* thread_user = nullptr;
  void EnterThread() const {
    if (thread_start) thread_start(thread_user);
  }
};

// The place's folder when it is still sound (never made again once gone: its hub has stopped), else the
// user's hub folder.
std::optional<std::string> ChannelFolder(const Place& place, bool report = true);

// A private folder of a hub of its own, with a name nobody else gets (mkdtemp): the channels of one hub
// and the helpers it tells of it meet there and nowhere else. Its hub holds the lock file in it (flock)
// for as long as this lives, which every process that sees the folder can test, whatever its PID
// namespace: a folder whose lock nobody holds is one a hub left behind. Other files or folders are
// never taken for a hub's.
class OwnHubFolder {
 public:
  // Below the user's hub folder; when that folder is only a guess (no TAV_HUB_DIR) and cannot be used,
  // in the temporary folder instead, so that the hub still has channels. The folders of hubs that are
  // gone are removed first. Nothing when it cannot be made (logged).
  static std::optional<OwnHubFolder> Make();
  // The folder and whatever its servers and clients left in it, then the lock.
  ~OwnHubFolder();
  OwnHubFolder() = default;  // none: the user's hub folder
  OwnHubFolder(OwnHubFolder&&) = default;
  OwnHubFolder& operator=(OwnHubFolder&&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  UniqueFd lock_;
};

inline constexpr const char* kChannelPrefix = "mission.control";
std::string ChannelSocketName(endpoint_id_t channel);
// Held (flock) by the one server of the channel; its name must not look like a channel.
std::string ChannelLockName(endpoint_id_t channel);

}  // namespace hub
