// One facade frame (RenderCallback: start of frame, base render, all outputs, end of frame) at
// 1920x1080 with N full-screen externally rendered elements on a slide, beside BM_GL_DrawQuads of
// the same counts (N textured quads straight through the device) in the same run.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "BenchGL.h"
#include "platform/clock/Clock.h"
#include "platform/display/Display.h"
#include "zeapi/compositor/driver/zeSolidRenderer.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/output/zeDVIOutput.h"
#include "zeapi/slide/zeTexObjGroup.h"

namespace {

// Every frame is this thread's: the main output's display thread is ended before anything is set
// up, so no step depends on when another thread gets to run or which one waits on the clock.
// Set-up waits are bounded on the real clock (llvmpipe under load draws its first frames slowly).
class SteppedFacade {
 public:
  static constexpr int64_t kFrameNs = 16'666'667;

  SteppedFacade() {
    zeRenderCreateOptions options;
    options.installPath = ZE_GLSL_DIR;
    options.blendGroups = false;  // as the core starts it
    facade_ = std::make_unique<zeBHRender>(options);
  }
  ~SteppedFacade() {
    if (!started_) return;
    // The compositor stops at the end of a frame: the frames go on until it has.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      facade_->Stop();
      stopped = true;
    });
    while (!stopped) Frame();
    stopper.join();
    facade_->Terminate();
    facade_->Shutdown();
    facade_.reset();
    tavplatform::display::Platform::Instance().Reset();
  }
  SteppedFacade(const SteppedFacade&) = delete;
  SteppedFacade& operator=(const SteppedFacade&) = delete;

  // Starts the engine and ends its main output's thread; false when either fails.
  bool Start() {
    if (facade_->Startup() != kErrorNone || !facade_->MainOutput()) return false;
    started_ = true;
    zeDVIOutput* main = facade_->MainOutput();
    std::thread output([main] { main->Stop(); });
    const bool ended = Until([&] {
      clock_->AwaitWaiters(1, 10);
      clock_->AdvanceToNextDeadline();
      return main->GetDisplayState() == kDisplayEnded;
    });
    output.join();
    return ended;
  }
  void Frame() {
    facade_->RenderCallback(0.0);
    clock_->Advance(kFrameNs);
  }
  // Frames until `done` holds, for at most a minute of real time.
  template <typename Done>
  bool FramesUntil(Done done) {
    return Until([&] {
      if (done()) return true;
      Frame();
      return false;
    });
  }
  zeBHRender& operator*() const { return *facade_; }
  zeBHRender* operator->() const { return facade_.get(); }

 private:
  template <typename Step>
  static bool Until(Step step) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!step()) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
    }
    return true;
  }

  tavplatform::clock::ScopedManualClock clock_;
  std::unique_ptr<zeBHRender> facade_;
  bool started_ = false;
};

void BM_Facade_Frame(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0));
  SteppedFacade facade;
  if (!facade.Start()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  facade->Restart();
  // As the core does: the compositor starts with one layer.
  facade->SetNumLayers(zeBHRender::kDefaultLayers);
  zeDVIOutput* main = facade->MainOutput();
  facade->SetOutputs(1, [&] {
    facade->AddOutput(main);
    facade->SetOutput(0, 0, main, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
  });
  // Triggers at "now" need a render time, which the compositor has once it composes.
  if (!facade.FramesUntil([&] { return facade->IsRunning() && facade->GetCurrentRenderTime() > 0.0; })) {
    state.SkipWithError("the compositor did not start composing");
    return;
  }
  zeTexObj* slide = facade->CreateSlide(bench::kW, bench::kH, kScaleFit);
  std::vector<zeSolidRenderer*> renderers;  // the engine's once handed over; alive while the slide is
  for (int i = 0; i < elements; ++i) {
    zeSlideElement element;
    element.width = element.pixelWidth = bench::kW;
    element.height = element.pixelHeight = bench::kH;
    element.scaleMode = 3;
    zeTexObj* object = facade->CreateSlideElement(slide, &element);
    renderers.push_back(new zeSolidRenderer(bench::kW, bench::kH, 0x80402010u));
    facade->SetExternalRenderer(object, renderers.back(), 0);
  }
  if (facade->TriggerSlide(slide, 2, 0, {0, 0, 0, 1}, std::nullopt, 0.0) != 0) {
    state.SkipWithError("the slide was not triggered");
    return;
  }
  // The compositor's helper thread hands the slide to the frames; its in-transition runs on the
  // render clock: frames until it is on its layer, a second past its trigger, every element drawn.
  const double triggered = facade->GetCurrentRenderTime();
  const auto allDrawn = [&] {
    for (const zeSolidRenderer* renderer : renderers)
      if (renderer->Delivered() == 0) return false;
    return true;
  };
  if (!facade.FramesUntil([&] {
        return facade->IsActive(slide, false) && facade->GetCurrentRenderTime() >= triggered + 1.0 && allDrawn();
      })) {
    state.SkipWithError("the slide did not come fully in");
    return;
  }
  // The set-up frames' GL work is still queued: it must not land in the first timed frame.
  for (int i = 0; i < 3; ++i) {
    facade->RenderCallback(0.0);
    glFinish();
  }
  auto* group = static_cast<zeTexObjGroup*>(slide);
  const int flattensBefore = group->FlattenCount();
  for (auto _ : state) {
    facade->RenderCallback(0.0);
    glFinish();
  }
  // Every timed frame must have drawn the slide (a frame that skipped it would time nothing).
  state.counters["slides/frame"] =
      static_cast<double>(group->FlattenCount() - flattensBefore) / static_cast<double>(state.iterations());
  state.counters["Mpixels/s"] = benchmark::Counter(static_cast<double>(elements) * bench::kW * bench::kH / 1e6,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Facade_Frame)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
