// A slide drawn by the 2D renderer, made and triggered through the controller on the engine
// library: the slide object carries one element object fed by the renderer, and the trigger lands.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "tavcore/render2d/BH2DController.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/rendering/SkiaSlide.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/facade/zeBHRender.h"

namespace {

using rendering::RenderEngineController;

// Bounded: llvmpipe starts at its own pace.
bool Within(std::chrono::seconds limit, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

std::vector<std::string>& Handled() {
  static std::vector<std::string> texts;
  return texts;
}

bh::data::Slide RedRectangleSlide() {
  bh::data::Slide slide;
  slide.mutable_uuid()->set_string("6d3c0f7e-1b2a-4c5d-8e9f-000000000001");
  slide.mutable_size()->set_width(1920);
  slide.mutable_size()->set_height(1080);
  auto* element = slide.add_elements()->mutable_element();
  element->mutable_uuid()->set_string("6d3c0f7e-1b2a-4c5d-8e9f-000000000002");
  element->set_opacity(1.0);
  element->mutable_bounds()->mutable_origin()->set_x(384);
  element->mutable_bounds()->mutable_origin()->set_y(216);
  element->mutable_bounds()->mutable_size()->set_width(1152);
  element->mutable_bounds()->mutable_size()->set_height(648);
  element->mutable_path()->set_closed(true);
  element->mutable_path()->mutable_shape()->set_type(bh::data::Graphics_Path_Shape::TYPE_RECTANGLE);
  element->mutable_fill()->set_enable(true);
  element->mutable_fill()->mutable_color()->set_red(1.0f);
  element->mutable_fill()->mutable_color()->set_alpha(1.0f);
  return slide;
}

class ControllerOnEngine : public testing::Test {
 protected:
  void SetUp() override {
    tav::SetHandledExceptionSink(
        [](const std::string& text, void*) {
          Handled().push_back(text);
          return true;
        },
        nullptr);
    bh2d::CreateInfo library;
    library.renderEngineType = bh2d::kRenderEngineOpenGL;
    bh2d = std::make_shared<rendering::BH2DController>(library);
    ASSERT_EQ(bh2d->OnStartup(nullptr, ""), 0);
    tav::InterfaceRegistry::Global().Set<rendering::BH2DController>(bh2d);

    zeRenderCreateOptions options;
    options.installPath = ZE_GLSL_DIR;
    options.renderAPI = 0;
    options.blendGroups = false;
    engine = std::make_unique<zeBHRender>(options);
    TavCoreInstanceCreateInfo info{};
    info.mode = 3;
    info.engineObject = static_cast<IBHRender*>(engine.get());
    ASSERT_EQ(controller.OnStartup(&info, ZE_GLSL_DIR), 0);
    // What starting the renderer does once a workspace is applied.
    engine->Restart();
    engine->SetNumLayers(static_cast<int>(rendering::LayerMap::kLayerCount));
    ASSERT_TRUE(Within(std::chrono::seconds(20), [&] { return engine->IsRunning(); }));
  }
  void TearDown() override {
    controller.OnShutdown();
    engine.reset();
    bh2d->OnShutdown();
    tav::SetHandledExceptionSink(nullptr, nullptr);
  }

  std::shared_ptr<rendering::BH2DController> bh2d;
  std::unique_ptr<zeBHRender> engine;
  RenderEngineController controller;
};

TEST_F(ControllerOnEngine, ASlideOfTheTwoDRendererIsMadeAttachedAndTriggered) {
  Handled().clear();
  const bh::data::Slide message = RedRectangleSlide();
  auto slide = controller.CreateSlide(message, TavLayerIndexPresentation, &tav::uuid::Null(), nullptr);
  ASSERT_NE(slide, nullptr);
  controller.CreateSlideElements(slide.get(), message, {}, nullptr, nullptr);
  ASSERT_EQ(slide->GetElementCount(), 1u);
  std::vector<zeTexObj*> objects;
  // Returns once every element object has its renderer attached (the renderer's texture exists).
  ASSERT_TRUE(slide->CreateEngineObject([&](rendering::ISlideElement&, zeTexObj* object) { objects.push_back(object); }));
  ASSERT_NE(slide->GetEngineObject(), nullptr);
  ASSERT_EQ(objects.size(), 1u) << "one render layer: the filled rectangle";
  EXPECT_NE(objects[0], nullptr);

  {
    rendering::RenderGroup group(controller);
    const zeCOLOR black{0, 0, 0, 1};
    controller.TriggerSlide(slide.get(), std::nullopt, nullptr, &black, false);
  }
  EXPECT_EQ(slide->GetObjectIndex(), 0);
  EXPECT_TRUE(Handled().empty()) << Handled().front();
  // The slide comes once: a second trigger of the same object is refused by the engine.
  auto again = slide.get();
  controller.TriggerSlide(again, std::nullopt, slide.get(), nullptr, false);
  EXPECT_EQ(Handled().size(), 1u);
  controller.ClearLayer(TavLayerIndexPresentation);
}

}  // namespace
