#pragma once
// Keeps the machines of a link group in step. What the host prerolls here goes out as link messages
// through the hub (two steps for content that prerolls: preroll, the members' answer, activation at
// an agreed render time; one step for the rest); what the members send is executed here.
// Messages are built under the controller's mutex and written after it is released, so a hub thread
// that waits for the mutex can never hold up a write that waits for that hub thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tavcore/runtime/EventLoop.h"
#include "tavcore/runtime/INetworkTriggerController.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/link/NetworkIdentifiers.h"

namespace tav {
class IIPCHub;
struct TriggerOperation;
}

namespace tav::triggering {

class IInternalTriggering;
class ITriggerEngine;
class ITriggerHost;

class NetworkTriggerController final : public INetworkTriggerController,
                                       public std::enable_shared_from_this<NetworkTriggerController> {
 public:
  // How long a local preroll waits for the members' answer.
  static constexpr int64_t kLinkWait = 1'000'000'000;  // ns of the loop clock

  NetworkTriggerController();
  ~NetworkTriggerController() override;

  // On the loop thread, before anything else.
  void Initialize(IInternalTriggering* engine, ITriggerEngine* engineFace,
                  std::shared_ptr<event_loop::IEventLoop> loop, std::shared_ptr<ITriggerHost> host);
  void Shutdown();

  bool ForwardAction(uint64_t handle, const bh::data::Action& action,
                     const bh::data::TriggerOptions& options) override;
  void ForwardClear(int32_t layer, const bh::data::NetworkIdentifier& identifier) override;
  void ForwardPresentationTrigger(const bh::data::TriggerOptions& options) override;
  void OperationActivated(uint64_t handle, double renderTime) override;
  void OperationCanceled(uint64_t handle) override;
  void PrerollComplete(uint64_t handle) override;
  bool LinkMessageReceived(const bh::data::NetworkAPI_Action& action) override;
  bool SetLinkEnabled(bool enabled) override;
  void UpdateClockSync(uint64_t latency, double renderTime, int64_t clockOffset) override;

 private:
  struct Data;
  using Operations = std::vector<std::shared_ptr<TriggerOperation>>;
  using Filler = std::function<void(bh::data::NetworkTriggerDataItem&, const bh::data::NetworkIdentifier&)>;
  using LocalFiller =
      std::function<bool(bh::data::NetworkTriggerDataItem&, const bh::data::NetworkIdentifier&)>;
  using Outgoing = std::vector<bh::data::NetworkAPI>;

  void Send(Outgoing messages) const;
  void SendOne(IIPCHub& hub, const bh::data::NetworkAPI& message) const;
  void SendPrerollComplete(uint64_t id, bool success) const;
  void AddPrerollComplete(Outgoing& out, uint64_t id, bool success) const;
  void ReceivePrerollComplete(uint64_t id, bool failed, uint64_t latency);
  // Under the mutex: the answer for a remote id once none of its operations is still open.
  void AnswerWhenSettled(Outgoing& out, uint64_t remoteId) const;

  bool ReceiveTwoStep(const bh::data::NetworkAPI_Action_API_TwoStepTrigger& trigger);
  void ReceiveClear(const bh::data::NetworkAPI_Action_API_Clear& clear);
  void ReceiveTimer(const bh::data::NetworkAPI_Action_API_Timer& timer);
  void RequestAndTrigger(const std::optional<bh::data::NetworkIdentifier>& identifier,
                         TavTriggerDataRequestType type, Filler filler);
  void RequestAndPreroll(const std::optional<bh::data::NetworkIdentifier>& identifier,
                         TavTriggerDataRequestType type, uint64_t id, Filler filler);
  void BuildAndTrigger(const bh::data::NetworkIdentifier& identifier, TavTriggerDataRequestType type,
                       const LocalFiller& filler);
  void BuildAndPreroll(const bh::data::NetworkIdentifier& identifier, TavTriggerDataRequestType type,
                       uint64_t id, const LocalFiller& filler);
  void RegisterRemoteOperations(uint64_t id, const Operations& operations);
  void ActivateRemoteOperations(uint64_t id, uint64_t renderTime);
  // Under the mutex: a link trigger that goes on air here before its members prerolled it.
  void NoteActivatedAhead(uint64_t id);
  // Advances a showing presentation that the path names, else runs `otherwise`; on the loop.
  void AdvanceOrElse(const bh::data::NetworkIdentifier& path, bh::data::TriggerSource::LocationCase kind,
                     std::function<void()> advanced, std::function<void()> otherwise);
  // On the loop thread.
  bool AdvanceActivePresentation(const bh::data::NetworkIdentifier& path,
                                 bh::data::TriggerSource::LocationCase kind);

  void InternalPreroll(uint64_t handle, bh::data::NetworkTriggerDataItem item,
                       std::optional<bh::data::NetworkIdentifier> identifier, bool activateWhenReady,
                       uint64_t clientData, std::function<void(const Operations&)> onPrerolled);
  void InternalActivate(uint64_t handle, double seconds);
  void ClearSlot(int32_t layer, const bh::data::NetworkIdentifier& identifier);

  std::unique_ptr<Data> data_;
};

}  // namespace tav::triggering
