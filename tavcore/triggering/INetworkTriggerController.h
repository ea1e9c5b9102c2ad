#pragma once
// The trigger controller's network side, as the hub's clock-sync tick sees it.
#include <cstdint>

namespace tav::triggering {

class INetworkTriggerController {
 public:
  virtual ~INetworkTriggerController() = default;
  virtual void UpdateClockSync(uint64_t value, double renderTime, int64_t remoteOffset) = 0;
};

}  // namespace tav::triggering
