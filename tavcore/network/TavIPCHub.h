#pragma once
// The hub controller: BHIPCCore's hub and the network helper process behind it. The hub comes with
// its own work; until then the controller does not start, but it keeps what creation hands it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "tavcore/network/IIPCHub.h"
#include "tavcore/network/NetworkHostNotices.h"
#include "tavcore/network/StageNetworkHandler.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/runtime/Controller.h"

namespace tav {

using ClockSyncMachineListFunction = std::function<void(const std::vector<ClockSync::SyncMachine>&)>;
using ClockSyncEnableFunction = std::function<void(bool enabled, uint16_t port)>;

class TavIPCHub final : public Controller, public IIPCHub {
 public:
  // Makes the stage network handler, which registers itself as tav::IRemoteStage.
  TavIPCHub();

  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override;
  bool IsRunning() const override { return false; }
  // The link callback is kept whether or not the hub runs: the first registration holds.
  TavResult RegisterLinkCallback(TavLinkFunction function) override;
  bool HasLinkCallback() override { return link_.load() != nullptr; }

  void SetHostNotices(NetworkHostNotices notices) { notices_ = std::move(notices); }
  const NetworkHostNotices& HostNotices() const { return notices_; }

  void SetClockSyncCallbacks(ClockSyncMachineListFunction machines, ClockSyncEnableFunction enable);
  std::pair<ClockSyncMachineListFunction, ClockSyncEnableFunction> ClockSyncCallbacks() const;

 private:
  NetworkHostNotices notices_;
  mutable std::mutex directorMutex_;
  ClockSyncMachineListFunction machines_;
  ClockSyncEnableFunction enable_;
  std::shared_ptr<StageNetworkHandler> stage_;
  std::atomic<TavLinkFunction> link_{nullptr};
};

}  // namespace tav
