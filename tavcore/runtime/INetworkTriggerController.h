#pragma once
// The trigger controller's network side, as the engine, the hub and its listeners see it. It lives in
// the runtime because the network folder calls it while the triggering folder, which implements it,
// uses the network folder's remote stage face.
#include <cstdint>

namespace bh::data {
class Action;
class NetworkAPI_Action;
class NetworkIdentifier;
class TriggerOptions;
}  // namespace bh::data

namespace tav::triggering {

class INetworkTriggerController {
 public:
  virtual ~INetworkTriggerController() = default;
  // True when a two-step preroll went out: the operation then waits for LinkPrerollComplete.
  virtual bool ForwardAction(uint64_t handle, const bh::data::Action& action,
                             const bh::data::TriggerOptions& options) = 0;
  virtual void ForwardClear(int32_t layer, const bh::data::NetworkIdentifier& identifier) = 0;
  virtual void ForwardPresentationTrigger(const bh::data::TriggerOptions& options) = 0;
  virtual void OperationActivated(uint64_t handle, double renderTime) = 0;
  virtual void OperationCanceled(uint64_t handle) = 0;
  virtual void PrerollComplete(uint64_t handle) = 0;
  // False when the message was dealt with here; true leaves it to the dispatcher and the host.
  virtual bool LinkMessageReceived(const bh::data::NetworkAPI_Action& action) = 0;
  // Returns the previous value.
  virtual bool SetLinkEnabled(bool enabled) = 0;
  virtual void UpdateClockSync(uint64_t latency, double renderTime, int64_t clockOffset) = 0;
};

}  // namespace tav::triggering
