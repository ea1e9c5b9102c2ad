#include "tavcore/triggering/TestPatternController.h"

namespace tav {

TestPatternController::TestPatternController(ClientChannelHandle channel)
    : Controller(ControllerRole::TestPattern, "Test Pattern Controller"), channel_(channel) {}

TavResult TestPatternController::OnStartup(const TavCoreInstanceCreateInfo*, const char*) { return 1; }

}  // namespace tav
