#include "tavcore/host/TriggerHostForwarder.h"

#include "action.pb.h"
#include "tavcore/host/HostCallbacks.h"

namespace tav::host {
namespace {

// The host reads the records through the pointers during the call only; it never writes them.
class Forwarder final : public triggering::ITriggerHost {
 public:
  void OperationStateChanged(const ClientContext& context, int32_t state) override {
    InvokeOperationStateChangedCallback(const_cast<ClientContext*>(&context), state);
  }
  void ResourceStateChanged(const ResourceHostRecord& record, int32_t state, const ResourceUpdate* update) override {
    InvokeResourceStateChangedCallback(const_cast<ResourceHostRecord*>(&record), state,
                                       const_cast<ResourceUpdate*>(update));
  }
  void TransportStatusChanged(const ResourceHostRecord& record, const void* status) override {
    InvokeTransportStatusChangedCallback(const_cast<void*>(status), &record.resource);
  }
  void TriggerTransfer(const ClientContext& context, void* record) override {
    InvokeTriggerTransferCallback(const_cast<ClientContext*>(&context), record);
  }
  bool AsyncTriggerTransfer(const ClientContext& context, void* record) override {
    const bool taken = RecordSlot().asyncTriggerTransfer != nullptr;
    InvokeAsyncTriggerTransferCallback(const_cast<ClientContext*>(&context), record);
    return taken;
  }
  void CommunicationAction(const bh::data::Action_CommunicationType& command) override {
    InvokeCommunicationCallback(command);
  }
  void AudioInputAction(const bh::data::Action_AudioInputType& input) override { InvokeAudioInputActionCallback(input); }
};

}  // namespace

std::shared_ptr<triggering::ITriggerHost> MakeTriggerHostForwarder() { return std::make_shared<Forwarder>(); }

}  // namespace tav::host
