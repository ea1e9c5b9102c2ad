// A host's preview of its sidebar view at the view's size (RenderPreview: the view found under the views'
// lock, its last picture copied, written into the host's record with the lock released), beside
// BM_Reference_WriteHostFrame (the same picture written into the same record, nothing else) in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "SteppedFacade.h"
#include "zeapi/output/zeHostFrameSink.h"

namespace {

using bench::SteppedFacade;

constexpr int kViewW = 320, kViewH = 180;

struct Sink {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t{kViewW} * kViewH * 4);
  zeHostFrameSink sink{kViewW, kViewH, 0, pixels.data(), nullptr, nullptr};
};

void BM_Facade_RenderPreviewOfASidebarView(benchmark::State& state) {
  SteppedFacade facade;
  if (!facade.Start() || !facade.StartComposing()) return state.SkipWithError("the engine did not start");
  Sink window, target;
  zeRenderPreviewOptions options;
  options.location = kPreviewLeadingSidebar;
  options.parentView = &window.sink;
  void* view = facade->CreateRenderView(options);
  if (view == nullptr) return state.SkipWithError("no view");
  const auto drawn = [&] {
    std::fill(target.pixels.begin(), target.pixels.end(), uint8_t{0xAB});
    facade->RenderPreview(kPreviewLeadingSidebar, &target.sink, kViewW, kViewH);
    return target.pixels[0] != 0xAB;
  };
  if (!facade.FramesUntil(drawn)) return state.SkipWithError("the view presented nothing");
  for (auto _ : state) {
    facade->RenderPreview(kPreviewLeadingSidebar, &target.sink, kViewW, kViewH);
    benchmark::DoNotOptimize(target.pixels.data());
  }
  facade->DestroyRenderView(view);
}
BENCHMARK(BM_Facade_RenderPreviewOfASidebarView)->Unit(benchmark::kMicrosecond);

void BM_Reference_WriteHostFrame(benchmark::State& state) {
  const std::vector<uint8_t> picture(size_t{kViewW} * kViewH * 4, 0x40);
  Sink target;
  for (auto _ : state) {
    zeWriteHostFrame(&target.sink, picture.data(), kViewW, kViewH, kViewW, kViewH);
    benchmark::DoNotOptimize(target.pixels.data());
  }
}
BENCHMARK(BM_Reference_WriteHostFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
