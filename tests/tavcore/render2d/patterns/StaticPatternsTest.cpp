// The definitions the host lists, the bars against ImageMagick, the grids and stars by pixel.
#include <cmath>
#include <numbers>
#include <sstream>

#include "PatternTestSupport.h"
#include "support/Command.h"
#include "tavcore/render2d/raster/PngEncoder.h"
#include "testPattern.pb.h"

namespace patterntest {
namespace {


TEST(PatternDefinitions, TenInTheHostsOrderWithTheirKeysAndKinds) {
  const auto list = MakeTestPatternDefinitions();
  struct Row {
    const char* uuid;
    const char* title;
    std::vector<std::pair<const char*, Property::PropertyTypeCase>> properties;
  };
  using P = Property;
  const std::vector<Row> rows = {
      {"8C5454BF-F172-442E-9E75-7A4B987B4F56", "AUDIO_VIDEO_SYNC_TEST_PATTERN_title", {}},
      {"14101144-6137-4D46-AA9B-60EE5C8C7C44",
       "BLEND_GRID_TEST_PATTERN_title",
       {{"BLEND_GRID_TEST_PATTERN_SHOW_CENTER_CIRCLE_label", P::kBoolProperty},
        {"BLEND_GRID_TEST_PATTERN_SHOW_CENTER_LINES_label", P::kBoolProperty},
        {"BLEND_GRID_TEST_PATTERN_SHOW_GRID_label", P::kBoolProperty},
        {"BLEND_GRID_TEST_PATTERN_INVERT_COLORS_label", P::kBoolProperty}}},
      {"47B7533A-4561-444C-896A-952BA32F32AC", "COLOR_BARS_TEST_PATTERN_title", {}},
      {"89E1B5CB-AA25-44E1-B3CD-F713547AEF1C",
       "FOCUS_TEST_PATTERN_title",
       {{"FOCUS_TEST_PATTERN_SHOW_GRID_label", P::kBoolProperty}}},
      {"280CB75A-7D02-4D2B-AD54-2696C4B2B391", "GRAYSCALE_TEST_PATTERN_title", {}},
      {"FAE0EA45-C99E-4351-BEF6-B6140BC7E6CB",
       "LINES_TEST_PATTERN_title",
       {{"LINES_TEST_PATTERN_COLOR_label", P::kColorProperty},
        {"LINES_TEST_PATTERN_BACKGROUND_COLOR_label", P::kColorProperty},
        {"LINES_TEST_PATTERN_SPEED_label", P::kDoubleProperty}}},
      {"E823F7A0-FAEA-43AD-9C3B-2B2C8AC7BAF0",
       "LOGO_BOUNCE_TEST_PATTERN_title",
       {{"LOGO_BOUNCE_TEST_PATTERN_SPEED_label", P::kDoubleProperty}}},
      {"2A012A27-D42E-4A4D-B505-740E88AE40B3",
       "RADAR_TEST_PATTERN_title",
       {{"RADAR_TEST_PATTERN_RADAR_COLOR_label", P::kColorProperty},
        {"RADAR_TEST_PATTERN_BACKGROUND_COLOR_label", P::kColorProperty},
        {"RADAR_TEST_PATTERN_SHOW_GRID_label", P::kBoolProperty},
        {"RADAR_TEST_PATTERN_SPEED_label", P::kDoubleProperty}}},
      {"0F80D3DC-3915-4567-8A68-8BF815215C3A",
       "SOLID_COLOR_TEST_PATTERN_title",
       {{"SOLID_COLOR_TEST_PATTTERN_COLOR_label", P::kColorProperty}}},
      {"2E877B73-EE0F-4B0D-80E3-23804D14FF26",
       "TEXT_TEST_PATTERN_title",
       {{"TEXT_TEST_PATTERN_TEXT_label", P::kStringProperty}, {"TEXT_TEST_PATTERN_FONT_label", P::kFontProperty}}},
  };
  ASSERT_EQ(list.size(), static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].title);
    const auto& d = list[static_cast<int>(i)];
    EXPECT_EQ(d.uuid().string(), rows[i].uuid);
    EXPECT_EQ(d.name_localization_key(), rows[i].title);
    EXPECT_EQ(d.show_delay_settings(), i == 0);
    EXPECT_EQ(d.is_default(), i == 1);
    ASSERT_EQ(d.properties_size(), static_cast<int>(rows[i].properties.size()));
    for (size_t p = 0; p < rows[i].properties.size(); ++p) {
      EXPECT_EQ(d.properties(static_cast<int>(p)).name_localization_key(), rows[i].properties[p].first);
      EXPECT_EQ(d.properties(static_cast<int>(p)).PropertyType_case(), rows[i].properties[p].second);
    }
    // A pattern is made for every listed UUID.
    PatternLibrary library;
    EXPECT_NE(CreatePattern(d.uuid().string(), library.get()), nullptr);
  }
  // The shared shapes.
  const auto& speed = list[5].properties(2).double_property();
  EXPECT_EQ(speed.value(), 50.0);
  EXPECT_EQ(speed.max(), 100.0);
  EXPECT_EQ(speed.step(), 10.0);
  EXPECT_EQ(speed.units(), "%");
  EXPECT_EQ(speed.viewtype(), bh::data::TestPatternDefinition_DoubleProperty::VIEW_TYPE_SPEED_SLIDER);
  const auto& spacing = list[1].properties(2).bool_property().dependent_properties(0);
  EXPECT_EQ(spacing.name_localization_key(), "BLEND_GRID_TEST_PATTERN_GRID_SPACING_label");
  EXPECT_EQ(spacing.int_property().value(), 40);
  EXPECT_EQ(spacing.int_property().min(), 10);
  EXPECT_EQ(spacing.int_property().max(), 10000);
  const auto& foreground = list[5].properties(0).color_property();
  EXPECT_EQ(foreground.default_colors_size(), 5);
  EXPECT_EQ(foreground.value().red(), 1.0f);
  EXPECT_EQ(foreground.value().blue(), 0.0f);
  EXPECT_EQ(list[8].properties(0).color_property().value().blue(), 1.0f);
  EXPECT_EQ(list[9].properties(0).string_property().value(), "Tavimo text");
  EXPECT_EQ(list[9].properties(1).font_property().font().family(), "Arial");
}

