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

#include "FrameWatch.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/triggering/TriggerController.h"
#include "tests/tavcore/support/RecordingTriggerHost.h"
#include "tests/tavcore/support/SlideOnEngine.h"

// Named, not anonymous: its using-directives stay out of the files batched with it.
namespace on_air_bench {

using namespace tav;
using namespace std::chrono_literals;
using bench::Clock;
using bench::FrameWatch;
using bench::Percentile;

template <typename Payload>
std::unique_ptr<triggering::TriggerRequest> Request(Payload payload) {
  return std::make_unique<triggering::TriggerRequest>(triggering::TriggerRequest{std::move(payload)});
}

// Everything the cue passes through, started as the core starts it with a host-handed engine.
struct Stage {
  Stage() {
    bh::data::ResolvedFeatureFlags flags;
    flags.set_core_slide_rendering(true);
    DocumentStateStore::Instance().feature_flags.Set(flags);
    if (!on.Start(ZE_GLSL_DIR)) throw std::runtime_error("the engine did not run");
    on.RegisterFaces();
    on.ShowWholePictureInSidebar();
    view = render->CreateRenderView(0, frames.Window(), nullptr);
    controller.Start(nullptr, "");
    triggering::Workspace settings;
    settings.workspace = test::OneScreenWorkspace();
    settings.handle = controller.AcquireTriggerHandle();
    const uint64_t handle = settings.handle;
    controller.EnqueueRequest(Request(std::move(settings)));
    Activate(handle);
    if (!host->WaitFor("op " + std::to_string(handle) + " 2", 20s) || !on.ShowTheScreenInSidebar())
      throw std::runtime_error("the display settings did not go on air");
  }
  ~Stage() {
    controller.Stop();
    render->DestroyRenderView(view);
    on.Stop();
    DocumentStateStore::Instance().feature_flags.Set({});
  }
  void Activate(uint64_t handle) {
    const std::string prefix = "op " + std::to_string(handle) + " ";
    if (!host->WaitFor(prefix + "1", 20s)) throw std::runtime_error("not ready: " + prefix);
    controller.EnqueueRequest(Request(triggering::ActivateHandle{handle, 0}));
  }

  FrameWatch frames;
  test::EngineOnLlvmpipe on;
  std::shared_ptr<rendering::RenderEngineController>& render = on.render;
  std::shared_ptr<test::RecordingTriggerHost> host = std::make_shared<test::RecordingTriggerHost>();
  TriggerController controller{TriggerControllerSeams{.host = host}};
  void* view = nullptr;
};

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
