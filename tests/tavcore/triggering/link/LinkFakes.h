#pragma once
// The network trigger controller on fakes: a hub that keeps what the controller writes, an engine
// whose two faces record what they are asked as lines, a host that keeps the trigger data requests
// for the test to answer, and a real loop on a manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tavApi.pb.h"
#include "tavcore/network/IIPCHub.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/link/NetworkTriggerController.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav::test {

// Lines that threads add and a test waits for, bounded.
class Lines {
 public:
  void Add(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }
  // True once count lines are there; gives up after five seconds (a hang guard, not a timing).
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return lines_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

class RecordingLinkHub final : public IIPCHub {
 public:
  bool IsRunning() const override { return true; }
  TavResult RegisterLinkCallback(TavLinkFunction) override { return kOk; }
  bool HasLinkCallback() override { return false; }
  void SendCommand(int32_t listener, uint64_t client, const TavDataOut& data) override {
    const std::string bytes(static_cast<const char*>(data.data), data.size);
    {
      std::lock_guard lock(mutex_);
      raw_.push_back(bytes);
    }
    bh::data::TavApiOut envelope;
    const bool parsed = envelope.ParseFromString(bytes);
    sent.Add((listener == kNetworkApiListener && client == 0 && parsed && envelope.has_network_api())
                 ? envelope.network_api().action().ShortDebugString()
                 : "not a link message");
    if (onSend) onSend(envelope.network_api().action());
  }
  // Runs inside the send, as a member that answers at once would.
  std::function<void(const bh::data::NetworkAPI_Action&)> onSend;
  std::vector<std::string> Raw() {
    std::lock_guard lock(mutex_);
    return raw_;
  }
  Lines sent;

 private:
  std::mutex mutex_;
  std::vector<std::string> raw_;
};

// A showing resource whose builds the test sets.
class ShowingResource final : public TriggerableResource {
 public:
  ShowingResource(triggering::resources::ResourceKind kind, uint64_t handle, int32_t index, int32_t count)
      : TriggerableResource(kind, Record(handle)), index_(index), count_(count) {}
  bool BuildPosition(int32_t* index, int32_t* count) const override {
    *index = index_;
    *count = count_;
    return Kind() == triggering::resources::ResourceKind::Slide;
  }

 private:
  static ResourceHostRecord Record(uint64_t handle) {
    ResourceHostRecord record;
    record.resource.bytes[0] = static_cast<uint8_t>(handle);
    record.owner.triggerHandle = handle;
    return record;
  }
  int32_t index_;
  int32_t count_;
};

// Both engine faces; every call the controller makes becomes a line.
class LinkEngine final : public triggering::IInternalTriggering, public triggering::ITriggerEngine {
 public:
  uint64_t AcquireTriggerHandle() override { return nextHandle_.fetch_add(1); }
  Operations PrerollCue(const bh::data::Cue& cue, const bh::data::TriggerSource&, double,
                        const bh::data::TriggerOptions& options, OperationStateCallback callback,
                        std::shared_ptr<const bh::data::TriggerCue>, uint64_t handle,
                        uint64_t clientData) override {
    return Make("cue " + cue.name(), options, std::move(callback), handle, clientData);
  }
  Operations PrerollAction(const bh::data::Action& action, const bh::data::TriggerSource&, double,
                           const bh::data::TriggerOptions& options, OperationStateCallback callback,
                           uint64_t handle, uint64_t clientData) override {
    return Make("action " + action.ShortDebugString(), options, std::move(callback), handle, clientData);
  }
  Operations PrerollActions(const std::vector<bh::data::Action>&, const bh::data::TriggerSource&, double,
                            const bh::data::TriggerOptions&, OperationStateCallback, uint64_t,
                            uint64_t) override {
    return {};
  }
  void ActivateWithHandle(uint64_t handle, double time, bool force) override {
    calls.Add("activate " + std::to_string(handle) + " at " + Seconds(time) + (force ? " forced" : ""));
  }
  // Operations become ready as they start, unless the test holds them.
  void SubmitOperation(std::shared_ptr<TriggerOperation> operation) override {
    calls.Add("start " + std::to_string(operation->Handle()));
    if (!holdReady && operation->stateCallback)
      operation->stateCallback(operation->Handle(), kOperationReady);
  }
  void CancelOperation(uint64_t handle) override { calls.Add("cancel " + std::to_string(handle)); }
  void TriggerBuildIndex(uint64_t handle, const TavUUID& slide, int32_t build) override {
    calls.Add("build " + std::to_string(handle) + " slide " + std::to_string(slide.bytes[0]) + " to " +
              std::to_string(build));
  }
  void ReportMediaOnLayer(uint64_t, int32_t) override {}
  void LinkPrerollComplete(uint64_t handle, double time) override {
    calls.Add("release " + std::to_string(handle) + " at " + Seconds(time));
  }

