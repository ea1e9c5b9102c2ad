#pragma once
// Watches the hub folder and reports each channel 0 to 15 whose socket appears. A channel is
// tracked by the socket's inode, so a helper that restarts and binds its channel again is reported
// again even when both scans see a socket there; that report is what makes the core resend.
#include <sys/types.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hub/BHIPCCore.h"
#include "hub/HubFolder.h"

namespace hub {

// A socket file's identity: a re-created socket may get the freed inode number back, but not
// the same change time as well.
struct SocketIdentity {
  ino_t inode = 0;  // 0: no socket
  int64_t ctime_ns = 0;
  bool operator==(const SocketIdentity&) const = default;
};

struct ChannelSocket {
  int32_t channel;
  SocketIdentity identity;
};

// The channel sockets in the folder now; names that carry no channel number are skipped.
std::vector<ChannelSocket> ListChannelPipes(const std::string& folder);

class HubMonitor {
 public:
  static constexpr int kChannels = 16;

  // `own` none: the user's hub folder; else one of the hub's own, removed with it.
  HubMonitor(void* user, hub_status_callback_t status, OwnHubFolder own = {});
  ~HubMonitor();  // stops the scans and waits for the thread; a folder of its own then goes
  const std::string& Folder() const { return own_.Path(); }
  HubMonitor(const HubMonitor&) = delete;
  HubMonitor& operator=(const HubMonitor&) = delete;

 private:
  void MonitorChannels();

  void* const user_;
  const OwnHubFolder own_;
  const hub_status_callback_t status_;
  std::mutex stopLock_;
  std::condition_variable stopSignal_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace hub
