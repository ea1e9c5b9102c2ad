#pragma once
// The hub controller: BHIPCCore's hub and its TCP layer, the command director and the stage endpoint
// group, and the helper processes (the network helper, and the Resi encoder for its controller).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavcore/network/CommandDirector.h"
#include "tavcore/network/IIPCHub.h"
#include "tavcore/network/NetworkApiMonitors.h"
#include "tavcore/network/NetworkHostNotices.h"
#include "tavcore/network/ProcessManager.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/runtime/Controller.h"

namespace tav {

class HostDoor;

inline constexpr const char* kHelperExecutableName = "Tavimo Helper - Network.exe";
// The helper's back-trace setting, handed in its environment.
inline constexpr const char* kHelperBacktraceEntry = "TAV_HELPER_BACKTRACE=full";
// The helper's hub folder, handed in its environment: the hub's own.
inline constexpr const char* kHubFolderVariable = "TAV_HUB_DIR";

// The folder of the given executable (never beyond the root) joined with the name.
std::string PathBesideExecutable(const std::string& executable, const std::string& name);
// The network helper beside the host executable.
std::string GetHelperExecutablePath();
// "resources" beside the host executable.
std::string GetResourcesFolder();

class TavIPCHub final : public Controller, public IIPCHub {
 public:
  // Makes the stage endpoint group, whose service registers itself as tav::IRemoteStage.
  explicit TavIPCHub(std::shared_ptr<event_loop::LoopClock> clock = event_loop::LoopClock::Steady());
  ~TavIPCHub() override;

  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override;
  TavResult OnShutdown() override;
  bool IsRunning() const override { return hub_ != nullptr; }

  void SetNetworkMessageData(const uint8_t* data, int32_t length) override;
  void SetConfigurationData(const uint8_t* data, int32_t length) override;
  void SetEndpointCallbacks(void* user, void* registration, void* third, void* request) override;
  void SendCommand(int32_t listener, uint64_t clientId, const TavDataOut& data) override;
  void SetControlTowerEnabled(bool enabled);
  // The link callback is kept whether or not the hub runs: the first registration holds.
  TavResult RegisterLinkCallback(TavLinkFunction function) override;
  bool HasLinkCallback() override { return link_.load() != nullptr; }
  std::shared_ptr<NetworkApiMonitors> ApiMonitors() override { return monitors_; }

  void SetHostNotices(NetworkHostNotices notices);
  const NetworkHostNotices& HostNotices() const { return notices_; }
  void SetClockSyncCallbacks(ClockSyncMachineListFunction machines, ClockSyncEnableFunction enable);
  std::pair<ClockSyncMachineListFunction, ClockSyncEnableFunction> ClockSyncCallbacks() const;

  // For the Resi controller: false when it already has a process or the start failed.
  bool StartResiController(const std::string& path, const std::vector<std::string>& environment,
                           std::function<void()> start, ProcessManager::ExitFunction exit);
  void StopResiController();

  // Where the network helper is looked for; tests point it elsewhere.
  void SetHelperPath(std::string path);
  bool HelperRunning() const;
  TavCommandDirector& Director() { return *director_; }
  StageEndpointGroup& StageEndpoints() { return *stageEndpoints_; }

 private:
  static void OnHubStatus(void* user, int32_t status, void* data, int32_t length);
  void StartControlTower();
  void StopControlTower();
  bool OnControlTowerExit(const std::shared_ptr<ProcessManager::ChildProcess>& child, bool final);
  void Notice(const bh::analytics::Event& event) const;

  NetworkHostNotices notices_;
  std::unique_ptr<TavCommandDirector> director_;
  std::unique_ptr<StageEndpointGroup> stageEndpoints_;
  std::atomic<bool> controlTowerEnabled_{false};
  mutable std::mutex controlTowerMutex_;
  ProcessManager processManager_;
  std::shared_ptr<ProcessManager::ChildProcess> controlTower_;
  std::mutex resiMutex_;
  std::shared_ptr<ProcessManager::ChildProcess> resiProcess_;
  void* hub_ = nullptr;
  std::atomic<int32_t> hubState_{1};
  std::string helperPath_;
  std::atomic<TavLinkFunction> link_{nullptr};
  const std::shared_ptr<NetworkApiMonitors> monitors_ = std::make_shared<NetworkApiMonitors>();
  // The creating instance's door: the hub's own threads, its helpers' lines and exits reach that
  // instance's host, never a newer instance's (made while this one's destruction is under way).
  HostDoor* door_ = nullptr;
  // The hub's own channel folder, told to its helper (empty: the user's hub folder).
  std::string folder_;
};

}  // namespace tav