  void ActivateResource(std::shared_ptr<TriggerableResource>) override {}
  void DeactivateResource(std::shared_ptr<TriggerableResource>) override {}
  void ClearSlot(int32_t layer, const TavUUID& key, bool cancelPending) override {
    calls.Add("clear slot " + std::to_string(layer) + " key " + std::to_string(key.bytes[0]) +
              (cancelPending ? " with pending" : ""));
  }
  double GetCurrentTime() const override { return 0; }
  int64_t GetSystemTime() const override { return 0; }
  bool GetLayerAutoAdvanceFlag(int32_t) const override { return false; }
  std::shared_ptr<TriggerableResource> FindResource(int32_t layer, const TavUUID& key,
                                                    const std::string*) override {
    if (!(key == uuid::Null())) return nullptr;
    for (auto& slot : slots)
      if (slot.layer == layer && slot.slot.key == uuid::Null()) return slot.slot.active;
    return nullptr;
  }
  bool HasNewStageMessage() const override { return false; }
  const bh::data::TriggerOptions* GetTriggerOptions(uint64_t handle) override {
    const auto found = options.find(handle);
    return found == options.end() ? nullptr : &found->second;
  }
  void ForEachLayerSlot(int32_t layer, const std::function<void(ResourceSlot&)>& visit) override {
    for (auto& slot : slots)
      if (slot.layer == layer) visit(slot.slot);
  }

  // A resource showing in a slot: key byte 0 is the slot's, the operation's options are given.
  void Show(int32_t layer, uint8_t key, std::shared_ptr<TriggerableResource> resource,
            const bh::data::TriggerOptions& triggerOptions) {
    ResourceSlot slot;
    slot.key.bytes[0] = key;
    options[resource->GetHostRecord()->owner.triggerHandle] = triggerOptions;
    slot.active = std::move(resource);
    slots.push_back({layer, std::move(slot)});
  }

  static std::string Seconds(double time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", time);
    return text;
  }

  struct LayerSlot {
    int32_t layer;
    ResourceSlot slot;
  };
  std::vector<LayerSlot> slots;
  std::map<uint64_t, bh::data::TriggerOptions> options;
  Lines calls;
  bool holdReady = false;

 private:
  Operations Make(const std::string& what, const bh::data::TriggerOptions& triggerOptions,
                  OperationStateCallback callback, uint64_t handle, uint64_t clientData) {
    if (handle == 0) handle = AcquireTriggerHandle();
    auto operation = std::make_shared<TriggerOperation>();
    operation->context.triggerHandle = handle;
    operation->stateCallback = std::move(callback);
    calls.Add("preroll " + std::to_string(handle) + " " + what +
              (triggerOptions.has_network_identifier()
                   ? " id " + triggerOptions.network_identifier().ShortDebugString()
                   : "") +
              (clientData ? " data " + std::to_string(clientData) : ""));
    return {operation};
  }
  std::atomic<uint64_t> nextHandle_{500};
};

// The host keeps each trigger data request; the test answers it.
class LinkHost final : public triggering::ITriggerHost {
 public:
  // A host that took a request answers it: what the test left open fails.
  ~LinkHost() override {
    while (!pending.empty()) Answer(nullptr);
  }
  void OperationStateChanged(const ClientContext&, int32_t) override {}
  void ResourceStateChanged(const ResourceHostRecord&, int32_t, const ResourceUpdate*) override {}
  void TransportStatusChanged(const ResourceHostRecord&, const void*) override {}
  bool AsyncTriggerTransfer(const ClientContext&, void* record) override {
    const auto* request = static_cast<const triggering::TriggerDataTransfer*>(record);
    bh::data::NetworkIdentifier identifier;
    identifier.ParseFromArray(request->bytes, request->length);
    std::lock_guard lock(mutex);
    pending.push_back({request->completion, request->user});
    requests.Add("request " + std::to_string(request->type) + " for " + std::to_string(request->handle) +
                 " " + identifier.ShortDebugString());
    return true;
  }
  // Answers the oldest request with the item (status 0) or with failure.
  void Answer(const bh::data::NetworkTriggerDataItem* item, uint64_t user = 0) {
    Pending first;
    {
      std::lock_guard lock(mutex);
      ASSERT_FALSE(pending.empty());
      first = pending.front();
      pending.erase(pending.begin());
    }
    const std::string bytes = item ? item->SerializeAsString() : std::string();
    triggering::TriggerDataReply reply;
    reply.status = item ? 0 : 1;
    reply.bytes = bytes.data();
    reply.length = static_cast<uint32_t>(bytes.size());
    reply.user = user;
    first.completion(&reply, first.user);
  }

  struct Pending {
    void (*completion)(const triggering::TriggerDataReply*, void*) = nullptr;
    void* user = nullptr;
  };
  std::mutex mutex;
  std::vector<Pending> pending;
  Lines requests;
};

// The controller on the fakes, its loop running on a manual clock, the hub registered.
struct LinkBench {
  LinkBench() {
    loop->Start(1);
    InterfaceRegistry::Current().Set<IIPCHub>(std::shared_ptr<IIPCHub>(hub));
    loop->WaitEvent([this] { controller->Initialize(engine.get(), engine.get(), loop, host); });
  }
  ~LinkBench() {
    loop->WaitEvent([this] { controller->Shutdown(); });
    loop->Stop();
  }
  // Everything posted so far has run on the loop.
  void Settle() {
    loop->WaitEvent([] {});
  }

  std::shared_ptr<ManualLoopClock> clock = std::make_shared<ManualLoopClock>();
  std::shared_ptr<event_loop::EventLoop> loop = std::make_shared<event_loop::EventLoop>(clock);
  std::shared_ptr<RecordingLinkHub> hub = std::make_shared<RecordingLinkHub>();
  std::shared_ptr<LinkEngine> engine = std::make_shared<LinkEngine>();
  std::shared_ptr<LinkHost> host = std::make_shared<LinkHost>();
  std::shared_ptr<triggering::NetworkTriggerController> controller =
      std::make_shared<triggering::NetworkTriggerController>();
};

}  // namespace tav::test
