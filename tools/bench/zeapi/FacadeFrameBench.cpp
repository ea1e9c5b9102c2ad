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
#include "SteppedFacade.h"
#include "platform/clock/Clock.h"
#include "platform/display/Display.h"
#include "zeapi/compositor/driver/zeSolidRenderer.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/output/zeDVIOutput.h"
#include "zeapi/slide/zeTexObjGroup.h"

namespace {

using bench::SteppedFacade;

void BM_Facade_Frame(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0));
  SteppedFacade facade;
  if (!facade.Start()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  if (!facade.StartComposing()) {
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
