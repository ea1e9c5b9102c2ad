#include "tavcore/triggering/TriggerController.h"

#include "tavcore/runtime/InterfaceRegistry.h"

namespace tav {

TriggerController::TriggerController()
    : Controller(ControllerRole::Trigger, "Trigger"), network_(std::make_shared<NetworkTriggerController>()) {
  InterfaceRegistry::Global().Set<triggering::INetworkTriggerController>(network_);
}

// No trigger engine yet: "did not start".
TavResult TriggerController::OnStartup(const TavCoreInstanceCreateInfo*, const char*) { return 1; }

TavResult TriggerController::OnShutdown() { return 0; }

}  // namespace tav
