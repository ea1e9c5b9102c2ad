// (a) A network API request answered in the core, from the helper's side of the hub to the answer on
// channel 10 (the masks 0, a playlist of 500 items 1, the active presentation 2), beside the bare round
// trip of a request the host answers by echoing it (3). The playlist is unchanged between requests, so it is
// answered from the bytes kept for its version. (b) One change of the state behind a stream that 100 clients
// asked for, beside one client: one monitor, one push per change either way.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "hub/BHIPCCore.h"
#include "playlist.pb.h"
#include "tavApi.pb.h"
#include "tavApiV1.pb.h"
#include "tavCore.pb.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavMask.pb.h"
#include "tavcore/network/EndpointHandlers.h"
#include "tavcore/network/IIPCHub.h"
#include "tavcore/network/NetworkApiMonitors.h"
#include "tavcore/netapi/Handlers.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/RuntimeStateStore.h"

namespace {

struct ApiHubFolder {
  std::string path;
  ApiHubFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tav-bench-api-XXXXXX").string();
    path = mkdtemp(pattern.data());
    setenv("TAV_HUB_DIR", path.c_str(), 1);
  }
  ~ApiHubFolder() { std::filesystem::remove_all(path); }
};

std::atomic<uint64_t> g_apiAnswers{0};
void CountApiAnswer(void*, int32_t, uint64_t, const char*, uint64_t, void*) { g_apiAnswers.fetch_add(1); }

void AwaitApiAnswers(uint64_t total) {
  while (g_apiAnswers.load() < total) std::this_thread::yield();
}

void FillStores() {
  auto& documents = DocumentStateStore::Instance();
  std::vector<bh::data::TavMask> masks(20);
  for (size_t i = 0; i < masks.size(); ++i) {
    masks[i].set_name("Mask " + std::to_string(i));
    masks[i].mutable_base_slide()->mutable_uuid()->set_string("aaaaaaaa-0000-0000-0000-0000000000" +
                                                                std::to_string(10 + i));
  }
  documents.masks.Set(masks);
  bh::data::Playlist root;
  auto* list = root.mutable_playlists()->add_playlists();
  list->set_name("Long");
  list->mutable_uuid()->set_string("bbbbbbbb-0000-0000-0000-00000000000b");
  for (int i = 0; i < 500; ++i) {
    auto* item = list->mutable_items()->add_items();
    item->set_name("Item " + std::to_string(i));
    item->mutable_uuid()->set_string("item-" + std::to_string(i));
    item->mutable_presentation();
  }
  documents.library_playlist.Set(root);
  bh::data::ResolvedFeatureFlags flags;
  flags.set_core_networkapi_playlist(true);
  flags.set_core_networkapi_presentation(true);
  documents.feature_flags.Set(flags);
  bh::data::TriggerTransferRenderState_SlideState state;
  state.mutable_presentation()->set_name("Sunday");
  for (int i = 0; i < 10; ++i) {
    auto* cue = state.mutable_presentation()->add_cues();
    cue->mutable_uuid()->set_string("cccccccc-0000-0000-0000-0000000000" + std::to_string(10 + i));
    cue->add_actions()->mutable_label()->set_text("Slide");
    *state.mutable_presentation()->add_cue_groups()->add_cue_identifiers() = cue->uuid();
  }
  RuntimeStateStore::Instance().presentation.Set(state);
}

std::string RequestBytes(int64_t kind) {
  bh::data::TavApiIn in;
  auto& action = *in.mutable_network_api_v1()->mutable_action();
  if (kind == 0) action.mutable_masks_request()->mutable_masks();
  if (kind == 1) action.mutable_playlist_request()->mutable_get_playlist()->set_id("Long");
  if (kind == 2) action.mutable_presentation_request()->mutable_active();
  if (kind == 3) action.mutable_status_request();
  return in.SerializeAsString();
}

