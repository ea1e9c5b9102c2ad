// The test-pattern controller's preview: drawn into the host's picture record (the render views'
// host frame sink) as the 2D library draws the pattern on its own, with one renderer kept between
// calls until the picture or its size changes, and the results of a state that shows nowhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tavcore/render2d/BH2D.h"
#include "tavcore/render2d/IRenderer.h"
#include "tavcore/render2d/patterns/Composite.h"
#include "tavcore/render2d/patterns/Definitions.h"
#include "tavcore/render2d/raster/Pixels.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/support/FakeRenderFaces.h"
#include "tavcore/triggering/TestPatternController.h"
#include "testPattern.pb.h"
#include "zeapi/output/zeHostFrameSink.h"

namespace tav {
namespace {

constexpr int kPreviewWidth = 96, kPreviewHeight = 54;

class TestPatternPreviewTest : public ::testing::Test {
 protected:
  TestPatternPreviewTest() {
    for (int i = 0; i < 2; ++i) {
      rendering::TavScreenInfo info;
      info.uuid = *uuid::ParseOptional(i == 0 ? "a0d1e0ce-0000-4000-8000-000000000001"
                                              : "a0d1e0ce-0000-4000-8000-000000000002");
      info.name = "Screen " + std::to_string(i + 1);
      info.width = 1280;
      info.height = 720;
      info.type = 1;
      factory->screens.push_back(info);
    }
    InterfaceRegistry::Current().Set<rendering::IRenderFactory>(factory);
    bh2d::CreateInfo info;
    info.fontsFolder = std::filesystem::path("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF").u16string();
    library.reset(bh2d::Create(info));
    controller.SetLibrary(library.get());
  }
  ~TestPatternPreviewTest() override { (void)controller.OnShutdown(); }

  static bh::data::TestPatternState ColorBars() {
    bh::data::TestPatternState state;
    state.set_show_pattern(true);
    *state.mutable_pattern() = bh2d::renderer::test_pattern::MakeTestPatternDefinitions()[2];
    return state;
  }
  struct Picture {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kPreviewWidth * kPreviewHeight * 4, 0);
    zeHostFrameSink sink;
    int written = 0;
    Picture() {
      sink.width = kPreviewWidth;
      sink.height = kPreviewHeight;
      sink.pixels = pixels.data();
      sink.user = this;
      sink.frameWritten = [](void* user, const zeHostFrameSink*) { ++static_cast<Picture*>(user)->written; };
    }
  };
  // The pattern as the library draws it at that size, straight BGRA.
  std::vector<uint8_t> Reference(const bh::data::TestPatternState& state) {
    bh::data::TestPatternRenderSettings settings;
    *settings.mutable_pattern() = state.pattern();
    settings.set_logo_type(state.logo_type());
    settings.set_screen_name("Screen 1");
    settings.set_render_width(1920);
    settings.set_render_height(1080);
    bh2d::renderer::test_pattern::Composite composite(static_cast<bh2d::IBH2DInternal*>(library.get()));
    composite.ApplySettings(settings);
    EXPECT_TRUE(composite.Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, kPreviewWidth, kPreviewHeight, 0));
    composite.Render(0, 0, true, 0);
    auto image = composite.GetRasterImage(0);
    composite.ReleaseResources(0);
    std::vector<uint8_t> bytes;
    if (!image) return bytes;
    for (int32_t y = 0; y < kPreviewHeight; ++y)
      for (int32_t x = 0; x < kPreviewWidth; ++x) {
        const auto p = bh2d::raster::Unpremultiply(image->pixels().At(x, y));
        bytes.insert(bytes.end(), {p.b, p.g, p.r, p.a});
      }
    return bytes;
  }

  test::Journal journal;
  std::shared_ptr<test::FakeRenderFactory> factory = std::make_shared<test::FakeRenderFactory>(journal);
  std::unique_ptr<bh2d::IBH2D> library;
  TestPatternController controller;
};

TEST_F(TestPatternPreviewTest, ThePreviewIsThePatternTheLibraryDraws) {
  Picture picture;
  ASSERT_EQ(controller.RenderPreview(ColorBars(), &picture.sink, kPreviewWidth, kPreviewHeight), 0);
  EXPECT_EQ(picture.written, 1);
  const auto expected = Reference(ColorBars());
  ASSERT_EQ(expected.size(), picture.pixels.size());
  EXPECT_TRUE(expected == picture.pixels);
  // Colour bars are not one colour.
  EXPECT_NE(std::vector<uint8_t>(picture.pixels.begin(), picture.pixels.begin() + 4),
            std::vector<uint8_t>(picture.pixels.end() - 4, picture.pixels.end()));
}

TEST_F(TestPatternPreviewTest, OneRendererServesUntilThePictureOrItsSizeChanges) {
  Picture first, second;
  auto state = ColorBars();
  struct Step {
    const char* what;
    Picture* picture;
    int width;
    bool identify;
    int renderers;
  };
  const Step steps[] = {
      {"first call", &first, kPreviewWidth, false, 1},
      {"the same again", &first, kPreviewWidth, false, 1},
      {"only the overlays flag", &first, kPreviewWidth, true, 1},
      {"another size", &first, kPreviewWidth - 16, true, 2},
      {"another picture", &second, kPreviewWidth - 16, true, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    state.set_identify_screens(s.identify);
    EXPECT_EQ(controller.RenderPreview(state, &s.picture->sink, s.width, kPreviewHeight), 0);
    EXPECT_EQ(controller.PreviewRenderersMade(), s.renderers);
  }
  EXPECT_EQ(first.written, 4);
  // Another pattern keeps the renderer and changes the picture.
  const auto bars = second.pixels;
  state.mutable_pattern()->CopyFrom(bh2d::renderer::test_pattern::MakeTestPatternDefinitions()[4]);
  EXPECT_EQ(controller.RenderPreview(state, &second.sink, kPreviewWidth - 16, kPreviewHeight), 0);
  EXPECT_EQ(controller.PreviewRenderersMade(), 3);
  EXPECT_NE(bars, second.pixels);
}

TEST_F(TestPatternPreviewTest, AStateThatShowsNowhereOrNoRenderSideGivesItsResult) {
  Picture picture;
  auto unnamed = ColorBars();
  unnamed.set_display_location(bh::data::TestPatternState::DISPLAY_LOCATION_SPECIFIC_SCREEN);
  EXPECT_EQ(controller.RenderPreview(unnamed, &picture.sink, kPreviewWidth, kPreviewHeight), -4);
  // Stage screens on a system of audience screens: the first screen's settings.
  auto stage = ColorBars();
  stage.set_display_location(bh::data::TestPatternState::DISPLAY_LOCATION_STAGE_SCREENS);
  EXPECT_EQ(controller.RenderPreview(stage, &picture.sink, kPreviewWidth, kPreviewHeight), 0);
  factory->screens.clear();
  EXPECT_EQ(controller.RenderPreview(ColorBars(), &picture.sink, kPreviewWidth, kPreviewHeight), -4);
  InterfaceRegistry::Current().Set<rendering::IRenderFactory>(std::shared_ptr<rendering::IRenderFactory>());
  EXPECT_EQ(controller.RenderPreview(ColorBars(), &picture.sink, kPreviewWidth, kPreviewHeight), -3);
  EXPECT_EQ(picture.written, 1);
}

}  // namespace
}  // namespace tav
