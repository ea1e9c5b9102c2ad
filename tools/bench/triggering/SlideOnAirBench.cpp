// A slide cue's activation until the host's sidebar preview first shows it: the trigger controller
// on the render engine controller and the engine library (llvmpipe), the 2D renderer drawing the
// slide. 100 cues, each cleared again; p50 and p95 of activation to the ACTIVATED notice and to
// the first frame with the shape, beside the view's bare frame period.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OnAirStage.h"

// Named, not anonymous: its using-directives stay out of the files batched with it.
namespace on_air_bench {

using bench::Clock;
using bench::FrameWatch;
using bench::Percentile;

void BM_SlideCueActivationToPreviewFrame(benchmark::State& state) {
  Stage stage;
  std::vector<double> toActive, toFrame;
  uint64_t next = 100;
  for (auto _ : state) {
    for (int cue = 0; cue < 100; ++cue) {
      ++next;
      const auto [active, shown] =
          stage.OnAirAndOff(RedSlideCue(next, "6d3c0f7e-1b2a-4c5d-8e9f-0000000000c0"), 0xFF0000, 2, next);
      toActive.push_back(active);
      toFrame.push_back(shown);
    }
  }
  const std::vector<double> periods = stage.frames.Periods(60);
  bench::ReportActivation(state, toActive, toFrame, periods.empty() ? 0.0 : Percentile(periods, 0.5));
}
BENCHMARK(BM_SlideCueActivationToPreviewFrame)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace on_air_bench
