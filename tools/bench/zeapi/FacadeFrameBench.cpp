// One facade frame (RenderCallback: start of frame, base render, all outputs, end of frame) at
// 1920x1080 with N full-screen externally rendered elements on a slide, beside BM_GL_DrawQuads of
// the same counts (N textured quads straight through the device) in the same run.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "BenchGL.h"
#include "platform/clock/Clock.h"
#include "zeapi/compositor/driver/zeSolidRenderer.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/output/zeDVIOutput.h"
#include "zeapi/slide/zeTexObjGroup.h"

namespace {

void BM_Facade_Frame(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0));
  // The main output's own thread waits on this clock, which never moves: the benchmark drives.
  tavplatform::clock::ScopedManualClock clock;
  zeRenderCreateOptions options;
  options.installPath = ZE_GLSL_DIR;
  auto facade = std::make_unique<zeBHRender>(options);
  if (facade->Startup() != kErrorNone || !facade->MainOutput()) {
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
  // Frames until the compositor runs (the helper thread and the main output's first frame meet it).
  for (int i = 0; i < 3000 && !facade->IsRunning(); ++i) {
    clock->AwaitWaiters(1, 10);
    clock->AdvanceToNextDeadline();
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
  // The compositor's helper thread hands the slide to the frames, and its in-transition runs on the
  // render clock: let the clock run until the slide is on its layer and a second past its trigger.
  const double triggered = facade->GetCurrentRenderTime();
  for (int i = 0; i < 3000 && (!facade->IsActive(slide, false) || facade->GetCurrentRenderTime() < triggered + 1.0);
       ++i) {
    clock->AwaitWaiters(1, 10);
    clock->AdvanceToNextDeadline();
  }
  if (!facade->IsActive(slide, false)) state.SkipWithError("the slide did not reach its layer");
  // The main output's display thread would run frames of its own beside the timed ones: it ends
  // here, and from now on every frame is this thread's.
  std::thread output([main] { main->Stop(); });
  while (main->GetDisplayState() != kDisplayEnded) {
    clock->AwaitWaiters(1, 10);
    clock->AdvanceToNextDeadline();
  }
  output.join();
  const auto allDrawn = [&] {
    for (const zeSolidRenderer* renderer : renderers)
      if (renderer->Delivered() == 0) return false;
    return true;
  };
  for (int i = 0; i < 100 && !allDrawn(); ++i) facade->RenderCallback(0.0);
  if (!allDrawn()) state.SkipWithError("an element never drew its picture");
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
  // Down as the core takes it: the compositor stops at the end of a frame this thread runs.
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    facade->Stop();
    stopped = true;
  });
  while (!stopped) facade->RenderCallback(0.0);
  stopper.join();
  facade->Terminate();
  facade->Shutdown();
}
BENCHMARK(BM_Facade_Frame)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
