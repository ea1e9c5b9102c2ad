#pragma once
// What the trigger engine tells the host. The host layer forwards to the host's callbacks; tests
// record. All state calls are made synchronously on the trigger loop thread.
#include <cstdint>
#include <memory>

#include "tavcore/triggering/engine/TriggerTypes.h"

namespace bh::data {
class Action_AudioInputType;
class Action_CommunicationType;
}  // namespace bh::data

namespace tav::triggering {

class ITriggerHost {
 public:
  virtual ~ITriggerHost() = default;
  virtual void OperationStateChanged(const tav::ClientContext& context, int32_t state) = 0;
  virtual void ResourceStateChanged(const ResourceHostRecord& record, int32_t state, const ResourceUpdate* update) = 0;
  virtual void TransportStatusChanged(const ResourceHostRecord& record, const void* status) = 0;
  // A numbered request record; the host fills its reply fields before it returns. Any thread.
  virtual void TriggerTransfer(const tav::ClientContext& /*context*/, void* /*record*/) {}
  // A request the host answers later through the record's completion; false when no host takes it.
  virtual bool AsyncTriggerTransfer(const tav::ClientContext& /*context*/, void* /*record*/) { return false; }
  // Actions the host carries out itself.
  virtual void CommunicationAction(const bh::data::Action_CommunicationType& /*command*/) {}
  virtual void AudioInputAction(const bh::data::Action_AudioInputType& /*input*/) {}
};

// Tells nobody: an engine made without a host.
std::shared_ptr<ITriggerHost> SilentTriggerHost();

}  // namespace tav::triggering
