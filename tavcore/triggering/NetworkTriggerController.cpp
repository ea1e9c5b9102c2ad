#include "tavcore/triggering/NetworkTriggerController.h"

namespace tav::triggering {

void NetworkTriggerController::Initialize(TriggerEngine* engine, std::shared_ptr<event_loop::IEventLoop> loop) {
  engine_ = engine;
  loop_ = std::move(loop);
}

void NetworkTriggerController::Shutdown() {
  engine_ = nullptr;
  loop_.reset();
}

}  // namespace tav::triggering
