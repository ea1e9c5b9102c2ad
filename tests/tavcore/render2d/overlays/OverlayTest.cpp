// The identification overlays by pixel: frames, label places and pieces, diamonds and their colours.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <mutex>

#include "../LibraryTestSupport.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "tavcore/render2d/overlays/IdentificationOverlay.h"
#include "tavcore/render2d/patterns/Definitions.h"
#include "tavcore/text/fonts/AvailableFonts.h"
#include "tavcore/text/fonts/FontLibrary.h"

namespace overlaytest {
namespace {

using bh2d::raster::Pixel;
using bh2d::renderer::IdentificationOverlay;
using bh2d::renderer::LayerIdentificationOverlay;

constexpr const char* kRoboto = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF";

// The text engine's installed fonts, loaded once for the program as the core does at start-up.
void LoadFonts() {
  static std::once_flag once;
  std::call_once(once, [] {
    bhtext::FontLibrary::Initialize<bhtext::AvailableFonts>(kRoboto);
    bhtext::FontLibrary::Instance();
  });
}

struct Drawn {
  std::unique_ptr<bh2d::IBH2DInternal> library = render2dtest::MakeLibrary();
  std::shared_ptr<bh2d::raster::Image> image;
  Pixel At(int x, int y) const { return bh2d::raster::Unpremultiply(image->pixels().At(x, y)); }
};

bh::data::IdentificationOverlay_Output Output(int x, int y, int w, int h, const std::string& name, double fps) {
  bh::data::IdentificationOverlay_Output output;
  output.set_x(x);
  output.set_y(y);
  output.set_width(w);
  output.set_height(h);
  output.set_name(name);
  output.set_frame_rate(fps);
  return output;
}

// Draws the overlay once at the screen's size; the labels of the drawing are handed back too.
Drawn DrawScreen(const bh::data::IdentificationOverlay& record, int width, int height,
                 std::vector<IdentificationOverlay::Label>* labels = nullptr) {
  LoadFonts();
  Drawn drawn;
  IdentificationOverlay overlay(drawn.library.get());
  overlay.ApplySettings(record);
  EXPECT_TRUE(overlay.Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, width, height, 0));
  overlay.Render(0, 0, true, 0);
  drawn.image = overlay.GetRasterImage(0);
  if (labels)
    for (const auto& label : overlay.Labels()) labels->push_back({nullptr, label.framed, label.frame});
  overlay.ReleaseResources(0);
  return drawn;
}

// The bounds of light label ink (grey glyph bodies) inside a box.
struct Ink {
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
  float CentreX() const { return (left + right) / 2.0f; }
  float CentreY() const { return (top + bottom) / 2.0f; }
};
Ink LabelInk(const Drawn& drawn, int x0, int y0, int x1, int y1) {
  Ink ink;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Pixel p = drawn.At(x, y);
      if (p.a > 200 && p.r > 150 && std::abs(p.r - p.g) < 8 && std::abs(p.g - p.b) < 8) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
    }
  return ink;
}

bool IsColor(const Pixel& p, uint32_t rgb) {
  return p.a == 255 && p.r == ((rgb >> 16) & 0xFF) && p.g == ((rgb >> 8) & 0xFF) && p.b == (rgb & 0xFF);
}

