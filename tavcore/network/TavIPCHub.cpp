#include "tavcore/network/TavIPCHub.h"

#include "hub/BHIPCCore.h"
#include "tavApi.pb.h"
#include "tavcore/runtime/ConfigFile.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Log.h"

namespace tav {

namespace {

constexpr int32_t kHelperGraceSeconds = 5;

void LogProcessMessage(int32_t level, std::string_view text) {
  const std::string line(text);
  if (level == 0)
    LogInfo("%s", line.c_str());
  else if (level == 1)
    LogWarning("%s", line.c_str());
  else
    LogError("%s", line.c_str());
}

}  // namespace

std::string PathBesideExecutable(const std::string& executable, const std::string& name) {
  const size_t slash = executable.find_last_of('/');
  if (slash == std::string::npos) return name;
  return executable.substr(0, slash + 1) + name;
}

std::string GetHelperExecutablePath() { return PathBesideExecutable(GetHostExecutablePath(), kHelperExecutableName); }

std::string GetResourcesFolder() { return PathBesideExecutable(GetHostExecutablePath(), "resources"); }

TavIPCHub::TavIPCHub(std::shared_ptr<event_loop::LoopClock> clock)
    : Controller(ControllerRole::Hub, "IPC HUB"),
      processManager_(std::move(clock)),
      helperPath_(GetHelperExecutablePath()) {
  const AnalyticsSink analytics = [this](const bh::analytics::Event& event) { Notice(event); };
  // The stage password comes from tavNetSetServiceConfig alone; the configuration's is the helper's.
  director_ = std::make_unique<TavCommandDirector>(
      analytics, [this](bool wanted) { SetControlTowerEnabled(wanted); }, nullptr);
  stageEndpoints_ = std::make_unique<StageEndpointGroup>(analytics);
  InterfaceRegistry::Current().Set<IRemoteStage>(std::shared_ptr<IRemoteStage>(stageEndpoints_->Service()));
}

TavIPCHub::~TavIPCHub() {
  // The streams end with the hub controller; their sends go nowhere after it.
  monitors_->Clear();
  {
    std::lock_guard lock(resiMutex_);
    resiProcess_.reset();
  }
  {
    std::lock_guard lock(controlTowerMutex_);
    controlTower_.reset();
  }
}

void TavIPCHub::SetHostNotices(NetworkHostNotices notices) {
  notices_ = std::move(notices);
  stageEndpoints_->Service()->SetImageRequestFunction(notices_.imageRequest);
}

void TavIPCHub::Notice(const bh::analytics::Event& event) const {
  if (notices_.analytics) notices_.analytics(event);
}

void TavIPCHub::SetHelperPath(std::string path) {
  std::lock_guard lock(controlTowerMutex_);
  helperPath_ = std::move(path);
}

bool TavIPCHub::HelperRunning() const {
  std::lock_guard lock(controlTowerMutex_);
  return controlTower_ != nullptr;
}

TavResult TavIPCHub::OnStartup(const TavCoreInstanceCreateInfo*, const char*) {
  door_ = BoundHostDoor() != nullptr ? BoundHostDoor() : &CallingThreadsDoor();
  processManager_.Initialize(
      [door = door_](int32_t level, std::string_view text) {
        const HostDoorBinding binding(door);
        LogProcessMessage(level, text);
      },
      door_);
  tcp_startup();
  // A hub of its own: an instance made while an earlier one still stops (inside the callback that
  // destroyed it) starts its helper beside the earlier one's, and each must hear its own helper only.
  hub_ = tav_ipc_hub_start_own(this, &OnHubStatus, &LogInfo, &LogWarning, &LogError);
  folder_ = hub_ != nullptr ? tav_ipc_hub_folder(hub_) : "";
  director_->SetPlace({folder_, door_});
  stageEndpoints_->SetPlace({folder_, door_});
  return 0;
}

TavResult TavIPCHub::OnShutdown() {
  SetConfigurationData(nullptr, 0);
  StopControlTower();
  if (hub_ != nullptr) tav_ipc_hub_stop(hub_);
  hub_ = nullptr;
  tcp_shutdown();
  processManager_.Shutdown();
  // What the helper's exit handling did not get to (a helper that had not ended by then): the endpoints'
  // readers are joined here, so that none of them runs, nor a host callback from one, once this returned.
  director_->Disconnect();
  stageEndpoints_->Disconnect();
  return 0;
}

void TavIPCHub::OnHubStatus(void* user, int32_t status, void* data, int32_t length) {
  auto* self = static_cast<TavIPCHub*>(user);
  const HostDoorBinding binding(self->door_);
  switch (status) {
    case 0:
      self->StartControlTower();
      self->hubState_ = 0;
      break;
    case 1: self->hubState_ = 1; break;
    case 3: {
      if (data == nullptr || length < 4) break;
      const int32_t channel = *static_cast<const int32_t*>(data);
      if (!self->stageEndpoints_->OnNewChannel(channel)) self->director_->OnNewChannel(channel);
      break;
    }
    case 4: break;
    default: self->hubState_ = 2; break;
  }
}

void TavIPCHub::SetControlTowerEnabled(bool enabled) {
  controlTowerEnabled_ = enabled;
  if (enabled)
    StartControlTower();
  else
    StopControlTower();
}

void TavIPCHub::StartControlTower() {
  std::lock_guard lock(controlTowerMutex_);
  if (!controlTowerEnabled_ || controlTower_ != nullptr || hubState_ != 0) return;
  std::vector<std::string> environment{kHelperBacktraceEntry};
  // Where the helper finds this hub's channels, and no other hub's.
  if (!folder_.empty()) environment.push_back(std::string(kHubFolderVariable) + "=" + folder_);
  controlTower_ = processManager_.Create(helperPath_, {}, std::move(environment), false, true);
  if (controlTower_ != nullptr) {
    controlTower_->SetStartCallback([this] {
      director_->Connect();
      stageEndpoints_->Connect();
    });
    controlTower_->SetExitCallback([this, weak = std::weak_ptr(controlTower_)](bool final, int64_t) {
      return OnControlTowerExit(weak.lock(), final);
    });
    if (!controlTower_->Start()) controlTower_.reset();
  }
  if (controlTower_ == nullptr) LogError("Unable to start Razevur Ozuza process");
}

// A stopped helper's exit can come after a new one was started: only the current one is dropped or restarted.
bool TavIPCHub::OnControlTowerExit(const std::shared_ptr<ProcessManager::ChildProcess>& child, bool final) {
  std::unique_lock lock(controlTowerMutex_);
  const bool current = child != nullptr && controlTower_ == child;
  const bool newer = controlTower_ != nullptr && !current;
  lock.unlock();
  // The endpoints already serve the newer helper; they stay.
  if (!newer) {
    director_->Disconnect();
    stageEndpoints_->Disconnect();
  }
  lock.lock();
  if (!current || controlTower_ != child) return false;
  if (final) controlTower_.reset();
  return controlTower_ != nullptr;
}

void TavIPCHub::StopControlTower() {
  std::lock_guard lock(controlTowerMutex_);
  if (controlTower_ == nullptr) return;
  LogInfo("Stopping Razevur Ozuza process");
  controlTower_->Kill(kHelperGraceSeconds);
  controlTower_.reset();
}

void TavIPCHub::SetNetworkMessageData(const uint8_t* data, int32_t length) {
  director_->SetNetworkMessageData({reinterpret_cast<const char*>(data), static_cast<uint64_t>(length)});
}

void TavIPCHub::SetConfigurationData(const uint8_t* data, int32_t length) {
  static const char kEmpty = 0;
  director_->SetConfigurationData(
      {data != nullptr ? reinterpret_cast<const char*>(data) : &kEmpty, static_cast<uint64_t>(length)});
}

void TavIPCHub::SetEndpointCallbacks(void* user, void* registration, void* third, void* request) {
  director_->SetHostCallbacks(user, registration, third, request);
}

void TavIPCHub::SendCommand(int32_t listener, uint64_t clientId, const TavDataOut& data) {
  director_->SendCommand(listener, clientId, {static_cast<const char*>(data.data), data.size});
}

TavResult TavIPCHub::RegisterLinkCallback(TavLinkFunction function) {
  TavLinkFunction expected = nullptr;
  return link_.compare_exchange_strong(expected, function) ? kOk : kAlreadyRegistered;
}

void TavIPCHub::SetClockSyncCallbacks(ClockSyncMachineListFunction machines, ClockSyncEnableFunction enable) {
  director_->SetClockSyncCallbacks(std::move(machines), std::move(enable));
}

std::pair<ClockSyncMachineListFunction, ClockSyncEnableFunction> TavIPCHub::ClockSyncCallbacks() const {
  return director_->ClockSyncCallbacks();
}

bool TavIPCHub::StartResiController(const std::string& path, const std::vector<std::string>& environment,
                                    std::function<void()> start, ProcessManager::ExitFunction exit) {
  std::lock_guard lock(resiMutex_);
  if (resiProcess_ != nullptr) return false;
  resiProcess_ = processManager_.Create(path, {}, environment, true, true);
  if (resiProcess_ != nullptr) {
    resiProcess_->SetStartCallback(std::move(start));
    // A process the manager gave up on is dropped here too, so that a later start can make a new one.
    std::weak_ptr<ProcessManager::ChildProcess> weak = resiProcess_;
    // The slot is freed before the controller hears of the exit: a start it makes on hearing must find it free.
    resiProcess_->SetExitCallback([this, weak, exit = std::move(exit)](bool final, int64_t code) {
      if (final) {
        std::lock_guard lock(resiMutex_);
        if (resiProcess_ == weak.lock()) resiProcess_.reset();
      }
      return exit ? exit(final, code) : false;
    });
    resiProcess_->SetStdoutLines([door = door_](std::string_view line) {
      const HostDoorBinding binding(door);
      LogInfo("[Resi] %.*s", static_cast<int32_t>(line.size()), line.data());
    });
    resiProcess_->SetStderrLines([door = door_](std::string_view line) {
      const HostDoorBinding binding(door);
      LogError("[Resi] %.*s", static_cast<int32_t>(line.size()), line.data());
    });
    if (!resiProcess_->Start()) resiProcess_.reset();
  }
  if (resiProcess_ == nullptr) LogError("Unable to start Resi controller process");
  return resiProcess_ != nullptr;
}

void TavIPCHub::StopResiController() {
  std::lock_guard lock(resiMutex_);
  if (resiProcess_ == nullptr) return;
  resiProcess_->Kill(0);
  resiProcess_.reset();
}

}  // namespace tav
