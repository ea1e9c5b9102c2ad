// Lines, radar and the bouncing logo at given times; the logo overlay; solid colour and text.
#include <cmath>
#include <numbers>

#include "PatternTestSupport.h"
#include "support/Command.h"
#include "tavcore/render2d/raster/PngEncoder.h"
#include "testPattern.pb.h"

namespace patterntest {
namespace {

TEST(Lines, TheLineOfEachMoveAtItsTime) {
  PatternLibrary library;
  const auto settings = SettingsOf(Lines::Definition());
  // Speed 50 %: 2.5 s a move. At 0.5 s the vertical line at 0.2 W.
  const auto first = DrawSettings(library.get(), settings, 1920, 1080, 0.5);
  ASSERT_TRUE(first);
  EXPECT_EQ(Argb(*first, 383, 500), 0xFFFFFF00u);
  EXPECT_EQ(Argb(*first, 384, 900), 0xFFFFFF00u);
  EXPECT_EQ(Argb(*first, 387, 500), 0xFF000000u);
  EXPECT_EQ(Argb(*first, 380, 500), 0xFF000000u);
  // At 3.0 s the diagonal from (0.4 W, 0) to (-0.6 W, H): through (576, 108) and (288, 270).
  const auto second = DrawSettings(library.get(), settings, 1920, 1080, 3.0);
  ASSERT_TRUE(second);
  EXPECT_EQ(Argb(*second, 576, 108), 0xFFFFFF00u);
  EXPECT_EQ(Argb(*second, 288, 270), 0xFFFFFF00u);
  EXPECT_EQ(Argb(*second, 384, 500), 0xFF000000u);
  EXPECT_EQ(Argb(*second, 576, 130), 0xFF000000u);
}

TEST(Lines, ReordersAndShortListsLeaveWhatCannotBeRead) {
  PatternLibrary library;
  Lines lines(library.get());
  lines.ApplySettings(SettingsOf(Lines::Definition()));
  // Speed first and colours after: neither colour position holds a colour any more, the speed
  // position holds a colour; nothing changes.
  auto reordered = SettingsOf(Lines::Definition());
  auto* props = reordered.mutable_pattern()->mutable_properties();
  props->SwapElements(0, 2);
  props->Mutable(2)->mutable_color_property()->mutable_value()->set_green(0);
  lines.ApplySettings(reordered);
  auto image = DrawFrame(lines, 1920, 1080, 0.5);
  ASSERT_TRUE(image);
  EXPECT_EQ(Argb(*image, 383, 500), 0xFFFFFF00u);
  EXPECT_EQ(Argb(*image, 100, 500), 0xFF000000u);
  // A white background alone (one property is missing: the speed stays 50 %).
  auto two = SettingsOf(Lines::Definition());
  two.mutable_pattern()->mutable_properties()->RemoveLast();
  two.mutable_pattern()->mutable_properties(1)->mutable_color_property()->mutable_value()->set_red(1);
  two.mutable_pattern()->mutable_properties(1)->mutable_color_property()->mutable_value()->set_green(1);
  two.mutable_pattern()->mutable_properties(1)->mutable_color_property()->mutable_value()->set_blue(1);
  lines.ApplySettings(two);
  image = DrawFrame(lines, 1920, 1080, 0.5);
  ASSERT_TRUE(image);
  EXPECT_EQ(Argb(*image, 383, 500), 0xFFFFFF00u);
  EXPECT_EQ(Argb(*image, 100, 500), 0xFFFFFFFFu);
}

TEST(Radar, TrailStopsFollowTheBeam) {
  const bh2d::raster::Color4f yellow{1, 1, 0, 1};
  struct Case {
    float x;
    std::vector<std::pair<float, float>> stops;  // position, alpha
  };
  for (const Case& c : {Case{0.8f, {{0, 0.64f}, {0.05f, 0.8f}, {0.05f, 0}, {0.8f, 0}, {1, 0.64f}}},
                        Case{0.5f, {{0.5f, 0}, {0.75f, 0.8f}, {0.75f, 0}}}}) {
    const auto stops = Radar::TrailStops(yellow, c.x);
    ASSERT_EQ(stops.size(), c.stops.size()) << c.x;
    for (size_t i = 0; i < stops.size(); ++i) {
      EXPECT_NEAR(stops[i].position, c.stops[i].first, 1e-5) << c.x << " " << i;
      EXPECT_NEAR(stops[i].color.a, c.stops[i].second, 1e-5) << c.x << " " << i;
    }
  }
}

// The pixel at angle `degrees` (clockwise from +x) and radius r around the centre of 1920 x 1080.
uint32_t AtAngle(const bh2d::raster::Image& image, double degrees, double r) {
  const double a = degrees * std::numbers::pi / 180;
  return Argb(image, static_cast<int>(960 + r * std::cos(a)), static_cast<int>(540 + r * std::sin(a)));
}

TEST(Radar, BeamDownAtTheStartTurningClockwiseWithItsTrail) {
  PatternLibrary library;
  auto settings = SettingsOf(Radar::Definition());
  settings.mutable_pattern()->mutable_properties(2)->mutable_bool_property()->set_value(false);
  // Speed 50 %: a turn in 2.5 s.
  const auto start = DrawSettings(library.get(), settings, 1920, 1080, 0);
  ASSERT_TRUE(start);
  EXPECT_EQ(AtAngle(*start, 90, 400), 0xFFFFFF00u);
  EXPECT_EQ(AtAngle(*start, 270, 400), 0xFF000000u);
  // Trail alpha at x = 0.5 (1.25 s): the beam points up (position 0.75); halfway back along the
  // trail (position 0.625, 225 degrees) alpha 0.4; ahead of the beam nothing.
  const auto half = DrawSettings(library.get(), settings, 1920, 1080, 1.25);
  ASSERT_TRUE(half);
  EXPECT_EQ(AtAngle(*half, 270, 400), 0xFFFFFF00u);
  EXPECT_TRUE(Near(AtAngle(*half, 225, 400), 0xFF666600, 3));
  EXPECT_TRUE(Near(AtAngle(*half, 262, 400), 0xFFBABA00, 4));  // 0.8 x (262 / 360 - 0.5) / 0.25
  EXPECT_EQ(AtAngle(*half, 278, 400), 0xFF000000u);
  EXPECT_EQ(AtAngle(*half, 170, 400), 0xFF000000u);
  // At x = 0.8 (2.0 s) the trail wraps through position 0: alpha 0.64 at 0 degrees.
  const auto late = DrawSettings(library.get(), settings, 1920, 1080, 2.0);
  ASSERT_TRUE(late);
  EXPECT_TRUE(Near(AtAngle(*late, 0.5, 400), 0xFFA3A300, 4));
  EXPECT_EQ(AtAngle(*late, 18 + 1, 400), 0xFF000000u);
  // The grid: white at half opacity on black, every 40 from the centre.
  const auto grid = DrawSettings(library.get(), SettingsOf(Radar::Definition()), 1920, 1080, 1.25);
  EXPECT_NE(Argb(*grid, 960 + 400, 910), 0xFF000000u);
  EXPECT_EQ(Argb(*grid, 960 + 420, 910), 0xFF000000u);
}

TEST(LogoBounce, SpeedsCornerBounceAndReturnToTheCentre) {
  PatternLibrary library;
  for (auto [percent, expected] : {std::pair{50.0, 229.10f}, {0.0, 76.37f}, {100.0, 381.84f}}) {
    LogoBounce logo(library.get());
    auto settings = SettingsOf(LogoBounce::Definition());
    settings.mutable_pattern()->mutable_properties(0)->mutable_double_property()->set_value(percent);
    logo.ApplySettings(settings);
    EXPECT_NEAR(logo.AxisSpeed(), expected, 0.01) << percent;
  }
  LogoBounce logo(library.get());
  logo.ApplySettings(SettingsOf(LogoBounce::Definition()));
  ASSERT_TRUE(logo.Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, 1920, 1080, 0));
  // The built-in logo at 1.35: a 270 x 270 box. Put it 10 units from the bottom-right corner.
  const float half = 135, v = logo.AxisSpeed();
  logo.SetMotion({1, 1, 1920 - half - 10, 1080 - half - 10, 1.0, 3});
  logo.Render(1.0 + 20 / v, 0, true, 0);
  LogoBounce::Motion m = logo.GetMotion();
  EXPECT_EQ(m.dx, -1);
  EXPECT_EQ(m.dy, -1);
  EXPECT_EQ(m.colorIndex, 4);  // both edges, one colour step
  EXPECT_NEAR(m.x, 1920 - half - 10, 0.05);
  EXPECT_NEAR(m.y, 1080 - half - 10, 0.05);
  // The logo is drawn there in cyan, without a shadow.
  auto image = logo.GetRasterImage(0);
  ASSERT_TRUE(image);
  EXPECT_EQ(Argb(*image, 1920 - 145 - 100, 1080 - 145 - 110), 0xFF00FFFFu);
  EXPECT_EQ(Argb(*image, 1920 - 145 + 135 + 2, 1080 - 145 + 50), 0xFF000000u);
  // A step past the picture: the next frame starts again from the centre.
  logo.SetMotion({1, 1, 5000, 5000, 2.0, 0});
  logo.Render(2.0, 0, true, 0);
  EXPECT_EQ(logo.GetMotion().x, 960);
  EXPECT_EQ(logo.GetMotion().y, 540);
  // A box touching an edge without overlapping counts as outside.
  logo.SetMotion({1, 1, 1920 + half, 540, 3.0, 0});
  logo.Render(3.0, 0, true, 0);
  EXPECT_EQ(logo.GetMotion().x, 960);
  logo.SetMotion({1, 1, 1920 + half - 1, 540, 4.0, 0});
  logo.Render(4.0, 0, true, 0);
  EXPECT_EQ(logo.GetMotion().x, 1920 + half - 1);
  logo.ReleaseResources(0);
}

// A solid white render area with the logo of `logoType` on it.
bh::data::TestPatternRenderSettings WhiteWithLogo(int logoType, const std::string& file = "") {
  auto settings = SettingsOf(Color::Definition());
  auto* value = settings.mutable_pattern()->mutable_properties(0)->mutable_color_property()->mutable_value();
  value->set_red(1);
  value->set_green(1);
  settings.set_logo_type(static_cast<bh::data::LogoType>(logoType));
  settings.set_logo_file(file);
  return settings;
}

TEST(LogoOverlay, FitsTheRenderAreaIntoTheTexture) {
  PatternLibrary library;
  // 1920 x 1080 in 1280 x 720: 2/3, no bars.
  const auto small = DrawSettings(library.get(), SettingsOf(ColorBars::Definition()), 1280, 720);
  ASSERT_TRUE(small);
  EXPECT_EQ(Argb(*small, 0, 0), 0xFF666666u);
  EXPECT_EQ(Argb(*small, 1279, 719), 0xFF262626u);
  EXPECT_EQ(Argb(*small, 159, 419), 0xFF666666u);  // 240 x 2/3 = 160, 630 x 2/3 = 420
  EXPECT_EQ(Argb(*small, 160, 419), 0xFFC0BFBFu);
  EXPECT_EQ(Argb(*small, 160, 420), 0xFF00214Cu);
  // In 1000 x 1000: 1000/1920, centred vertically with transparent bars.
  const auto square = DrawSettings(library.get(), SettingsOf(ColorBars::Definition()), 1000, 1000);
  ASSERT_TRUE(square);
  const int top = static_cast<int>((1000 - 1080 * 1000.0 / 1920) / 2);  // 218.75
  EXPECT_EQ(Argb(*square, 500, top - 1) >> 24, 0u);
  EXPECT_EQ(Argb(*square, 500, 1000 - top) >> 24, 0u);
  EXPECT_EQ(Argb(*square, 10, top + 2), 0xFF666666u);
  EXPECT_EQ(Argb(*square, 10, 1000 - top - 3), 0xFF262626u);
  // No render size: the texture's own.
  const auto free = DrawSettings(library.get(), SettingsOf(ColorBars::Definition(), 0, 1080), 1000, 1000);
  EXPECT_EQ(Argb(*free, 10, 10), 0xFF666666u);
  EXPECT_EQ(Argb(*free, 10, 990), 0xFF262626u);
}

TEST(LogoOverlay, ScaleShadowAndRaster) {
  PatternLibrary library;
  tavtest::ScratchDir dir;
  const auto png = dir / "logo.png";
  const auto svg = dir.Write("logo.svg",
                             "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
                             "<rect width='100' height='50' fill='#ff0000'/></svg>");
  ASSERT_EQ(tavtest::RunCommand("convert -size 100x50 xc:'#0000ff' '" + png.string() + "'").exit_code, 0);
  TestPatternLogo logo(library.get());
  logo.SetRenderSize(1920, 1080);
  logo.Configure(WhiteWithLogo(2, png.string()));
  EXPECT_FLOAT_EQ(logo.GetScale(), 1.0f);
  logo.Configure(WhiteWithLogo(2, svg.string()));
  EXPECT_FLOAT_EQ(logo.GetScale(), 4.8f);
  logo.Configure(WhiteWithLogo(1));
  EXPECT_FLOAT_EQ(logo.GetScale(), 1.35f);

  // The SVG drawn at 4.8: 480 x 240 red around the centre, its shadow three units right and down.
  const auto drawn = DrawSettings(library.get(), WhiteWithLogo(2, svg.string()), 1920, 1080);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(Argb(*drawn, 960 - 238, 540 - 118), 0xFFFF0000u);
  EXPECT_EQ(Argb(*drawn, 960 + 238, 540 + 118), 0xFFFF0000u);
  EXPECT_EQ(Argb(*drawn, 960 - 260, 540), 0xFFFFFFFFu);
  const uint32_t shadow = Argb(*drawn, 960 + 241, 540);
  EXPECT_LT(shadow & 0xFF, 0xD0u) << std::hex << shadow;
  EXPECT_EQ(Argb(*drawn, 960 + 241, 540 - 150), 0xFFFFFFFFu);
  // The bitmap at 1: 100 x 50 blue.
  const auto bitmap = DrawSettings(library.get(), WhiteWithLogo(2, png.string()), 1920, 1080);
  EXPECT_EQ(Argb(*bitmap, 960 - 49, 540 - 24), 0xFF0000FFu);
  EXPECT_EQ(Argb(*bitmap, 960 - 70, 540), 0xFFFFFFFFu);
  // The built-in logo: its translucent colour over its own shadow (white at half strength).
  const auto builtIn = DrawSettings(library.get(), WhiteWithLogo(1), 1920, 1080);
  EXPECT_TRUE(Near(Argb(*builtIn, 960, 540 - 120), 0xFFD5D3D3, 2));
  EXPECT_LT(Argb(*builtIn, 960, 540 + 137) & 0xFF, 0xE0u);
  // A changed file drops the raster made from the earlier one.
  logo.Configure(WhiteWithLogo(2, svg.string()));
  auto surface = bh2d::raster::Surface::Make(64, 64);
  logo.Draw(surface->getCanvas());
  EXPECT_TRUE(logo.HasRaster());
  logo.Configure(WhiteWithLogo(2, png.string()));
  EXPECT_FALSE(logo.HasRaster());
  logo.Configure(WhiteWithLogo(2, "/nonexistent/logo.png"));
  EXPECT_TRUE(logo.GetBounds().isEmpty());
}

TEST(SolidColor, HalfTransparentAreaReplacedAndBarsLeftClear) {
  PatternLibrary library;
  auto settings = SettingsOf(Color::Definition());
  settings.mutable_pattern()->mutable_properties(0)->mutable_color_property()->mutable_value()->set_alpha(0.5f);
  const auto image = DrawSettings(library.get(), settings, 1000, 1000);
  ASSERT_TRUE(image);
  const Pixel p = bh2d::raster::Unpremultiply(image->pixels().At(500, 500));
  EXPECT_NEAR(p.a, 128, 1);
  EXPECT_EQ(p.b, 255);
  EXPECT_EQ(p.r, 0);
  EXPECT_EQ(Argb(*image, 500, 10), 0u);
}

// How many ink pixels (differing from the half's background) the text pattern has in a box.
int InkIn(const bh2d::raster::Image& image, int x0, int y0, int x1, int y1, uint32_t background) {
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) count += Argb(image, x, y) != background;
  return count;
}