TEST(IdentificationOverlay, OneOutputCoveringTheScreenHasOneFrameAndOneCombinedLabel) {
  bh::data::IdentificationOverlay record;
  record.set_screen_name("Main");
  *record.add_outputs() = Output(0, 0, 1920, 1080, "Projector", 60);
  std::vector<IdentificationOverlay::Label> labels;
  const Drawn drawn = DrawScreen(record, 1920, 1080, &labels);
  ASSERT_TRUE(drawn.image);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_TRUE(labels[0].framed);
  // The four-pixel cyan frame lies inside the output.
  for (int x : {0, 3}) EXPECT_TRUE(IsColor(drawn.At(x, 700), 0x00FFFF)) << x;
  EXPECT_EQ(drawn.At(5, 700).a, 0);
  EXPECT_TRUE(IsColor(drawn.At(1916, 1000), 0x00FFFF));
  EXPECT_TRUE(IsColor(drawn.At(900, 1079), 0x00FFFF));
  // The label: centred, its middle near a quarter of the height.
  const Ink ink = LabelInk(drawn, 8, 8, 1912, 1072);
  EXPECT_NEAR(ink.CentreX(), 960, 12);
  EXPECT_NEAR(ink.CentreY(), 270, 40);
  // Its pieces: the screen's name, the output's name, size and rate; no screen size line.
  const auto pieces =
      IdentificationOverlay::LabelPieces("Main", 1920, 1080, true, &record.outputs(0));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].text, "Main\n");
  EXPECT_FLOAT_EQ(pieces[0].size, 135);
  EXPECT_TRUE(pieces[0].bold);
  EXPECT_EQ(pieces[1].text, "Projector\n");
  EXPECT_FLOAT_EQ(pieces[1].size, 90);
  EXPECT_EQ(pieces[2].text, "1920 x 1080\n60fps");
  EXPECT_FLOAT_EQ(pieces[2].size, 60);
  EXPECT_FALSE(pieces[2].bold);
}

TEST(IdentificationOverlay, TwoOutputsOnAWideScreenKeepTheScreenLabelBetweenThem) {
  bh::data::IdentificationOverlay record;
  record.set_screen_name("Wall");
  *record.add_outputs() = Output(0, 0, 1920, 1080, "Left", 59.94);
  *record.add_outputs() = Output(1920, 0, 1920, 1080, "Right", 50);
  std::vector<IdentificationOverlay::Label> labels;
  const Drawn drawn = DrawScreen(record, 3840, 1080, &labels);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_FALSE(labels[2].framed);
  EXPECT_TRUE(IsColor(drawn.At(1, 540), 0x00FFFF));
  EXPECT_TRUE(IsColor(drawn.At(1921, 540), 0xFF0000));
  EXPECT_TRUE(IsColor(drawn.At(1918, 540), 0x00FFFF));
  EXPECT_NEAR(LabelInk(drawn, 8, 8, 1700, 1072).CentreX(), 960, 12);
  EXPECT_NEAR(LabelInk(drawn, 2140, 8, 3832, 1072).CentreX(), 2880, 12);
  const Ink screen = LabelInk(drawn, 1740, 8, 2100, 1072);
  EXPECT_NEAR(screen.CentreX(), 1920, 12);
  EXPECT_NEAR(screen.CentreY(), 270, 40);
  const auto pieces = IdentificationOverlay::LabelPieces("Wall", 3840, 1080, true, nullptr);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1].text, "3840 x 1080\n");
  // The same drawing through the tool.
  tavtest::ScratchDir dir;
  const std::string tool = std::string(TAV_LIBRARY_DIR) + "/../bin/render2d";
  ASSERT_EQ(tavtest::RunCommand(tool + " overlay 3840x1080 Wall 0,0,1920,1080,Left,59.94 1920,0,1920,1080,Right,50 -o " +
                                (dir / "wall.png").string())
                .exit_code,
            0);
  EXPECT_EQ(tavtest::RunCommand("identify -format %wx%h " + (dir / "wall.png").string()).output, "3840x1080");
  EXPECT_EQ(tavtest::RunCommand("convert " + (dir / "wall.png").string() + " -format '%[pixel:p{1921,540}]' info:")
                .output,
            "srgba(255,0,0,1)");
}