// The ImageMagick command drawing the bars table stretched to W x H, pixel centres deciding.
std::string BarsReference(int w, int h, const std::string& out) {
  struct Bar {
    double l, t, r, b;
    const char* first;
    const char* second;
  };
  const Bar bars[] = {
      {0, 0, 240, 630, "#666666", nullptr},     {240, 0, 445, 630, "#C0BFBF", nullptr},
      {445, 0, 651, 630, "#BFBF00", nullptr},   {651, 0, 857, 630, "#00BFBF", nullptr},
      {857, 0, 1063, 630, "#00BF00", nullptr},  {1063, 0, 1269, 630, "#BF00BF", nullptr},
      {1269, 0, 1475, 630, "#BF0000", nullptr}, {1475, 0, 1680, 630, "#0000BF", nullptr},
      {1680, 0, 1920, 630, "#666666", nullptr}, {0, 630, 240, 720, "#00FFFF", nullptr},
      {240, 630, 445, 720, "#00214C", nullptr}, {445, 630, 1680, 720, "#BFBFBF", nullptr},
      {1680, 630, 1920, 720, "#0000FF", nullptr}, {0, 720, 240, 810, "#FFFF00", nullptr},
      {240, 720, 445, 810, "#32006A", nullptr}, {445, 720, 1680, 810, "black", "white"},
      {1680, 720, 1920, 810, "#FF0000", nullptr}, {0, 810, 240, 1080, "#262626", nullptr},
      {240, 810, 549, 1080, "#000000", nullptr}, {549, 810, 960, 1080, "#FFFFFF", nullptr},
      {960, 810, 1268, 1080, "#000000", nullptr}, {1268, 810, 1337, 1080, "#050505", nullptr},
      {1337, 810, 1405, 1080, "#000000", nullptr}, {1405, 810, 1474, 1080, "#0A0A0A", nullptr},
      {1474, 810, 1680, 1080, "#000000", nullptr}, {1680, 810, 1920, 1080, "#262626", nullptr},
  };
  const double sx = w / 1920.0, sy = h / 1080.0;
  std::ostringstream cmd;
  cmd << "convert -size " << w << "x" << h << " xc:none +antialias";
  for (const Bar& bar : bars) {
    const int c0 = static_cast<int>(std::ceil(bar.l * sx - 0.5)), c1 = static_cast<int>(std::ceil(bar.r * sx - 0.5)) - 1;
    const int r0 = static_cast<int>(std::ceil(bar.t * sy - 0.5)), r1 = static_cast<int>(std::ceil(bar.b * sy - 0.5)) - 1;
    if (bar.second) {
      cmd << " \\( -size " << (r1 - r0 + 1) << "x" << (c1 - c0 + 1) << " gradient:" << bar.second << "-" << bar.first
          << " -rotate 90 \\) -geometry +" << c0 << "+" << r0 << " -composite";
    } else {
      cmd << " -fill '" << bar.first << "' -draw 'rectangle " << c0 << "," << r0 << " " << c1 << "," << r1 << "'";
    }
  }
  cmd << " '" << out << "'";
  return cmd.str();
}

