// The link between engines. A two-step preroll order from one network trigger controller to its
// release, through a second controller that asks its host, prerolls and answers; every message
// crosses the hub twice each way, as the helpers relay it. Beside it, two bare round trips of the
// hub (four crossings) with a message of the same size, and the path's two stages without the hub
// (the receiver's order to answer, the sender's answer to release). And LinkMessageReceived per
// received message beside parsing the envelope it came in.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include "hub/BHIPCCore.h"
#include "tavApi.pb.h"
#include "tavcore/network/IIPCHub.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/triggering/engine/ActionHandler.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/link/NetworkTriggerController.h"
#include "tavcore/triggering/engine/TriggerHost.h"
#include "tavcore/triggering/engine/TriggerOperation.h"

namespace {

using namespace tav;

void Quiet(void*, status_t) {}

// Sleeps on the counter (a futex) rather than spinning: a spinning waiter takes a core from the
// threads it waits for on a loaded machine. Every increment notifies.
void Await(const std::atomic<uint64_t>& counter, uint64_t value) {
  for (uint64_t seen = counter.load(std::memory_order_acquire); seen < value;
       seen = counter.load(std::memory_order_acquire))
    counter.wait(seen, std::memory_order_acquire);
}

void Count(std::atomic<uint64_t>& counter) {
  counter.fetch_add(1, std::memory_order_release);
  counter.notify_all();
}

// One hub for the run, in a folder of its own: the members' side and the helpers' side.
struct LinkHub {
  LinkHub() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tav-bench-link-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    setenv("TAV_HUB_DIR", folder.c_str(), 1);
    members = connect_to_hub(nullptr, 0, &Quiet);
    helpers = connect_to_hub(nullptr, 1, &Quiet);
  }
  ~LinkHub() {
    disconnect_from_hub(helpers);
    disconnect_from_hub(members);
    std::filesystem::remove_all(folder);
  }
  std::string folder;
  void* members = nullptr;
  void* helpers = nullptr;
};

LinkHub& Hub() {
  static LinkHub hub;
  return hub;
}

// Channels: a member writes its order on 20 (or its answer on 22), the helper relays it on 21 (23).
constexpr int32_t kOrderOut = 20, kOrderIn = 21, kAnswerOut = 22, kAnswerIn = 23;

void Relay(void*, endpoint_id_t channel, uint64_t, const char* data, uint64_t length, void* connection) {
  write_data(connection, channel + 1, 0, data, static_cast<int32_t>(length));
}

// An engine whose operations are ready as they start; the sender counts its releases.
class BenchEngine final : public triggering::IInternalTriggering {
 public:
  uint64_t AcquireTriggerHandle() override { return next_.fetch_add(1); }
  Operations PrerollCue(const bh::data::Cue&, const bh::data::TriggerSource&, double,
                        const bh::data::TriggerOptions&, OperationStateCallback,
                        std::shared_ptr<const bh::data::TriggerCue>, uint64_t handle, uint64_t) override {
    return Make(handle);
  }
  Operations PrerollAction(const bh::data::Action&, const bh::data::TriggerSource&, double,
                           const bh::data::TriggerOptions&, OperationStateCallback, uint64_t handle,
                           uint64_t) override {
    return Make(handle);
  }
  Operations PrerollActions(const std::vector<bh::data::Action>&, const bh::data::TriggerSource&, double,
                            const bh::data::TriggerOptions&, OperationStateCallback, uint64_t,
                            uint64_t) override {
    return {};
  }
  void ActivateWithHandle(uint64_t, double, bool) override { Count(activated); }
  void SubmitOperation(std::shared_ptr<TriggerOperation> operation) override {
    if (auto link = controller.lock()) link->PrerollComplete(operation->Handle());
  }
  void CancelOperation(uint64_t) override {}
  void TriggerBuildIndex(uint64_t, const TavUUID&, int32_t) override {}
  void ReportMediaOnLayer(uint64_t, int32_t) override {}
  void LinkPrerollComplete(uint64_t, double) override { Count(released); }

  std::weak_ptr<triggering::NetworkTriggerController> controller;
  std::atomic<uint64_t> released{0};
  std::atomic<uint64_t> activated{0};

 private:
  Operations Make(uint64_t handle) {
    auto operation = std::make_shared<TriggerOperation>();
    operation->context.triggerHandle = handle ? handle : AcquireTriggerHandle();
    return {operation};
  }
  std::atomic<uint64_t> next_{1};
};

