// The record path of one analytics event (bytes in, JSON print, parse, flatten, record text, one
// append to a file) beside RapidJSON parsing the same event's JSON alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "analyticsEvent.pb.h"
#include "tavcore/analytics/AnalyticRecord.h"
#include "tavcore/runtime/ProtoSupport.h"

namespace {

bh::analytics::Event SmallestEvent() {
  bh::analytics::Event event;
  event.mutable_analytic_reset();
  return event;
}

bh::analytics::Event LargestEvent() {
  bh::analytics::Event event;
  auto* video = event.mutable_trigger_media_video();
  video->mutable_visual_media()->mutable_resolution()->set_width(1920);
  video->mutable_visual_media()->mutable_resolution()->set_height(1080);
  video->mutable_visual_media()->mutable_transition()->set_name("Dissolve");
  video->set_frame_rate(29.97);
  video->set_soft_loop_duration(2.5);
  video->set_audio_channel_count(2);
  video->mutable_transport()->set_play_rate(1.0);
  return event;
}

bh::analytics::Event EventFor(int which) { return which == 0 ? SmallestEvent() : LargestEvent(); }

void BM_RecordPath(benchmark::State& state) {
  const std::string bytes = EventFor(static_cast<int>(state.range(0))).SerializeAsString();
  char path[] = "/tmp/tavbench-analytics-XXXXXX";
  const int fd = mkstemp(path);
  for (auto _ : state) {
    bh::analytics::Event event;
    event.ParseFromString(bytes);
    std::string json, record;
    tav::analytics::PrintEventJson(event, json);
    tav::analytics::BuildAnalyticRecordText(json, record);
    record.push_back('\n');
    benchmark::DoNotOptimize(::write(fd, record.data(), record.size()));
  }
  ::close(fd);
  ::unlink(path);
}
BENCHMARK(BM_RecordPath)->Arg(0)->Arg(1)->ArgName("event");  // 0: analytic_reset, 1: trigger_media_video

void BM_RapidJsonParseOnly(benchmark::State& state) {
  std::string json;
  tav::analytics::PrintEventJson(EventFor(static_cast<int>(state.range(0))), json);
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(json.c_str(), json.size());
    benchmark::DoNotOptimize(document.MemberCount());
  }
}
BENCHMARK(BM_RapidJsonParseOnly)->Arg(0)->Arg(1)->ArgName("event");  // 0: analytic_reset, 1: trigger_media_video

}  // namespace

BENCHMARK_MAIN();
