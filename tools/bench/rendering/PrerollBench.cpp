// Slide preroll through the controller on the engine library (OpenGL on llvmpipe): the engine
// slide object and one element object per composite layer, until every layer's renderer is
// attached; beside the 2D renderer initialising the same layers alone (no engine).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bh2d.pb.h"
#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/render2d/BH2DController.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/facade/zeBHRender.h"

namespace {

// n filled rectangles side by side: each is one composite layer.
bh::data::Slide Rectangles(int n) {
  bh::data::Slide slide;
  slide.mutable_uuid()->set_string("7e1d2c3b-4a59-4687-9a1b-000000000000");
  slide.mutable_size()->set_width(1920);
  slide.mutable_size()->set_height(1080);
  for (int i = 0; i < n; ++i) {
    auto* element = slide.add_elements()->mutable_element();
    element->mutable_uuid()->set_string("7e1d2c3b-4a59-4687-9a1b-1000000000" + std::to_string(10 + i));
    element->set_opacity(1.0);
    auto* bounds = element->mutable_bounds();
    bounds->mutable_origin()->set_x(40.0 + 90.0 * (i % 20));
    bounds->mutable_origin()->set_y(100.0 + 10.0 * i);
    bounds->mutable_size()->set_width(80);
    bounds->mutable_size()->set_height(600);
    element->mutable_path()->set_closed(true);
    element->mutable_path()->mutable_shape()->set_type(bh::data::Graphics_Path_Shape::TYPE_RECTANGLE);
    element->mutable_fill()->set_enable(true);
    element->mutable_fill()->mutable_color()->set_green(1.0f);
    element->mutable_fill()->mutable_color()->set_alpha(1.0f);
  }
  return slide;
}

struct Engine {
  Engine() {
    // The 2D renderer draws these slides, not the host.
    bh::data::ResolvedFeatureFlags flags;
    flags.set_core_slide_rendering(true);
    DocumentStateStore::Instance().feature_flags.Set(flags);
    bh2d::CreateInfo library;
    library.renderEngineType = bh2d::kRenderEngineOpenGL;
    bh2d = std::make_shared<rendering::BH2DController>(library);
    bh2d->OnStartup(nullptr, "");
    tav::InterfaceRegistry::Current().Set<rendering::BH2DController>(bh2d);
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
  ~Engine() {
    controller.OnShutdown();
    engine.reset();
    bh2d->OnShutdown();
  }
  std::shared_ptr<rendering::BH2DController> bh2d;
  std::unique_ptr<zeBHRender> engine;
  rendering::RenderEngineController controller;
};

Engine& Shared() {
  static Engine engine;
  return engine;
}

void BM_SlidePreroll(benchmark::State& state) {
  Engine& engine = Shared();
  const bh::data::Slide message = Rectangles(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto slide = engine.controller.CreateSlide(message, TavLayerIndexPresentation, &tav::uuid::Null(), nullptr);
    engine.controller.CreateSlideElements(slide.get(), message, {}, nullptr, nullptr);
    benchmark::DoNotOptimize(slide->CreateEngineObject({}));
    state.PauseTiming();
    slide.reset();  // the untriggered slide object goes back to the engine
    state.ResumeTiming();
  }
}

// The reference: the same element renderers made and their layers initialised, without the engine.
void BM_RendererInitAlone(benchmark::State& state) {
  Engine& engine = Shared();
  bh2d::IBH2D* library = engine.bh2d->Library();
  const bh::data::Slide message = Rectangles(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<std::unique_ptr<bh2d::ISlideElementRenderer>> renderers;
    for (const auto& element : message.elements()) {
      bh::data::SlideElement content;
      *content.mutable_element() = element;
      auto renderer = library->CreateSlideElementRenderer(content);
      const auto& layers = renderer->GetRenderLayers();
      for (uint32_t i = 0; i < layers.size(); ++i)
        renderer->ExternalInit(static_cast<int>(layers[i].bounds().size().width()),
                               static_cast<int>(layers[i].bounds().size().height()), i);
      renderers.push_back(std::move(renderer));
    }
    state.PauseTiming();
    for (auto& renderer : renderers)
      for (uint32_t i = 0; i < renderer->GetRenderLayers().size(); ++i) renderer->ExternalReleaseResources(i);
    renderers.clear();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_SlidePreroll)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RendererInitAlone)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