TEST(IdentificationOverlay, FiveOutputsCycleTheFrameColours) {
  bh::data::IdentificationOverlay record;
  record.set_screen_name("Five");
  for (int i = 0; i < 5; ++i) *record.add_outputs() = Output(384 * i, 540, 384, 540, "O" + std::to_string(i), 30);
  const Drawn drawn = DrawScreen(record, 1920, 1080);
  const uint32_t expected[] = {0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0x00FFFF};
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(IsColor(drawn.At(384 * i + 1, 800), expected[i])) << i;
    EXPECT_TRUE(IsColor(drawn.At(384 * i + 100, 542), expected[i])) << i;
    EXPECT_EQ(drawn.At(384 * i + 5, 800).a, 0) << i;
  }
  EXPECT_EQ(drawn.At(960, 530).a, 0);
  // Each output's label centred over it, a quarter down.
  const Ink third = LabelInk(drawn, 768 + 6, 546, 1152 - 6, 1074);
  EXPECT_NEAR(third.CentreX(), 960, 12);
  EXPECT_NEAR(third.CentreY(), 540 + 135, 40);
}

TEST(IdentificationOverlay, RecordChangesAndFrameRateTexts) {
  LoadFonts();
  auto library = render2dtest::MakeLibrary();
  IdentificationOverlay overlay(library.get());
  bh::data::IdentificationOverlay record;
  record.set_screen_name("A");
  *record.add_outputs() = Output(0, 0, 640, 360, "X", 60);
  overlay.ApplySettings(record);
  ASSERT_TRUE(overlay.Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, 640, 360, 0));
  overlay.Render(0, 0, true, 0);
  EXPECT_EQ(overlay.Labels().size(), 1u);
  overlay.ApplySettings(record);
  EXPECT_EQ(overlay.Labels().size(), 1u);
  record.set_screen_name("B");
  overlay.ApplySettings(record);
  EXPECT_TRUE(overlay.Labels().empty());
  overlay.Render(0, 0, true, 0);
  record.mutable_outputs(0)->set_frame_rate(50);
  overlay.ApplySettings(record);
  EXPECT_TRUE(overlay.Labels().empty());
  overlay.ReleaseResources(0);
  using bh2d::renderer::test_pattern::FormatFrameRate;
  for (auto [rate, text] : {std::pair{30.0, "30fps"}, {29.97, "29.97fps"}, {25.004, "25fps"}, {29.5, "29.50fps"},
                            {59.94, "59.94fps"}, {60.0, "60fps"}})
    EXPECT_EQ(FormatFrameRate(rate), text);
}

// Premultiplied `top` (ARGB) over `bottom` (ARGB), unpremultiplied again.
Pixel Over(uint32_t top, uint32_t bottom) {
  auto channel = [](uint32_t c, int shift) { return ((c >> shift) & 0xFF) / 255.0; };
  const double ta = channel(top, 24), ba = channel(bottom, 24);
  const double a = ta + ba * (1 - ta);
  auto mix = [&](int shift) {
    const double v = (channel(top, shift) * ta + channel(bottom, shift) * ba * (1 - ta)) / a;
    return static_cast<uint8_t>(std::lround(v * 255));
  };
  return {mix(0), mix(8), mix(16), static_cast<uint8_t>(std::lround(a * 255))};
}

uint32_t Lerp(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double v = (1 - t) * ((a >> shift) & 0xFF) + t * ((b >> shift) & 0xFF);
    out |= static_cast<uint32_t>(std::lround(v)) << shift;
  }
  return out;
}

