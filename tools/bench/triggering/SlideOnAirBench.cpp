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

#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/triggering/TriggerController.h"
#include "tests/tavcore/support/RecordingTriggerHost.h"
#include "tests/tavcore/support/SlideOnEngine.h"

namespace {

using namespace tav;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <typename Payload>
std::unique_ptr<triggering::TriggerRequest> Request(Payload payload) {
  return std::make_unique<triggering::TriggerRequest>(triggering::TriggerRequest{std::move(payload)});
}

// The host's sidebar record: stamps each frame the view writes and the first one whose middle pixel
// is the colour looked for.
class FrameWatch {
 public:
  FrameWatch() {
    sink_.width = kWidth, sink_.height = kHeight, sink_.stride = kWidth * 4;
    sink_.pixels = pixels_.data();
    sink_.user = this;
    sink_.frameWritten = [](void* user, const zeHostFrameSink* sink) { static_cast<FrameWatch*>(user)->Written(*sink); };
  }
  zeHostFrameSink* Window() { return &sink_; }

  void LookFor(uint32_t rgb) {
    std::lock_guard lock(mutex_);
    wanted_ = rgb, seen_.reset();
  }
  // When the first frame showing the colour was written.
  Clock::time_point Wait() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 20s, [&] { return seen_.has_value(); }))
      throw std::runtime_error("the preview never showed the picture");
    return *seen_;
  }
  // Intervals between frames, collected until `count` are in.
  std::vector<double> Periods(size_t count) {
    std::unique_lock lock(mutex_);
    periods_.clear(), collect_ = count + 1;
    changed_.wait_for(lock, 20s, [&] { return periods_.size() >= collect_; });
    std::vector<double> ms;
    for (size_t i = 1; i < periods_.size(); ++i)
      ms.push_back(std::chrono::duration<double, std::milli>(periods_[i] - periods_[i - 1]).count());
    collect_ = 0;
    return ms;
  }

 private:
  static constexpr int kWidth = 720, kHeight = 405;
  void Written(const zeHostFrameSink& sink) {
    const auto now = Clock::now();
    const uint8_t* p = sink.pixels + (static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2) * 4;
    const uint32_t rgb = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    std::lock_guard lock(mutex_);
    if (!seen_ && rgb == wanted_) seen_ = now;
    if (periods_.size() < collect_) periods_.push_back(now);
    changed_.notify_all();
  }

  std::vector<uint8_t> pixels_ = std::vector<uint8_t>(kWidth * kHeight * 4);
  zeHostFrameSink sink_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t wanted_ = 0;
  std::optional<Clock::time_point> seen_;
  std::vector<Clock::time_point> periods_;
  size_t collect_ = 0;
};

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
    settings.handle = controller.AcquireTriggerHandle();
    const uint64_t handle = settings.handle;
    controller.EnqueueRequest(Request(std::move(settings)));
    Activate(handle);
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

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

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
  state.counters["active_p50_ms"] = Percentile(toActive, 0.5);
  state.counters["active_p95_ms"] = Percentile(toActive, 0.95);
  state.counters["frame_p50_ms"] = Percentile(toFrame, 0.5);
  state.counters["frame_p95_ms"] = Percentile(toFrame, 0.95);
  state.counters["bare_period_ms"] = periods.empty() ? 0.0 : Percentile(periods, 0.5);
}
BENCHMARK(BM_SlideCueActivationToPreviewFrame)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
