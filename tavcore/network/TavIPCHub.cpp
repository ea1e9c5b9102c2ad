#include "tavcore/network/TavIPCHub.h"

#include "tavcore/runtime/InterfaceRegistry.h"

namespace tav {

TavIPCHub::TavIPCHub() : Controller(ControllerRole::Hub, "IPC HUB"), stage_(std::make_shared<StageNetworkHandler>()) {
  InterfaceRegistry::Global().Set<IRemoteStage>(stage_);
}

TavResult TavIPCHub::OnStartup(const TavCoreInstanceCreateInfo*, const char*) { return 1; }

TavResult TavIPCHub::RegisterLinkCallback(TavLinkFunction function) {
  TavLinkFunction expected = nullptr;
  return link_.compare_exchange_strong(expected, function) ? kOk : kAlreadyRegistered;
}

void TavIPCHub::SetClockSyncCallbacks(ClockSyncMachineListFunction machines, ClockSyncEnableFunction enable) {
  std::lock_guard lock(directorMutex_);
  machines_ = std::move(machines);
  enable_ = std::move(enable);
}

std::pair<ClockSyncMachineListFunction, ClockSyncEnableFunction> TavIPCHub::ClockSyncCallbacks() const {
  std::lock_guard lock(directorMutex_);
  return {machines_, enable_};
}

}  // namespace tav