TEST(LayerIdentificationOverlay, DiamondsAtTheirHeightsInTheirColoursWithTheNameBeside) {
  LoadFonts();
  for (auto [layer, centreY] : {std::pair{0, 810}, {2, 594}, {5, 270}}) {
    SCOPED_TRACE(layer);
    Drawn drawn;
    bh::data::LayerIdentificationOverlay record;
    record.set_layer(static_cast<bh::data::LayerIdentificationOverlay_Layer>(layer));
    auto overlay = drawn.library->CreateLayerIdentificationOverlay(record);
    ASSERT_TRUE(overlay->Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, 1920, 1080, 0));
    overlay->Render(0, 0, true, 0);
    drawn.image = overlay->GetRasterImage(0);
    overlay->ReleaseResources(0);
    // The body over its own shadow (black at alpha 127, blurred: full inside the diamond).
    const uint32_t body = Lerp(0xDC9E4735, 0xDC9D7F1C, layer / 5.0);
    const Pixel expected = Over(body, 0x7F000000);
    const Pixel centre = drawn.At(960, centreY);
    EXPECT_NEAR(centre.r, expected.r, 2);
    EXPECT_NEAR(centre.g, expected.g, 2);
    EXPECT_NEAR(centre.b, expected.b, 2);
    EXPECT_NEAR(centre.a, expected.a, 2);
    // 640 wide and 360 high.
    EXPECT_GT(drawn.At(960, centreY - 170).a, 200);
    EXPECT_EQ(drawn.At(960, centreY - 195).a, 0);
    EXPECT_GT(drawn.At(960 - 310, centreY).a, 200);
    EXPECT_EQ(drawn.At(960 - 340, centreY).a, 0);
    // The outline: the outline colour over the body at the right corner.
    const uint32_t outline = Lerp(0xDCCC5C46, 0xDCCCA520, layer / 5.0);
    const Pixel corner = drawn.At(1278, centreY);
    EXPECT_NEAR(corner.r, (outline >> 16) & 0xFF, 12);
    EXPECT_NEAR(corner.g, (outline >> 8) & 0xFF, 12);
    // The name starts 20 pixels right of the diamond's right corner.
    const Ink ink = LabelInk(drawn, 1282, centreY - 40, 1920, centreY + 40);
    EXPECT_GE(ink.left, 1300);
    EXPECT_LE(ink.left, 1312);
    EXPECT_NEAR(ink.CentreY(), centreY, 12);
  }
  // Layer 2 through the tool, read back by ImageMagick: the diamond's opaque middle, clear above it.
  tavtest::ScratchDir dir;
  const std::string tool = std::string(TAV_LIBRARY_DIR) + "/../bin/render2d";
  const std::string png = (dir / "layer.png").string();
  ASSERT_EQ(tavtest::RunCommand(tool + " layer-overlay 2 --name Lyrics -o " + png).exit_code, 0);
  EXPECT_EQ(tavtest::RunCommand("identify -format %wx%h " + png).output, "1920x1080");
  const Pixel expected = Over(Lerp(0xDC9E4735, 0xDC9D7F1C, 2 / 5.0), 0x7F000000);
  auto alpha = [&](int x, int y) {
    const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}.a";
    return std::stoi(tavtest::RunCommand("convert " + png + " -format '%[fx:int(255*" + at + "+0.5)]' info:").output);
  };
  EXPECT_NEAR(alpha(960, 594), expected.a, 2);
  EXPECT_EQ(alpha(960, 594 - 195), 0);
}

TEST(LayerIdentificationOverlay, NamesAndRedrawFlag) {
  LoadFonts();
  auto library = render2dtest::MakeLibrary();
  LayerIdentificationOverlay overlay(library.get());
  bh::data::LayerIdentificationOverlay record;
  const std::pair<int, const char*> names[] = {{0, "Video Input"}, {1, "Media"}, {3, "Announcements"},
                                               {5, "Messages"},     {7, "Media"}, {-1, "Messages"}};
  for (auto [layer, name] : names) {
    record.set_layer(static_cast<bh::data::LayerIdentificationOverlay_Layer>(layer));
    overlay.ApplySettings(record);
    EXPECT_EQ(overlay.ShownName(), name) << layer;
  }
  record.set_layer_name("Lower Third");
  overlay.ApplySettings(record);
  EXPECT_EQ(overlay.ShownName(), "Lower Third");
  ASSERT_TRUE(overlay.Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, 640, 360, 0));
  overlay.Render(0, 0, true, 0);
  EXPECT_FALSE(overlay.NeedsRenderFlag());
  overlay.ApplySettings(record);
  EXPECT_FALSE(overlay.NeedsRenderFlag());
  record.set_layer(bh::data::LayerIdentificationOverlay_Layer_LAYER_MEDIA);
  overlay.ApplySettings(record);
  EXPECT_TRUE(overlay.NeedsRenderFlag());
  overlay.ReleaseResources(0);
}

}  // namespace
}  // namespace overlaytest