// The receiver's host answers a trigger data request at once with a slide.
class AnsweringHost final : public triggering::ITriggerHost {
 public:
  AnsweringHost() {
    bh::data::NetworkTriggerDataItem item;
    item.mutable_action()->set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
    bytes_ = item.SerializeAsString();
  }
  void OperationStateChanged(const ClientContext&, int32_t) override {}
  void ResourceStateChanged(const ResourceHostRecord&, int32_t, const ResourceUpdate*) override {}
  void TransportStatusChanged(const ResourceHostRecord&, const void*) override {}
  bool AsyncTriggerTransfer(const ClientContext&, void* record) override {
    const auto* request = static_cast<const triggering::TriggerDataTransfer*>(record);
    triggering::TriggerDataReply reply;
    reply.bytes = bytes_.data();
    reply.length = static_cast<uint32_t>(bytes_.size());
    request->completion(&reply, request->user);
    return true;
  }

 private:
  std::string bytes_;
};

// The length-delimited field `number` of the message in `bytes`, read off the wire.
std::optional<std::string_view> WireField(std::string_view bytes, int number) {
  using google::protobuf::internal::WireFormatLite;
  google::protobuf::io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                                               static_cast<int>(bytes.size()));
  for (uint32_t tag = input.ReadTag(); tag != 0; tag = input.ReadTag()) {
    if (WireFormatLite::GetTagFieldNumber(tag) == number &&
        WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      uint32_t length = 0;
      if (!input.ReadVarint32(&length) || length > bytes.size() - static_cast<size_t>(input.CurrentPosition()))
        return std::nullopt;
      return bytes.substr(static_cast<size_t>(input.CurrentPosition()), length);
    }
    if (!WireFormatLite::SkipField(&input, tag)) return std::nullopt;
  }
  return std::nullopt;
}

// Whether a member's envelope (a TavApiIn) carries a link answer: the bench's routing, read off the wire.
bool IsAnswer(std::string_view envelope) {
  const auto api = WireField(envelope, bh::data::TavApiIn::kNetworkApiFieldNumber);
  const auto action = api ? WireField(*api, bh::data::NetworkAPI::kActionFieldNumber) : std::nullopt;
  return action && WireField(*action, bh::data::NetworkAPI_Action::kPrerollCompleteFieldNumber);
}

// The core's side of the hub as the benchmarks need it. The engine writes the envelope and reads it no
// further (its listener looks into sent envelopes for a `handler_out` only); the stand-ins pass a
// `network_api` on as its bytes, which reach the other core as the same field of a TavApiIn. So here
// the envelope's tag is rewritten (TavApiOut's field 3 to TavApiIn's field 2) and nothing is parsed.
class BenchHub : public IIPCHub {
 public:
  bool IsRunning() const override { return true; }
  TavResult RegisterLinkCallback(TavLinkFunction) override { return kOk; }
  bool HasLinkCallback() override { return false; }
  void SendCommand(int32_t, uint64_t, const TavDataOut& data) override {
    std::string in(static_cast<const char*>(data.data), data.size);
    static_assert(bh::data::TavApiOut::kNetworkApiFieldNumber == 3 && bh::data::TavApiIn::kNetworkApiFieldNumber == 2);
    if (in.empty() || in[0] != '\x1A') return;
    in[0] = '\x12';
    Sent(in);
  }
  virtual void Sent(const std::string& in) = 0;
};

// Orders go out on 20, answers on 22, each as the envelope a member reads.
class MemberHub final : public BenchHub {
 public:
  void Sent(const std::string& in) override {
    write_data(Hub().members, IsAnswer(in) ? kAnswerOut : kOrderOut, 0, in.data(), static_cast<int32_t>(in.size()));
  }
};

// The members of the current run; a channel keeps the callback of its first registration.
std::atomic<triggering::NetworkTriggerController*> g_sender{nullptr};
std::atomic<triggering::NetworkTriggerController*> g_receiver{nullptr};

// What a member's listener does with a link envelope.
void Deliver(void*, endpoint_id_t, uint64_t, const char* data, uint64_t length, void* context) {
  bh::data::TavApiIn in;
  auto* member = static_cast<std::atomic<triggering::NetworkTriggerController*>*>(context)->load();
  if (member && in.ParseFromArray(data, static_cast<int>(length)))
    member->LinkMessageReceived(in.network_api().action());
}

