#pragma once
// The Resi controller: the streaming encoder as a child process driven over its local HTTP interface.
// Jobs and timers run on the controller's own loop; HTTP answers arrive on the hub's TCP thread.
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tavcore/network/IResiController.h"
#include "tavcore/network/NetworkHostNotices.h"
#include "tavcore/network/ResiRecords.h"
#include "tavcore/network/TavIPCHub.h"
#include "tavcore/runtime/Controller.h"
#include "tavcore/runtime/EventLoop.h"

namespace tav {

namespace HTTP {
class Response;
}

class ResiController final : public Controller, public IResiController {
 public:
  static constexpr uint16_t kEncoderPort = 27251;
  enum FetchState : int32_t { Invalidated = 0, Needed = 1, Requested = 2, Received = 3 };

  ResiController(const TavCoreInstanceCreateInfo& info, std::weak_ptr<TavIPCHub> hub,
                 std::shared_ptr<event_loop::LoopClock> clock = event_loop::LoopClock::Steady());
  ~ResiController() override;

  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override;
  TavResult OnShutdown() override;
  std::string WorkingFolder() const override;
  // "Velq-" and the host application's four version numbers joined by ".".
  const std::string& ClientVersion() const { return clientVersion_; }
  void SetHostNotices(NetworkHostNotices notices) { notices_ = std::move(notices); }

  void SetProcessLocation(std::string location) override;
  void SetAccessToken(std::string token) override;
  void BeginPluginRemoval() override;
  void BeginUpdate() override;
  void EndUpdate() override;
  TavResult RefreshDestinationGroups() override;
  TavResult AbortRemoteRequest() override;
  TavResult AbortFileUpload() override;
  void PrepareForShutdown() override;
  void EnumerateEncoderProfiles(TavResiRecordFunction function, void* user) override;
  void EnumerateDestinationGroups(TavResiRecordFunction function, void* user) override;
  void StartStream(const std::string& folder, const std::string& groupId, const std::string& name,
                   const std::string& description) override;
  void StopStream() override;

  TavResiEventStatus GetLastStatus() const;
  TavResiEncoderProfile FindEncoderProfile(const std::string& id) const override;
  // The process's environment: port, token, client version and the pairs of "resi.config".
  std::vector<std::string> BuildProcessEnvironment(const std::string& location) const;
  // The port requests go to: the one the process was given.
  uint16_t EncoderPort() const { return port_.load(); }
  // The environment's "HTTP_PORT" when it is a port number (1 to 65535), else the built-in one.
  static uint16_t RequestPort(const std::vector<std::string>& environment);
  bool ProcessRunning() const { return processRunning_.load(); }

 private:
  struct Profile {
    std::string id;
    std::string format;
    TavResiEncoderProfile record{};
  };
  struct Group {
    std::string uuid;
    std::string name;
    TavResiDestinationGroup record{};
  };
  using Answer = std::function<void(const HTTP::Response&)>;

  void Raise(TavResiEvent& event) const;
  void RaiseValue(int32_t type, int32_t value) const;
  void CheckProcess();
  bool StartAllowed() const;
  void OnStartProcess();
  void OnStarted(uint64_t generation);
  void WaitForProcess();
  void StartupEventStatusTimer();
  void OnShutdownProcess();
  void RestartProcess();
  bool OnProcessExit(bool final, int64_t code, uint64_t generation);
  void SendEncoderRequest(uint32_t method, const std::string& path, const std::string& body, Answer answer,
                          std::function<void()> failure);
  void GetStatus();
  void HandleStatus(const TavResiEventStatus& status);
  void RequestEncoderProfiles();
  void RequestDestinationGroups(bool refresh);
  void RequestAboutInfo();
  static void Reset(std::atomic<int32_t>& state);
  static void Settle(std::atomic<int32_t>& state);

  NetworkHostNotices notices_;
  int32_t versionNumbers_[4];
  std::string clientVersion_;
  TavResiEventStatus lastStatus_;
  mutable std::mutex statusMutex_;
  mutable std::mutex settingsMutex_;
  std::string processLocation_;
  std::string accessToken_;
  std::atomic<uint16_t> port_{kEncoderPort};
  mutable std::shared_mutex profilesLock_;
  std::list<Profile> profiles_;
  std::atomic<int32_t> profilesState_{Needed};
  mutable std::shared_mutex groupsLock_;
  std::list<Group> groups_;
  std::atomic<int32_t> groupsState_{Needed};
  std::atomic<bool> accountWasOk_{false};
  std::atomic<int32_t> aboutState_{Needed};
  std::atomic<bool> updateInProgress_{false};
  std::atomic<bool> pluginRemovalInProgress_{false};
  std::atomic<bool> processRunning_{false};
  std::atomic<bool> starting_{false};  // a start made here, not a restart by the manager
  std::atomic<uint64_t> generation_{0};  // of the process last started here
  std::atomic<uint64_t> statusFailureCount_{0};
  std::atomic<bool> failureReported_{false};
  std::atomic<bool> pendingRemoteStart_{false};
  std::atomic<int32_t> peakRemainingUploadCount_{-1};
  std::atomic<bool> preparingForShutdown_{false};
  std::weak_ptr<TavIPCHub> hub_;
  event_loop::EventLoop loop_;
  std::shared_ptr<event_loop::Timer> waitTimer_;
  std::shared_ptr<event_loop::Timer> statusTimer_;
  // Answers of requests still in flight may come after the controller is gone: they hold this weakly.
  std::shared_ptr<ResiController*> self_;
};

}  // namespace tav
