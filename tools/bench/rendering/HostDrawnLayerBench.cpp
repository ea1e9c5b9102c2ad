// A host-drawn 1920x1080 layer going into its engine object's buffer on the engine library (OpenGL
// on llvmpipe), as the host's copy function fills it (its rows then turned over into the engine's order),
// beside a plain memcpy of the same bytes: the turn, the layer's lock, the flag read and the engine's
// buffer lock are the difference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "slide.pb.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/rendering/Slide.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/facade/zeBHRender.h"

namespace {

constexpr int kLayerWidth = 1920, kLayerHeight = 1080;

struct HostDrawnEngine {
  HostDrawnEngine() {
    zeRenderCreateOptions options;
    options.installPath = ZE_GLSL_DIR;
    options.blendGroups = false;
    engine = std::make_unique<zeBHRender>(options);
    TavCoreInstanceCreateInfo info{};
    info.mode = 3;
    info.engineObject = static_cast<IBHRender*>(engine.get());
    controller.OnStartup(&info, ZE_GLSL_DIR);
    engine->Restart();
    engine->SetNumLayers(static_cast<int>(rendering::LayerMap::kLayerCount));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!engine->IsRunning() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  }
  ~HostDrawnEngine() {
    controller.OnShutdown();
    engine.reset();
  }
  std::unique_ptr<zeBHRender> engine;
  rendering::RenderEngineController controller;
};

bh::data::Slide OneFullElement() {
  bh::data::Slide slide;
  slide.mutable_uuid()->set_string("6b2d9e40-7c1a-4f3e-8d5b-000000000000");
  auto* element = slide.add_elements()->mutable_element();
  element->mutable_uuid()->set_string("6b2d9e40-7c1a-4f3e-8d5b-000000000001");
  element->set_opacity(1.0);
  element->mutable_bounds()->mutable_size()->set_width(kLayerWidth);
  element->mutable_bounds()->mutable_size()->set_height(kLayerHeight);
  return slide;
}

void BM_HostDrawnLayerUpload(benchmark::State& state) {
  // The host draws this slide; the flag is the process's, so it is put back afterwards.
  struct HostDraws {
    HostDraws() : before(DocumentStateStore::Instance().feature_flags.Get()) {
      bh::data::ResolvedFeatureFlags flags = before;
      flags.set_core_slide_rendering(false);
      DocumentStateStore::Instance().feature_flags.Set(flags);
    }
    ~HostDraws() { DocumentStateStore::Instance().feature_flags.Set(before); }
    bh::data::ResolvedFeatureFlags before;
  } hostDraws;
  static HostDrawnEngine engine;
  const bh::data::Slide message = OneFullElement();
  auto slide = engine.controller.CreateSlide(message, TavLayerIndexPresentation, &tav::uuid::Null(), nullptr);
  engine.controller.CreateSlideElements(slide.get(), message, {}, nullptr, nullptr);
  if (!slide->CreateEngineObject({})) {
    state.SkipWithError("no slide object");
    return;
  }
  TavUUID id{};
  tav::uuid::FromString("6b2d9e40-7c1a-4f3e-8d5b-000000000001", &id);
  auto element = slide->FindElement(id);
  std::vector<int32_t> segments;
  if (!element || !element->CreateLayer(rendering::kWholeElement, 0, {0, 0}, {kLayerWidth, kLayerHeight}, segments)) {
    state.SkipWithError("no layer object");
    return;
  }
  const std::vector<uint8_t> drawn(static_cast<size_t>(kLayerWidth) * kLayerHeight * 4, 0x7F);
  auto copy = [&] {
    element->CopyLayerPixels(rendering::kWholeElement, 0, {0, 0}, {kLayerWidth, kLayerHeight}, 0, false,
                             [&](int32_t width, int32_t height, const void* pixels) {
                               std::memcpy(const_cast<void*>(pixels), drawn.data(),
                                           std::min(drawn.size(), static_cast<size_t>(width) * height * 4));
                             });
  };
  // Once untimed: the first fill touches every page of the engine's new buffer, a cost of the layer's
  // creation that the reference's buffer, reused from its first iteration, does not show either.
  copy();
  for (auto _ : state) copy();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(drawn.size()));
}

// The reference: the host's bytes copied into a buffer of the same size.
void BM_HostDrawnLayerMemcpy(benchmark::State& state) {
  const std::vector<uint8_t> drawn(static_cast<size_t>(kLayerWidth) * kLayerHeight * 4, 0x7F);
  std::vector<uint8_t> buffer(drawn.size());
  for (auto _ : state) {
    std::memcpy(buffer.data(), drawn.data(), drawn.size());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(drawn.size()));
}

BENCHMARK(BM_HostDrawnLayerUpload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostDrawnLayerMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
