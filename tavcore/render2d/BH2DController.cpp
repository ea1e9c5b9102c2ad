#include "tavcore/render2d/BH2DController.h"

#include "tavcore/runtime/InterfaceRegistry.h"

namespace rendering {

BH2DController::BH2DController(const bh2d::CreateInfo& info)
    : Controller(tav::ControllerRole::BH2D, "BH2D Library"), info_(info) {}

BH2DController::~BH2DController() { OnShutdown(); }

TavResult BH2DController::OnStartup(const TavCoreInstanceCreateInfo*, const char*) {
  library_.exchange(bh2d::Create(info_));
  return library_.load() != nullptr ? 0 : tav::kControllerFailed;
}

TavResult BH2DController::OnShutdown() {
  if (bh2d::IBH2D* library = library_.exchange(nullptr)) retired_.reset(library);
  return 0;
}

bh2d::IBH2D* GetBH2D() {
  auto controller = tav::InterfaceRegistry::Current().Get<BH2DController>();
  return controller ? controller->Library() : nullptr;
}

}  // namespace rendering
