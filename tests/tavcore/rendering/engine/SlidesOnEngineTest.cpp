// A slide drawn by the 2D renderer, made and triggered through the controller on the engine
// library: the slide object carries one element object fed by the renderer, and the trigger lands.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "tavcore/render2d/BH2DController.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/rendering/SkiaSlide.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/support/SlideOnEngine.h"
#include "zeapi/facade/zeBHRender.h"

namespace {

using rendering::RenderEngineController;

class ControllerOnEngine : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(on.Start(ZE_GLSL_DIR)); }
  void TearDown() override { on.Stop(); }

  tav::test::ReportRecorder reports;
  tav::test::EngineOnLlvmpipe on;
  RenderEngineController& controller = *on.render;
};

TEST_F(ControllerOnEngine, ASlideOfTheTwoDRendererIsMadeAttachedAndTriggered) {
  const bh::data::Slide message = tav::test::RedRectangleSlide();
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
  EXPECT_TRUE(reports.Messages().empty()) << reports.Messages().front();
  // The slide comes once: a second trigger of the same object is refused by the engine.
  auto again = slide.get();
  controller.TriggerSlide(again, std::nullopt, slide.get(), nullptr, false);
  EXPECT_EQ(reports.Messages().size(), 1u);
  controller.ClearLayer(TavLayerIndexPresentation);
}

}  // namespace