void ApiRequestThroughTheHub(benchmark::State& state) {
  static ApiHubFolder folder;
  FillStores();
  const auto dispatcher = std::make_shared<ipc_v1::Dispatcher>();
  tav::InterfaceRegistry::Current().Set<tav::INetworkApiDispatcher>(dispatcher);
  tav::HubConnection hub(connect_to_hub(nullptr, 0, nullptr), [](void* h) { disconnect_from_hub(h); });
  tav::WSCallbacks callbacks;
  // The reference: a request left to the host, which echoes it (the listener's pass-through round trip).
  callbacks.request = [](uint64_t, int32_t, void*, void*, tav::ClientRequest* request, tav::ClientAnswer* answer) {
    answer->data = std::malloc(request->size);
    std::memcpy(answer->data, request->data, request->size);
    answer->size = request->size;
    return 1;
  };
  auto handler = std::make_unique<tav::TavNetworkAPINetworkHandler>();
  handler->SetHub(hub);
  handler->RegisterEndpoint(&callbacks);
  void* helper = connect_to_hub(nullptr, 1, nullptr);
  register_endpoint(helper, 10, &CountApiAnswer, nullptr);
  const std::string message = RequestBytes(state.range(0));
  g_apiAnswers = 0;
  uint64_t sent = 0;
  for (auto _ : state) {
    write_data(helper, 11, 5, message.data(), static_cast<int32_t>(message.size()));
    AwaitApiAnswers(++sent);
  }
  // The listener may still be finishing the last answer with the hub locked: let it, then let go of the
  // hub here (its reader is joined), and only then of the listener. Were the listener the last holder, the
  // hub would be torn down late on a thread of its own, still holding channel 11 when the next run asks.
  while (hub.use_count() > 1) std::this_thread::yield();
  hub.reset();
  handler.reset();
  disconnect_from_hub(helper);
}
BENCHMARK(ApiRequestThroughTheHub)->Arg(3)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

// Counts pushes; owns the monitors.
class CountingHub final : public tav::IIPCHub {
 public:
  bool IsRunning() const override { return true; }
  TavResult RegisterLinkCallback(TavLinkFunction) override { return 0; }
  bool HasLinkCallback() override { return false; }
  std::shared_ptr<tav::NetworkApiMonitors> ApiMonitors() override { return monitors_; }
  void SendCommand(int32_t, uint64_t, const TavDataOut&) override { pushes.fetch_add(1); }
  std::atomic<uint64_t> pushes{0};

 private:
  std::shared_ptr<tav::NetworkApiMonitors> monitors_ = std::make_shared<tav::NetworkApiMonitors>();
};

// The stage message stream sends at once (no delay): the cost of one change reaching the helper.
void OneChangeToSubscribers(benchmark::State& state) {
  const auto hub = std::make_shared<CountingHub>();
  tav::InterfaceRegistry::Current().Set<tav::IIPCHub>(std::shared_ptr<tav::IIPCHub>(hub));
  for (int64_t client = 0; client < state.range(0); ++client) {
    bh::data::TavApiIn in;
    in.mutable_network_api_v1()->mutable_action()->mutable_stage_request()->mutable_get_message();
    bh::data::TavApiOut out;
    ipc_v1::Dispatch(in, out);
  }
  auto& message = RuntimeStateStore::Instance().stage_message;
  static uint64_t texts = 0;  // every run sets texts of its own, so each is a change
  uint64_t changes = 0;
  for (auto _ : state) {
    ++changes;
    message.Set("message " + std::to_string(++texts));
    while (hub->pushes.load() < changes) std::this_thread::yield();
  }
  state.counters["pushes per change"] = static_cast<double>(hub->pushes.load()) / static_cast<double>(changes);
  tav::InterfaceRegistry::Current().Set<tav::IIPCHub>(std::weak_ptr<tav::IIPCHub>());
}
BENCHMARK(OneChangeToSubscribers)->Arg(1)->Arg(100)->UseRealTime();

}  // namespace
