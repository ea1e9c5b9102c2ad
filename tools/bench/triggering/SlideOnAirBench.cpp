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
      triggering::PrerollCue request;
      request.handle = ++next;
      request.cue.mutable_uuid()->set_string("6d3c0f7e-1b2a-4c5d-8e9f-0000000000c0");
      auto* action = request.cue.add_actions();
      action->set_isenabled(true);
      action->set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
      *action->mutable_slide()->mutable_presentation()->mutable_base_slide() = test::RedRectangleSlide();
      const uint64_t handle = request.handle;
      stage.controller.EnqueueRequest(Request(std::move(request)));
      stage.frames.LookFor(0xFF0000);
      const std::string active = "op " + std::to_string(handle) + " 2";
      if (!stage.host->WaitFor("op " + std::to_string(handle) + " 1", 20s)) throw std::runtime_error("not ready");
      const auto start = Clock::now();
      stage.controller.EnqueueRequest(Request(triggering::ActivateHandle{handle, 0}));
      if (!stage.host->WaitFor(active, 20s)) throw std::runtime_error("never active");
      const auto heard = Clock::now();
      const auto shown = stage.frames.Wait();
      toActive.push_back(std::chrono::duration<double, std::milli>(heard - start).count());
      toFrame.push_back(std::chrono::duration<double, std::milli>(shown - start).count());

      triggering::Clear clear;
      clear.handle = ++next;
      clear.layer = 2;
      stage.frames.LookFor(0x000000);
      stage.controller.EnqueueRequest(Request(clear));
      stage.Activate(clear.handle);
      stage.frames.Wait();
      stage.host->Clear();
    }
  }
  const std::vector<double> periods = stage.frames.Periods(60);
  bench::ReportActivation(state, toActive, toFrame, periods.empty() ? 0.0 : Percentile(periods, 0.5));
}
BENCHMARK(BM_SlideCueActivationToPreviewFrame)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace on_air_bench
