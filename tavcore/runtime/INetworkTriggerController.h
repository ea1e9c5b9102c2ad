#pragma once
// The trigger controller's network side, as the hub and its listeners see it. It lives in the runtime
// because the network folder calls it while the triggering folder, which implements it, uses the
// network folder's remote stage face.
#include <cstdint>

namespace tav::triggering {

class INetworkTriggerController {
 public:
  virtual ~INetworkTriggerController() = default;
  virtual void UpdateClockSync(uint64_t value, double renderTime, int64_t remoteOffset) = 0;
};

}  // namespace tav::triggering
