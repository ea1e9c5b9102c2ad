#include "hub/HubMonitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <pthread.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "hub/HubFolder.h"

namespace hub {

std::vector<ChannelSocket> ListChannelPipes(const std::string& folder) {
  std::vector<ChannelSocket> found;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), &closedir);
  DIR* dir = listing.get();
  if (!dir) return found;
  const size_t prefix = std::strlen(kChannelPrefix);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_type != DT_SOCK && entry->d_type != DT_UNKNOWN) continue;
    const char* name = entry->d_name;
    size_t length = std::strlen(name);
    if (length <= prefix || std::strncmp(name, kChannelPrefix, prefix) != 0) continue;
    int32_t channel = 0;
    auto [end, error] = std::from_chars(name + prefix, name + length, channel);
    if (error != std::errc() || end != name + length) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode)) continue;
    found.push_back({channel, {st.st_ino, st.st_ctim.tv_sec * 1'000'000'000ll + st.st_ctim.tv_nsec}});
  }
  return found;
}

HubMonitor::HubMonitor(void* user, hub_status_callback_t status, OwnHubFolder own)
    : user_(user), own_(std::move(own)), status_(status) {
  thread_ = std::thread([this] { MonitorChannels(); });
}

HubMonitor::~HubMonitor() {
  {
    std::lock_guard lock(stopLock_);
    stop_ = true;
  }
  stopSignal_.notify_all();
  thread_.join();
}

void HubMonitor::MonitorChannels() {
  pthread_setname_np(pthread_self(), "hub-monitor");
  std::array<SocketIdentity, kChannels> before{};
  bool folder_was_sound = true;  // a refused folder is logged once, not every scan
  for (;;) {
    {
      std::unique_lock lock(stopLock_);
      if (stopSignal_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; })) return;
    }
    std::array<SocketIdentity, kChannels> now{};
    std::optional<std::string> folder = ChannelFolder(Place{own_.Path()}, folder_was_sound);
    folder_was_sound = folder.has_value();
    if (folder) {
      for (const ChannelSocket& s : ListChannelPipes(*folder)) {
        if (s.channel >= 0 && s.channel < kChannels) now[s.channel] = s.identity;
      }
    }
    for (int32_t channel = 0; channel < kChannels; ++channel) {
      if (status_ && now[channel].inode != 0 && now[channel] != before[channel]) {
        int32_t reported = channel;
        status_(user_, HUB_STATUS_CHANNEL_AVAILABLE, &reported, sizeof reported);
      }
    }
    before = now;
  }
}

}  // namespace hub
