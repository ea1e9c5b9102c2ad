// A slide cue's activation until the host's sidebar preview first shows it, with no other work and
// while sixteen host threads ask for and withdraw the screens' and the look's identification in a
// loop, 50 ms apart (the calls the identification exports make at once on the host's thread). 30 cues
// each way, on the same stage; the loaded p50 over the quiet one, and how much handed work the render
// lock held queued (sampled at each activation).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "OnAirStage.h"

// Named, not anonymous: its using-directives stay out of the files batched with it.
namespace on_air_bench {

using bench::Percentile;

constexpr int kCues = 30, kLoaders = 16;

std::vector<double> CuesToFrame(Stage& stage, uint64_t& next, std::vector<size_t>* queued) {
  std::vector<double> toFrame;
  for (int n = 0; n < kCues; ++n) {
    ++next;
    if (queued) queued->push_back(stage.render->QueuedRenderWork());
    const auto cue = RedSlideCue(next, "6d3c0f7e-1b2a-4c5d-8e9f-0000000000c1");
    toFrame.push_back(stage.OnAirAndOff(cue, 0xFF0000, 2, next).second);
  }
  return toFrame;
}

void BM_SlideCueActivationToPreviewFrameBesideIdentificationCalls(benchmark::State& state) {
  Stage stage;
  // Inside the red rectangle, away from the middle that the identification's captions cover.
  stage.frames.LookAt({{0.5, 0.5}, {0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}});
  uint64_t next = 200;
  std::vector<double> quiet, loaded;
  std::vector<size_t> queued;
  for (auto _ : state) {
    quiet = CuesToFrame(stage, next, nullptr);
    std::atomic<bool> stop{false};
    std::vector<std::thread> loaders;
    for (int i = 0; i < kLoaders; ++i)
      loaders.emplace_back([&] {
        rendering::RenderEngineController& render = *stage.render;
        while (!stop) {
          render.IdentifyScreens(1);
          render.IdentifyLook();
          render.DisableScreenIdentification(1);
          render.DisableLookIdentification();
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      });
    loaded = CuesToFrame(stage, next, &queued);
    stop = true;
    for (std::thread& loader : loaders) loader.join();
  }
  const double quietP50 = Percentile(quiet, 0.5), loadedP50 = Percentile(loaded, 0.5);
  state.counters["quiet_frame_p50_ms"] = quietP50;
  state.counters["quiet_frame_p95_ms"] = Percentile(quiet, 0.95);
  state.counters["loaded_frame_p50_ms"] = loadedP50;
  state.counters["loaded_frame_p95_ms"] = Percentile(loaded, 0.95);
  state.counters["loaded_over_quiet_p50"] = quietP50 > 0 ? loadedP50 / quietP50 : 0.0;
  state.counters["queued_max"] = static_cast<double>(*std::max_element(queued.begin(), queued.end()));
  double sum = 0;
  for (size_t n : queued) sum += static_cast<double>(n);
  state.counters["queued_mean"] = sum / static_cast<double>(queued.size());
}
BENCHMARK(BM_SlideCueActivationToPreviewFrameBesideIdentificationCalls)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace on_air_bench
