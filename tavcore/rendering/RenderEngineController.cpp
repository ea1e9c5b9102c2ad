#include "tavcore/rendering/RenderEngineController.h"

namespace rendering {

RenderEngineController::RenderEngineController() : Controller(tav::ControllerRole::RenderEngine, "Render Engine") {}

// No engine is made here yet: "did not start", creation carries on.
TavResult RenderEngineController::OnStartup(const TavCoreInstanceCreateInfo*, const char*) { return 1; }

TavResult RenderEngineController::OnShutdown() { return 0; }

void RenderEngineController::SetClockSyncMachineList(const std::vector<ClockSync::SyncMachine>&) {}

void RenderEngineController::StartNetworkClockSync(uint16_t, std::function<void(uint64_t)>) {}

void RenderEngineController::StopNetworkClockSync() {}

}  // namespace rendering
