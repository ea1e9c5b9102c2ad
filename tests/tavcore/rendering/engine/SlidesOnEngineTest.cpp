// A slide drawn by the 2D renderer, made and triggered through the controller on the engine
// library: the slide object carries one element object fed by the renderer, and the trigger lands.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "../WorkspaceFixtures.h"
#include "tavcore/render2d/BH2DController.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/rendering/SkiaElement.h"
#include "tavcore/rendering/SkiaSlide.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/support/SlideOnEngine.h"
#include "zeapi/facade/zeBHRender.h"

namespace {

using namespace std::chrono_literals;
using rendering::RenderEngineController;

class ControllerOnEngine : public testing::Test {
 protected:
  void SetUp() override {
    // The core draws these slides itself.
    bh::data::ResolvedFeatureFlags flags;
    flags.set_core_slide_rendering(true);
    DocumentStateStore::Instance().feature_flags.Set(flags);
    ASSERT_TRUE(on.Start(ZE_GLSL_DIR));
  }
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

// An element that goes while its layers are still being attached waits for them: when it is gone,
// no attach task still runs on its layers.
TEST_F(ControllerOnEngine, AnElementGoneBeforeItsAttachEndsWaitsForIt) {
  const bh::data::Slide message = tav::test::RedRectangleSlide();
  zeTexObj* slideObject = on.engine->CreateSlide(1920, 1080, static_cast<zeScaleMode>(0));
  ASSERT_NE(slideObject, nullptr);
  auto element = std::make_unique<rendering::elements::SkiaElement>(message.elements(0), nullptr, &controller);
  element->SetEngine(on.engine.get(), slideObject);
  const std::vector<std::shared_future<void>> attaching = element->Preroll();
  ASSERT_EQ(attaching.size(), 1u) << "one composite layer";
  element.reset();
  for (const auto& task : attaching)
    EXPECT_EQ(task.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  on.engine->ReleaseObject(slideObject);
}

// A host that draws its previews itself (mode 2): the controller makes its own engine, the sidebar
// view has no window, and the host reads the sidebar screen's picture through RenderPreview.
class SlideOnOwnEngine : public testing::Test {
 protected:
  void SetUp() override {
    // The core draws these slides itself.
    bh::data::ResolvedFeatureFlags flags;
    flags.set_core_slide_rendering(true);
    DocumentStateStore::Instance().feature_flags.Set(flags);
    ASSERT_TRUE(own.Start(ZEAPI_LIBRARY_DIR));
  }
  void TearDown() override {
    slide.reset();
    if (view) render->DestroyRenderView(view);
    own.Stop();
  }

  tav::test::ReportRecorder reports;
  tav::test::OwnEngineOnLlvmpipe own;
  std::shared_ptr<RenderEngineController> render = own.render;
  tav::test::SidebarPicture sidebar{[this](void* record, int width, int height) {
    EXPECT_EQ(render->RenderPreview(0, record, width, height), 0);
  }};
  void* view = nullptr;
  std::shared_ptr<rendering::ISlide> slide;
};

TEST_F(SlideOnOwnEngine, ARedRectangleOnTheSidebarScreenIsWhatImageMagickDraws) {
  render->ApplyWorkspace(rendering::fixtures::Workspace({rendering::fixtures::Kind::Single}));
  TavUUID screen{};
  ASSERT_TRUE(tav::uuid::FromString(rendering::fixtures::ScreenId(0), &screen));
  ASSERT_EQ(render->SetSidebarPreviewScreenID(screen), 0);
  view = render->CreateRenderView(0, nullptr, nullptr);
  ASSERT_NE(view, nullptr) << "a host without windows gets a view of its own";
  ASSERT_FALSE(sidebar.WaitForMiddle(0x000000, 60s).empty()) << "the view draws the black screen";

  const bh::data::Slide message = tav::test::RedRectangleSlide();
  slide = render->CreateSlide(message, TavLayerIndexPresentation, &tav::uuid::Null(), nullptr);
  ASSERT_NE(slide, nullptr);
  ASSERT_NE(dynamic_cast<rendering::SkiaSlide*>(slide.get()), nullptr);
  render->CreateSlideElements(slide.get(), message, {}, nullptr, nullptr);
  ASSERT_TRUE(slide->CreateEngineObject({}));
  {
    rendering::RenderGroup group(*render);
    const zeCOLOR black{0, 0, 0, 1};
    render->TriggerSlide(slide.get(), std::nullopt, nullptr, &black, false);
  }
  const std::vector<uint8_t> onAir = sidebar.WaitForMiddle(0xFF0000, 60s);
  ASSERT_FALSE(onAir.empty()) << std::hex << tav::test::SidebarPicture::Middle(sidebar.Take());
  // At 0.375 of 1920x1080 the rectangle's edges fall between pixels: only that band may differ.
  const long differing = tav::test::SidebarPicture::PixelsDifferingFrom(
      onAir, "-fill '#FF0000' -draw 'rectangle 144,81 575,323'", "5%");
  RecordProperty("pixels_differing", static_cast<int>(differing));
  EXPECT_GE(differing, 0) << "ImageMagick compares";
  EXPECT_LE(differing, 1350);
  EXPECT_TRUE(reports.Messages().empty()) << reports.Messages().front();

  render->ClearLayer(TavLayerIndexPresentation);
  EXPECT_FALSE(sidebar.WaitForMiddle(0x000000, 60s).empty()) << "cleared";
}

}  // namespace