TEST(TextPattern, LabelsOfTheSizeLadderInBothHalves) {
  PatternLibrary library;
  Text text(library.get());
  auto settings = SettingsOf(Text::Definition());
  // "Arial" is not installed here: the fonts folder's Roboto stands in.
  settings.mutable_pattern()->mutable_properties(1)->mutable_font_property()->mutable_font()->set_family("Roboto");
  text.ApplySettings(settings);
  auto full = DrawFrame(text, 1920, 1080);
  ASSERT_TRUE(full);
  // The 18pt line starts 20 units down on the left; its text runs well past "18pt ".
  EXPECT_GT(InkIn(*full, 20, 20, 40, 40, 0xFF000000), 0);
  EXPECT_GT(InkIn(*full, 130, 20, 160, 40, 0xFF000000), 0);
  EXPECT_EQ(InkIn(*full, 0, 0, 960, 18, 0xFF000000), 0);
  EXPECT_EQ(InkIn(*full, 0, 0, 18, 1080, 0xFF000000), 0);
  // The right half mirrors it: the smallest line 20 units above the bottom, right-aligned.
  EXPECT_GT(InkIn(*full, 1860, 1040, 1900, 1060, 0xFFFFFFFF), 0);
  EXPECT_EQ(InkIn(*full, 960, 1062, 1920, 1080, 0xFFFFFFFF), 0);
  EXPECT_EQ(InkIn(*full, 1902, 900, 1920, 1080, 0xFFFFFFFF), 0);
  // An empty text leaves only the sizes.
  settings.mutable_pattern()->mutable_properties(0)->mutable_string_property()->set_value("");
  text.ApplySettings(settings);
  auto empty = DrawFrame(text, 1920, 1080);
  EXPECT_GT(InkIn(*empty, 20, 20, 40, 40, 0xFF000000), 0);
  EXPECT_EQ(InkIn(*empty, 130, 20, 160, 40, 0xFF000000), 0);
  // A family found once is the same typeface again: no redraw; a text alone keeps the typeface.
  auto typeface = text.MakeTypeface(settings.pattern().properties(1).font_property().font());
  EXPECT_EQ(typeface, text.MakeTypeface(settings.pattern().properties(1).font_property().font()));
  EXPECT_EQ(typeface->FamilyName(), "Roboto");
}

}  // namespace
}  // namespace patterntest
