#pragma once
// The network side of triggering: linked machines' triggers and clock sync. It holds nothing back
// on this machine: every operation offered is run here at once.
#include <cstdint>
#include <memory>

#include "tavcore/runtime/EventLoop.h"
#include "tavcore/runtime/INetworkTriggerController.h"

namespace tav {
class TriggerEngine;
}

namespace tav::triggering {

class NetworkTriggerController final : public INetworkTriggerController {
 public:
  void Initialize(TriggerEngine* engine, std::shared_ptr<event_loop::IEventLoop> loop);
  void Shutdown();
  void UpdateClockSync(uint64_t, double, int64_t) override {}
  bool IsInitialized() const { return engine_ != nullptr; }

 private:
  TriggerEngine* engine_ = nullptr;
  std::shared_ptr<event_loop::IEventLoop> loop_;
};

}  // namespace tav::triggering