struct Member {
  explicit Member(std::shared_ptr<triggering::ITriggerHost> host) {
    engine->controller = controller;
    loop->Start(1);
    loop->WaitEvent([&] { controller->Initialize(engine.get(), nullptr, loop, host); });
    controller->SetLinkEnabled(true);
  }
  ~Member() {
    loop->WaitEvent([&] { controller->Shutdown(); });
    loop->Stop();
  }
  std::shared_ptr<BenchEngine> engine = std::make_shared<BenchEngine>();
  std::shared_ptr<event_loop::EventLoop> loop = std::make_shared<event_loop::EventLoop>();
  std::shared_ptr<triggering::NetworkTriggerController> controller =
      std::make_shared<triggering::NetworkTriggerController>();
};

void LinkPrerollToRelease(benchmark::State& state) {
  LinkHub& hub = Hub();
  auto memberHub = std::make_shared<MemberHub>();
  InterfaceRegistry::Current().Set<IIPCHub>(std::shared_ptr<IIPCHub>(memberHub));
  Member sender(std::make_shared<AnsweringHost>());
  Member receiver(std::make_shared<AnsweringHost>());
  register_endpoint(hub.helpers, kOrderOut, &Relay, hub.helpers);
  register_endpoint(hub.helpers, kAnswerOut, &Relay, hub.helpers);
  g_sender = sender.controller.get();
  g_receiver = receiver.controller.get();
  register_endpoint(hub.members, kOrderIn, &Deliver, &g_receiver);
  register_endpoint(hub.members, kAnswerIn, &Deliver, &g_sender);
  bh::data::Action slide;
  slide.set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
  bh::data::TriggerOptions options;
  options.mutable_trigger_source()->mutable_playlist_location();
  options.mutable_network_identifier()->add_identifiers()->set_index(0);
  options.mutable_network_identifier()->add_identifiers()->set_index(3);
  uint64_t handle = 0;
  for (auto _ : state) {
    ++handle;
    sender.controller->ForwardAction(handle, slide, options);
    // The engine reports its own preroll on its loop while the order travels; nobody waits for it.
    sender.loop->Post([&sender, handle] { sender.controller->PrerollComplete(handle); });
    Await(sender.engine->released, handle);
    state.PauseTiming();
    // The activation empties both sides' tables before the next order.
    sender.controller->OperationActivated(handle, 1.0);
    Await(receiver.engine->activated, handle);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
  g_sender = nullptr;
  g_receiver = nullptr;
}

// The stages of that path without the hub: the receiver from the order to its answer, and the sender
// from the answer to its release.
class CountingHub final : public BenchHub {
 public:
  void Sent(const std::string& in) override {
    if (IsAnswer(in)) Count(answers);
  }
  std::atomic<uint64_t> answers{0};
};

bh::data::NetworkAPI_Action TwoStep(uint64_t id, bool activate) {
  bh::data::NetworkAPI_Action action;
  auto& trigger = *action.mutable_two_step_trigger();
  trigger.set_id(id);
  if (activate) trigger.set_operation(bh::data::NetworkAPI_Action_API_TwoStepTrigger::OPERATION_ACTIVATE);
  auto& path = *trigger.mutable_presentation()->mutable_playlist_index_path();
  path.add_index_path_components()->set_index(0);
  path.add_index_path_components()->set_index(3);
  return action;
}

void ReceiverOrderToAnswer(benchmark::State& state) {
  auto hub = std::make_shared<CountingHub>();
  InterfaceRegistry::Current().Set<IIPCHub>(std::shared_ptr<IIPCHub>(hub));
  Member receiver(std::make_shared<AnsweringHost>());
  uint64_t id = 0;
  for (auto _ : state) {
    receiver.controller->LinkMessageReceived(TwoStep(++id, false));
    Await(hub->answers, id);
    state.PauseTiming();
    receiver.controller->LinkMessageReceived(TwoStep(id, true));
    Await(receiver.engine->activated, id);
    state.ResumeTiming();
  }
}

void SenderAnswerToRelease(benchmark::State& state) {
  auto hub = std::make_shared<CountingHub>();
  InterfaceRegistry::Current().Set<IIPCHub>(std::shared_ptr<IIPCHub>(hub));
  Member sender(std::make_shared<AnsweringHost>());
  bh::data::Action slide;
  slide.set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
  bh::data::TriggerOptions options;
  options.mutable_trigger_source()->mutable_playlist_location();
  options.mutable_network_identifier()->add_identifiers()->set_index(0);
  uint64_t handle = 0;
  bh::data::NetworkAPI_Action answer;
  for (auto _ : state) {
    state.PauseTiming();
    sender.controller->ForwardAction(++handle, slide, options);
    sender.loop->WaitEvent([&] { sender.controller->PrerollComplete(handle); });
    answer.mutable_preroll_complete()->set_id(handle);
    state.ResumeTiming();
    sender.controller->LinkMessageReceived(answer);
    Await(sender.engine->released, handle);
    state.PauseTiming();
    sender.controller->OperationActivated(handle, 1.0);
    state.ResumeTiming();
  }
}

// Four crossings, as above, of a message of the order's size, with nothing done at either end.
std::atomic<uint64_t> g_pongs{0};

void Bounce(void*, endpoint_id_t channel, uint64_t, const char* data, uint64_t length, void* connection) {
  if (channel == 33) {
    Count(g_pongs);
    return;
  }
  write_data(connection, channel + 1, 0, data, static_cast<int32_t>(length));
}

void BareHubRoundTrips(benchmark::State& state) {
  LinkHub& hub = Hub();
  register_endpoint(hub.helpers, 30, &Bounce, hub.helpers);
  register_endpoint(hub.members, 31, &Bounce, hub.members);
  register_endpoint(hub.helpers, 32, &Bounce, hub.helpers);
  register_endpoint(hub.members, 33, &Bounce, hub.members);
  const std::string message(40, 'm');
  // The count goes on across the runs the library makes: starting each run from 0 let the first
  // runs' pongs stand in for this run's, so that many pings were in flight at once and the run
  // timed the hub's throughput, not a round trip.
  uint64_t sent = g_pongs.load(std::memory_order_acquire);
  for (auto _ : state) {
    write_data(hub.members, 30, 0, message.data(), static_cast<int32_t>(message.size()));
    Await(g_pongs, ++sent);
  }
  state.SetItemsProcessed(state.iterations());
}

// Received messages that ask the loop nothing: an unknown answer, an unknown activation, a declined trigger.
const char* const kReceived[] = {"preroll_complete", "activation", "declined"};

bh::data::TavApiIn ReceivedEnvelope(int64_t which) {
  bh::data::TavApiIn in;
  auto& action = *in.mutable_network_api()->mutable_action();
  if (which == 0) action.mutable_preroll_complete()->set_id(99);
  if (which == 1) {
    action.mutable_two_step_trigger()->set_id(98);
    action.mutable_two_step_trigger()->set_operation(
        bh::data::NetworkAPI_Action_API_TwoStepTrigger::OPERATION_ACTIVATE);
    action.mutable_two_step_trigger()->set_render_time(5'000'000'000);
  }
  if (which == 2) action.mutable_trigger();
  return in;
}

void LinkMessageReceived(benchmark::State& state) {
  Member member(std::make_shared<AnsweringHost>());
  const bh::data::TavApiIn in = ReceivedEnvelope(state.range(0));
  const auto& action = in.network_api().action();
  for (auto _ : state) benchmark::DoNotOptimize(member.controller->LinkMessageReceived(action));
  state.SetLabel(kReceived[state.range(0)]);
}

void ParseLinkEnvelope(benchmark::State& state) {
  const std::string bytes = ReceivedEnvelope(state.range(0)).SerializeAsString();
  for (auto _ : state) {
    bh::data::TavApiIn in;
    benchmark::DoNotOptimize(in.ParseFromString(bytes));
  }
  state.SetLabel(kReceived[state.range(0)]);
}

// What one crossing to the trigger loop and back costs: the receiver crosses once (the showing
// presentation, then its preroll, in one job); the sender's release is one crossing more.
void LoopRoundTrip(benchmark::State& state) {
  auto loop = std::make_shared<event_loop::EventLoop>();
  loop->Start(1);
  for (auto _ : state) loop->WaitEvent([] {});
  loop->Stop();
}

}  // namespace

BENCHMARK(LinkPrerollToRelease)->UseRealTime();
BENCHMARK(BareHubRoundTrips)->UseRealTime();
BENCHMARK(ReceiverOrderToAnswer)->UseRealTime();
BENCHMARK(SenderAnswerToRelease)->UseRealTime();
BENCHMARK(LinkMessageReceived)->DenseRange(0, 2);
BENCHMARK(ParseLinkEnvelope)->DenseRange(0, 2);
BENCHMARK(LoopRoundTrip)->UseRealTime();
