// The remote stage service: an "fv" request of an authenticated stage client through the stage
// endpoint group and back over the hub, beside bench_network's bare hub round trip (BareHubRoundTrip);
// the trigger loop's 16 ms feed with 20 running timers beside the feed with nothing running; a push to
// one and to 50 clients.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "hub/BHIPCCore.h"
#include "stage.pb.h"
#include "tavcore/network/CommandDirector.h"
#include "tavcore/network/RemoteStageService.h"
#include "tavcore/runtime/Uuid.h"

namespace {

struct StageHubFolder {
  std::string path;
  StageHubFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tav-bench-stage-XXXXXX").string();
    path = mkdtemp(pattern.data());
    setenv("TAV_HUB_DIR", path.c_str(), 1);
  }
  ~StageHubFolder() { std::filesystem::remove_all(path); }
};

std::atomic<uint64_t> g_stage_answers{0};
void CountStageAnswer(void*, int32_t, uint64_t, const char*, uint64_t, void*) { g_stage_answers.fetch_add(1); }
void WaitStageAnswers(uint64_t total) {
  while (g_stage_answers.load() < total) std::this_thread::yield();
}

constexpr const char* kLayout = "5a5a5a5a-0000-4000-8000-000000000001";

bh::data::Stage_Document FeedLayout() {
  bh::data::Stage_Document document;
  auto* layout = document.add_layouts();
  layout->mutable_uuid()->set_string(kLayout);
  auto* slide = layout->mutable_slide();
  slide->mutable_size()->set_width(1920);
  slide->mutable_size()->set_height(1080);
  for (int i = 0; i < 6; ++i) {
    auto* element = slide->add_elements();
    element->mutable_element()->set_name("frame");
    auto* link = element->add_data_links();
    if (i == 0) link->mutable_slide_text();
    if (i == 1) link->mutable_slide_text()->set_source_slide(bh::data::Slide_Element_DataLink::SLIDE_SOURCE_TYPE_NEXT_SLIDE);
    if (i == 2) link->mutable_clock_text();
    if (i == 3) link->mutable_timer_text()->mutable_timer_uuid()->set_string("7a7a7a7a-0000-4000-8000-000000000001");
    if (i == 4) link->mutable_stage_message();
    if (i == 5) link->mutable_video_countdown();
  }
  return document;
}

void StageFieldValuesRoundTrip(benchmark::State& state) {
  static StageHubFolder folder;
  tav::StageEndpointGroup group(nullptr);
  group.Connect();
  group.Service()->SetStageLayouts(FeedLayout());
  group.Service()->SetSlides(tav::uuid::Null(), "Amazing grace, how sweet the sound", "", "", tav::uuid::Null(),
                             "That saved a wretch like me", "", "");
  void* helper = connect_to_hub(nullptr, 1, nullptr);
  register_endpoint(helper, 4, &CountStageAnswer, nullptr);
  g_stage_answers = 0;
  register_remote_client(helper, 5, 5);
  const std::string handshake = R"({"acn":"ath","ptl":610,"pwd":""})";
  write_data(helper, 5, 5, handshake.data(), static_cast<int32_t>(handshake.size()));
  WaitStageAnswers(1);
  const std::string request = std::string(R"({"acn":"fv","uid":")") + kLayout + "\"}";
  uint64_t sent = 1;
  for (auto _ : state) {
    write_data(helper, 5, 5, request.data(), static_cast<int32_t>(request.size()));
    WaitStageAnswers(++sent);
  }
  disconnect_from_hub(helper);
  group.Disconnect();
}
BENCHMARK(StageFieldValuesRoundTrip)->UseRealTime();

// Stage clients that only count what is pushed to them.
class CountingStageClients final : public tav::IRemoteInterface {
 public:
  void SetCallbacks(ClientFunction connected, ClientFunction, DataFunction data) override {
    connected_ = std::move(connected);
    data_ = std::move(data);
  }
  void Send(uint64_t, tav::ByteView bytes) override { sent += bytes.size; }
  void LetIn(uint64_t client) {
    connected_(client);
    const std::string handshake = R"({"acn":"ath","ptl":610,"pwd":""})";
    data_(client, {handshake.data(), handshake.size()});
  }
  uint64_t sent = 0;

 private:
  ClientFunction connected_;
  DataFunction data_;
};

// One period of the trigger engine's feed: every timer's value and the video's remaining time.
void StageFeed(benchmark::State& state) {
  const int timers = static_cast<int>(state.range(0));
  auto clients = std::make_shared<CountingStageClients>();
  tav::RemoteStageService service{std::weak_ptr<tav::IRemoteInterface>(clients)};
  service.Start();
  clients->LetIn(1);
  std::vector<TavUUID> ids(static_cast<size_t>(timers));
  for (auto& id : ids) tav::uuid::Create(&id);
  double now = 0;
  for (auto _ : state) {
    now += 0.016;
    for (const auto& id : ids) service.UpdateTimer(id, 600 - now, 0);
    service.SetVideoCountdown(timers == 0 ? 0 : 120 - now);
  }
  state.counters["pushed bytes per period"] =
      benchmark::Counter(static_cast<double>(clients->sent), benchmark::Counter::kAvgIterations);
}
BENCHMARK(StageFeed)->Arg(0)->Arg(20);

void StagePush(benchmark::State& state) {
  auto clients = std::make_shared<CountingStageClients>();
  tav::RemoteStageService service{std::weak_ptr<tav::IRemoteInterface>(clients)};
  service.Start();
  for (int64_t client = 1; client <= state.range(0); ++client) clients->LetIn(static_cast<uint64_t>(client));
  const std::string texts[] = {"Doors open at seven", "Doors open at eight"};
  size_t i = 0;
  for (auto _ : state) service.SetStageMessage(texts[++i % 2]);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(StagePush)->Arg(1)->Arg(50);

}  // namespace
