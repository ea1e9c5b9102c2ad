#pragma once
// One NDI source search for the whole engine: a loop that (only while someone listens) waits for
// the runtime's sources to change and tells the one handler which appeared and which went, and the
// current source list for the NDI finder and the NDI inputs.
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ndi/NdiRuntime.h"

namespace zeNDIHelper {

struct DeviceChange {
  int32_t kind = 0;  // 0 appeared, 1 disappeared
  std::string name;
  bool operator==(const DeviceChange& other) const { return kind == other.kind && name == other.name; }
};

class IHandleDeviceChange {
 public:
  virtual ~IHandleDeviceChange() = default;
  virtual void HandleDeviceChange(const std::vector<DeviceChange>& changes) = 0;
};

// A source as a fetch found it: copies, valid however many fetches follow.
struct Source {
  std::string name;
  std::string address;
};

class FindInstance {
 public:
  struct Settings {
    bool showLocalSources = true;
    std::string groups;
    std::string extraIPs;
  };
  static constexpr int kPassMs = 100;
  static constexpr int kWaitMs = 1000;

  FindInstance();
  ~FindInstance();
  FindInstance(const FindInstance&) = delete;
  FindInstance& operator=(const FindInstance&) = delete;

  void SetFindSettings(bool showLocalSources, const char* groups, const char* extraIPs);
  // The runtime's current sources (named ones only), as copies: the runtime's own records die at
  // the next fetch of any thread.
  std::vector<Source> GetCurrentSources();
  bool SetDeviceChangeHandler(IHandleDeviceChange* handler);
  bool ClearDeviceChangeHandler();
  Settings GetSettings() {
    std::lock_guard lock(settingsMutex_);
    return settings_;
  }
  // Whether the loop has made its find instance (tests).
  bool HasFindHandle();

 private:
  void FindLoop();
  bool Pass();
  // Ends early when the instance goes.
  void Sleep(int64_t nanoseconds);

  NDIlib_find_instance_t handle_ = nullptr;
  std::mutex handleMutex_;
  Settings settings_;
  std::mutex settingsMutex_;
  std::atomic<bool> settingsChanged_{true};
  IHandleDeviceChange* handler_ = nullptr;
  std::mutex handlerMutex_;
  std::future<void> loop_;
  std::atomic<bool> running_{true};
  std::vector<std::string> names_;
  std::mutex namesMutex_;
  std::vector<std::string> reported_;  // the loop's own
  std::mutex sleepMutex_;
  std::condition_variable wake_;
};

}  // namespace zeNDIHelper
