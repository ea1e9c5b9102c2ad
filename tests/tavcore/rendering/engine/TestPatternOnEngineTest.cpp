// A test pattern drawn by the 2D renderer onto a screen of the engine library itself, read back
// through the sidebar preview and held against the colour bars drawn by ImageMagick.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../WorkspaceFixtures.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/support/SlideOnEngine.h"
#include "testPattern.pb.h"

namespace {

using namespace std::chrono_literals;
using rendering::fixtures::Kind;

constexpr const char* kColorBars = "47B7533A-4561-444C-896A-952BA32F32AC";

// The bars on their 1920 x 1080 grid: left, top, right, bottom and colour; the one band that runs
// from black to white is drawn apart.
struct Bar {
  int left, top, right, bottom;
  uint32_t rgb;
};
constexpr Bar kBars[] = {
    {0, 0, 240, 630, 0x666666},       {240, 0, 445, 630, 0xC0BFBF},     {445, 0, 651, 630, 0xBFBF00},
    {651, 0, 857, 630, 0x00BFBF},     {857, 0, 1063, 630, 0x00BF00},    {1063, 0, 1269, 630, 0xBF00BF},
    {1269, 0, 1475, 630, 0xBF0000},   {1475, 0, 1680, 630, 0x0000BF},   {1680, 0, 1920, 630, 0x666666},
    {0, 630, 240, 720, 0x00FFFF},     {240, 630, 445, 720, 0x00214C},   {445, 630, 1680, 720, 0xBFBFBF},
    {1680, 630, 1920, 720, 0x0000FF}, {0, 720, 240, 810, 0xFFFF00},     {240, 720, 445, 810, 0x32006A},
    {1680, 720, 1920, 810, 0xFF0000}, {0, 810, 240, 1080, 0x262626},    {240, 810, 549, 1080, 0x000000},
    {549, 810, 960, 1080, 0xFFFFFF},  {960, 810, 1268, 1080, 0x000000}, {1268, 810, 1337, 1080, 0x050505},
    {1337, 810, 1405, 1080, 0x000000}, {1405, 810, 1474, 1080, 0x0A0A0A}, {1474, 810, 1680, 1080, 0x000000},
    {1680, 810, 1920, 1080, 0x262626},
};

constexpr double kScale = static_cast<double>(tav::test::SidebarPicture::kWidth) / 1920;

int Scaled(int v) { return static_cast<int>(v * kScale + 0.5); }

// ImageMagick's drawing of the bars at the preview's size.
std::string BarsDrawing() {
  std::string draw;
  char text[160];
  for (const Bar& bar : kBars) {
    std::snprintf(text, sizeof text, " -fill '#%06X' -draw 'rectangle %d,%d %d,%d'", bar.rgb, Scaled(bar.left),
                  Scaled(bar.top), Scaled(bar.right) - 1, Scaled(bar.bottom) - 1);
    draw += text;
  }
  const int x = Scaled(445), y = Scaled(720), w = Scaled(1680) - x, h = Scaled(810) - y;
  std::snprintf(text, sizeof text, " \\( -size %dx%d gradient:black-white -rotate -90 \\) -geometry +%d+%d -composite",
                h, w, x, y);
  return draw + text;
}

// The preview's pixel at a place of the 1920 x 1080 grid, as 0xRRGGBB.
uint32_t At(const std::vector<uint8_t>& bgra, int x, int y) {
  const size_t at = (static_cast<size_t>(Scaled(y)) * tav::test::SidebarPicture::kWidth + Scaled(x)) * 4;
  return uint32_t{bgra[at + 2]} << 16 | uint32_t{bgra[at + 1]} << 8 | bgra[at];
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

class TestPatternOnEngine : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(on.Start(ZE_GLSL_DIR)); }
  void TearDown() override {
    pattern.reset();
    if (view) render.DestroyRenderView(view);
    on.Stop();
  }

  tav::test::ReportRecorder reports;
  tav::test::EngineOnLlvmpipe on;
  rendering::RenderEngineController& render = *on.render;
  tav::test::SidebarPicture sidebar{[this](void* record, int width, int height) {
    EXPECT_EQ(render.RenderPreview(0, record, width, height), 0);
  }};
  void* view = nullptr;
  std::unique_ptr<rendering::ITestPattern> pattern;
};

TEST_F(TestPatternOnEngine, ColourBarsOnAScreenAreWhatImageMagickDraws) {
  // Generous: llvmpipe on a loaded machine restarts slowly.
  render.SetStartWait([](const std::function<bool()>& running) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!running()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  });
  render.ApplyWorkspace(rendering::fixtures::Workspace({Kind::Single}));
  TavUUID screen{};
  ASSERT_TRUE(tav::uuid::FromString(rendering::fixtures::ScreenId(0), &screen));
  // A screen's test-pattern layer is shown on it by the audience look, not by the workspace.
  bh::data::TavAudienceLook look;
  look.add_screen_looks()->mutable_tav_screen_uuid()->set_string(rendering::fixtures::ScreenId(0));
  render.SetAudienceLook(&look);
  ASSERT_EQ(render.SetSidebarPreviewScreenID(screen), 0);
  view = render.CreateRenderView(0, sidebar.Window(), nullptr);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(tav::test::Within(20s, [&] { return sidebar.Frames() > 0; }));

  bh::data::TestPatternRenderSettings settings;
  settings.mutable_pattern()->mutable_uuid()->set_string(kColorBars);
  settings.set_render_width(1920);
  settings.set_render_height(1080);
  pattern = render.CreateTestPattern(screen, settings);
  ASSERT_NE(pattern, nullptr);
  pattern->Preroll();
  render.TriggerTestPattern(pattern.get(), nullptr);

  // The green bar lies under the middle of the picture.
  std::vector<uint8_t> picture;
  ASSERT_TRUE(tav::test::Within(30s, [&] { return Near(At(picture = sidebar.Take(), 960, 315), 0x00BF00, 2); }))
      << std::hex << At(picture, 960, 315);
  for (const Bar& bar : kBars) {
    const int x = (bar.left + bar.right) / 2, y = (bar.top + bar.bottom) / 2;
    EXPECT_TRUE(Near(At(picture, x, y), bar.rgb, 3)) << x << "," << y << ": " << std::hex << At(picture, x, y);
  }
  const double difference = tav::test::SidebarPicture::DifferenceFrom(picture, BarsDrawing());
  EXPECT_GE(difference, 0.0) << "ImageMagick compares";
  EXPECT_LT(difference, 4.0);
  EXPECT_TRUE(reports.Messages().empty()) << reports.Messages().front();

  render.ClearTestPattern(pattern.get());
  EXPECT_FALSE(sidebar.WaitForMiddle(0x000000, 30s).empty()) << "cleared";
}

}  // namespace