TEST(ColorBarsAndGrayscale, ProbesAtTheCentresAndTheWholePictureAgainstImageMagick) {
  PatternLibrary library;
  tavtest::ScratchDir dir;
  for (auto [w, h] : {std::pair{1920, 1080}, {1280, 720}, {1000, 1000}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const auto bars = DrawSettings(library.get(), SettingsOf(ColorBars::Definition(), w, h), w, h);
    ASSERT_TRUE(bars);
    const double sx = w / 1920.0, sy = h / 1080.0;
    auto at = [&](double x, double y) { return Argb(*bars, static_cast<int>(x * sx), static_cast<int>(y * sy)); };
    EXPECT_EQ(at(120, 315), 0xFF666666u);
    EXPECT_EQ(at(342, 315), 0xFFC0BFBFu);
    EXPECT_EQ(at(1577, 315), 0xFF0000BFu);
    EXPECT_EQ(at(342, 675), 0xFF00214Cu);
    EXPECT_EQ(at(342, 765), 0xFF32006Au);
    EXPECT_EQ(at(1302, 945), 0xFF050505u);
    EXPECT_EQ(at(1439, 945), 0xFF0A0A0Au);
    EXPECT_EQ(at(1800, 945), 0xFF262626u);
    EXPECT_TRUE(Near(at(1062.5, 765), 0xFF808080, 2));  // the middle of the black-to-white bar
    const auto ours = dir / ("bars" + std::to_string(w) + ".png");
    const auto reference = dir / ("ref" + std::to_string(w) + ".png");
    ASSERT_TRUE(bh2d::raster::WritePng(bars->pixels(), ours));
    ASSERT_EQ(tavtest::RunCommand(BarsReference(w, h, reference.string())).exit_code, 0);
    const auto ae = tavtest::RunCommand("compare -metric AE -fuzz 1% '" + ours.string() + "' '" +
                                        reference.string() + "' null: 2>&1");
    EXPECT_LE(std::stod(ae.output), 2 * 1080) << ae.output;

    const auto grey = DrawSettings(library.get(), SettingsOf(Grayscale::Definition(), w, h), w, h);
    ASSERT_TRUE(grey);
    const float q = h / 4.0f, step = w / 24.0f;
    for (int i : {0, 11, 23}) {
      const int x = static_cast<int>(step * i + step / 2);
      const uint32_t falling = static_cast<uint32_t>(std::lround((1 - i / 24.0) * 255));
      const uint32_t rising = static_cast<uint32_t>(std::lround(i / 24.0 * 255));
      EXPECT_TRUE(Near(Argb(*grey, x, static_cast<int>(1.5f * q)), 0xFF000000 | falling * 0x010101)) << i;
      EXPECT_TRUE(Near(Argb(*grey, x, static_cast<int>(2.5f * q)), 0xFF000000 | rising * 0x010101)) << i;
    }
    // The ramps: white to black on top, black to white at the bottom.
    EXPECT_TRUE(Near(Argb(*grey, 0, static_cast<int>(q / 2)), 0xFFFFFFFF, 1));
    EXPECT_TRUE(Near(Argb(*grey, w / 2, static_cast<int>(q / 2)), 0xFF808080, 2));
    EXPECT_TRUE(Near(Argb(*grey, w - 1, h - 2), 0xFFFFFFFF, 1));
  }
}

TEST(BlendGrid, LinesCirclesAndInvertedColoursAtTheirPositions) {
  PatternLibrary library;
  struct Case {
    bool invert, centreLines;
    uint32_t background, minor, major, centre, circle;
  };
  for (const Case& c : {Case{false, true, 0xFF000000, 0xFFCCCCCC, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFF00},
                        Case{true, true, 0xFFFFFFFF, 0xFF333333, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
                        Case{false, false, 0xFF000000, 0xFFCCCCCC, 0xFF00FFFF, 0, 0xFFFFFF00}}) {
    SCOPED_TRACE(c.invert ? "inverted" : c.centreLines ? "plain" : "centre lines hidden");
    auto settings = SettingsOf(BlendGrid::Definition());
    settings.mutable_pattern()->mutable_properties(3)->mutable_bool_property()->set_value(c.invert);
    settings.mutable_pattern()->mutable_properties(1)->mutable_bool_property()->set_value(c.centreLines);
    const auto grid = DrawSettings(library.get(), settings, 1920, 1080);
    ASSERT_TRUE(grid);
    const int y = 310;  // between horizontal lines
    EXPECT_EQ(Argb(*grid, 980, y), c.background);
    for (int k : {1, 2, 3, 5, 23}) {
      const uint32_t expected = k % 4 == 0 ? c.major : c.minor;
      EXPECT_EQ(Argb(*grid, 960 + 40 * k, y), expected) << k;
      EXPECT_EQ(Argb(*grid, 960 - 40 * k - 1, y), expected) << k;
    }
    EXPECT_EQ(Argb(*grid, 960 + 160, y), c.major);
    // Thirteen horizontal lines each side: 540 - 13 x 40 = 20 is one, nothing at 540 - 14 x 40.
    EXPECT_EQ(Argb(*grid, 980, 20), c.minor);
    EXPECT_EQ(Argb(*grid, 980, 540 - 160), c.major);
    // The vertical centre line: the centre colour, or the grid's own major line.
    EXPECT_EQ(Argb(*grid, 960, y), c.centreLines ? c.centre : c.major);
    // Circles of radius 540 at 960 and 960 +- 1080, each probed 45 degrees off its top.
    EXPECT_TRUE(Near(Argb(*grid, 1341, 158), c.circle, 40));
    EXPECT_TRUE(Near(Argb(*grid, 1658, 158), c.circle, 40));
    EXPECT_TRUE(Near(Argb(*grid, 261, 158), c.circle, 40));
  }
}

// The brightest pixel on an arc of radius r around `centre` over the angles a0..a1 (degrees).
int BrightestOnArc(const bh2d::raster::Image& image, double cx, double cy, double r, double a0, double a1) {
  int best = 0;
  for (double a = a0; a <= a1; a += 0.05) {
    const double rad = a * std::numbers::pi / 180;
    const int x = static_cast<int>(cx + r * std::cos(rad)), y = static_cast<int>(cy + r * std::sin(rad));
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) continue;
    best = std::max(best, static_cast<int>(image.pixels().At(x, y).r));
  }
  return best;
}

TEST(Focus, StarsOfTheirRadiiAndTheGridFromTheCentre) {
  PatternLibrary library;
  auto settings = SettingsOf(Focus::Definition());
  settings.mutable_pattern()->mutable_properties(0)->mutable_bool_property()->set_value(false);
  const auto plain = DrawSettings(library.get(), settings, 1920, 1080);
  ASSERT_TRUE(plain);
  // White spokes on the black top-left quarter: inside each star's radius, nothing beyond it.
  struct Star {
    double cx, cy, radius, a0, a1;
  };
  for (const Star& s : {Star{960, 540, 378, 181, 269}, Star{0, 0, 216, 1, 89}, Star{960, 0, 108, 91, 179}}) {
    SCOPED_TRACE(s.radius);
    EXPECT_GT(BrightestOnArc(*plain, s.cx, s.cy, s.radius - 4, s.a0, s.a1), 200);
    EXPECT_EQ(BrightestOnArc(*plain, s.cx, s.cy, s.radius + 3, s.a0, s.a1), 0);
  }
  // The same quarter of the centre star mirrored into the white top-right quarter: black spokes.
  EXPECT_EQ(Argb(*plain, 1900, 20) & 0xFFFFFF, 0xFFFFFFu);
  const auto grid = DrawSettings(library.get(), SettingsOf(Focus::Definition()), 1920, 1080);
  ASSERT_TRUE(grid);
  // Grid lines every 40 from the centre (one unit wide, so half on each of two pixels): light on
  // black, dark on white.
  EXPECT_NE(Argb(*grid, 960 - 400, 30), 0xFF000000u);
  EXPECT_NE(Argb(*grid, 960 - 401, 30), 0xFF000000u);
  EXPECT_EQ(Argb(*grid, 960 - 420, 30), 0xFF000000u);
  EXPECT_NE(Argb(*grid, 960 + 400, 30), 0xFFFFFFFFu);
  EXPECT_EQ(Argb(*grid, 960 + 420, 30), 0xFFFFFFFFu);
  EXPECT_EQ(Argb(*plain, 960 - 400, 30), 0xFF000000u);
}

}  // namespace
}  // namespace patterntest
