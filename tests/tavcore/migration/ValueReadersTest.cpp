#include <gtest/gtest.h>

#include <cmath>

#include "color.pb.h"
#include "graphicsData.pb.h"
#include "tavcore/migration/Tav6Tav7DocumentMigration.h"
#include "tests/tavcore/migration/MigrationTestSupport.h"
#include "tests/tavcore/support/LogRecorder.h"

namespace tav::test {
namespace {

using M = Tav6Tav7DocumentMigration;

TEST(ValueReadersTest, Colours) {
  struct Row {
    const char* text;
    TavResult result;
    float rgba[4];
    const char* log;
  };
  const Row rows[] = {
      {"1 0.5 0.25 0.75", 0, {1, 0.5f, 0.25f, 0.75f}, nullptr},
      {"1 0 0 1 0.5", 0, {1, 0, 0, 1}, nullptr},
      {"0 0 0 1 ", 0, {0, 0, 0, 1}, nullptr},
      {"", -4, {9, 9, 9, 9}, "2 Failed to parse red value from string "},
      {"1", -4, {9, 9, 9, 9}, "2 Failed to parse red value from string 1"},
      {"1 0", -4, {9, 9, 9, 9}, "2 Failed to parse green value from string 0"},
      {"1 0 0", -4, {9, 9, 9, 9}, "2 Failed to parse blue value from string 0"},
      {"1 0 0 x", -4, {9, 9, 9, 9}, "2 Failed to parse alpha value from string x"},
      {"1  0 0", -4, {9, 9, 9, 9}, "2 Failed to parse green value from string  0 0"},
      {"red 0 0 1", -4, {9, 9, 9, 9}, "2 Failed to parse red value from string red 0 0 1"},
      {"1 0 1e40 1", -4, {9, 9, 9, 9}, "2 Failed to parse blue value from string 1e40 1"},
      {"1 nan 0 1", -4, {9, 9, 9, 9}, "2 Failed to parse green value from string nan 0 1"},
  };
  for (const Row& row : rows) {
    LogRecorder log;
    bh::data::Color color;
    color.set_red(9), color.set_green(9), color.set_blue(9), color.set_alpha(9);
    EXPECT_EQ(M::ParseColorString(&color, row.text), row.result) << row.text;
    EXPECT_EQ(color.red(), row.rgba[0]) << row.text;
    EXPECT_EQ(color.green(), row.rgba[1]) << row.text;
    EXPECT_EQ(color.blue(), row.rgba[2]) << row.text;
    EXPECT_EQ(color.alpha(), row.rgba[3]) << row.text;
    if (row.log)
      EXPECT_EQ(log.Lines(), std::vector<std::string>{row.log}) << row.text;
    else
      EXPECT_TRUE(log.Lines().empty()) << row.text;
  }
}

TEST(ValueReadersTest, RectanglesAndPairs) {
  struct Row {
    const char* text;
    TavResult result;
    double x, y, width, height;
    const char* log;
  };
  const Row rects[] = {
      {"50 10 0 -100 20", 0, -50, 10, 100, 20, nullptr},
      {"{{10, 20, 0}, {640, 480}}", 0, 10, 20, 640, 480, nullptr},
      {"150000 0 0 10 10", 0, 0, 0, 10, 10, nullptr},
      {"0 0 0 100000 100001", 0, 0, 0, 100000, 0, nullptr},
      {"{{0, 0}, {640, 480}}", -4, 0, 0, 0, 0, "2 Failed to parse width value from string 480"},
      {"", -4, 0, 0, 0, 0, "2 Failed to parse x value from string "},
      {"1 2", -4, 0, 0, 0, 0, "2 Failed to parse y value from string 2"},
      {"1 2 3", -4, 0, 0, 0, 0, "2 Failed to parse z value from string 3"},
      {"1 2 3 4 h", -4, 0, 0, 0, 0, "2 Failed to parse height value from string h"},
  };
  for (const Row& row : rects) {
    LogRecorder log;
    bh::data::Graphics_Rect rect;
    EXPECT_EQ(M::ParseRectString(&rect, row.text), row.result) << row.text;
    EXPECT_EQ(rect.origin().x(), row.x) << row.text;
    EXPECT_EQ(rect.origin().y(), row.y) << row.text;
    EXPECT_EQ(rect.size().width(), row.width) << row.text;
    EXPECT_EQ(rect.size().height(), row.height) << row.text;
    EXPECT_EQ(rect.has_size(), row.result == 0) << row.text;
    if (row.log) {
      EXPECT_EQ(log.Lines(), std::vector<std::string>{row.log}) << row.text;
    }
  }
  const Row pairs[] = {
      {"{1920, 1080}", 0, 0, 0, 1920, 1080, nullptr},
      {"{1920 1080}", -4, 0, 0, 0, 0, "2 Failed to parse width from string 1920 1080"},
      {"{1920, }", -4, 0, 0, 0, 0, "2 Failed to parse height from string  "},
  };
  for (const Row& row : pairs) {
    LogRecorder log;
    bh::data::Graphics_Size size;
    EXPECT_EQ(M::ParseSizeString(&size, row.text), row.result) << row.text;
    EXPECT_EQ(size.width(), row.width) << row.text;
    EXPECT_EQ(size.height(), row.height) << row.text;
    if (row.log) {
      EXPECT_EQ(log.Lines(), std::vector<std::string>{row.log}) << row.text;
    }
  }
}

TEST(ValueReadersTest, Shadows) {
  {
    bh::data::Graphics_Shadow shadow;
    ASSERT_EQ(M::ParseShadowString(&shadow, "4|0 0 0 0.5|{3, -3}"), 0);
    EXPECT_EQ(shadow.radius(), 4);
    EXPECT_EQ(shadow.color().alpha(), 1.0f);
    EXPECT_DOUBLE_EQ(shadow.opacity(), 0.5);
    EXPECT_NEAR(shadow.angle(), 315.0000025, 1e-6);
    EXPECT_NEAR(shadow.offset(), 4.2426407, 1e-6);
    EXPECT_EQ(shadow.style(), bh::data::Graphics_Shadow::STYLE_DROP);
  }
  {
    bh::data::Graphics_Shadow shadow;
    ASSERT_EQ(M::ParseShadowString(&shadow, "4|0 0 0 1|{0, 5}"), 0);
    EXPECT_NEAR(shadow.angle(), 89.999995, 1e-6);
    EXPECT_EQ(shadow.offset(), 5);
  }
  struct Row {
    const char* text;
    double radius;
    const char* log;
  };
  const Row failures[] = {
      {"4", 0, "2 Failed to parse shadow blur radius value from string 4"},
      {"4|0 0 0 1", 4, "2 Failed to parse shadow color value from string 0 0 0 1"},
      {"4|0 0 0 1|{3 4}", 4, "2 Failed to parse shadow offset from string 3 4"},
      {"4|0 0 0 1|{3, y}", 4, "2 Failed to parse shadow offset from string 3, y"},
      {"r|0 0 0 1|{3, 4}", 0, "2 Failed to parse shadow blur radius value from string r|0 0 0 1|{3, 4}"},
  };
  for (const Row& row : failures) {
    LogRecorder log;
    bh::data::Graphics_Shadow shadow;
    EXPECT_EQ(M::ParseShadowString(&shadow, row.text), -4) << row.text;
    EXPECT_EQ(shadow.radius(), row.radius) << row.text;
    EXPECT_EQ(log.Lines(), std::vector<std::string>{row.log}) << row.text;
  }
}

TEST(ValueReadersTest, StrokeDictionaryAndReplaceAll) {
  migration::MigrationContext context = TestContext(nullptr);
  LoadedMigration migration(context);
  xmlNode* root = migration.Load(
      "<dictionary bhXMLIvarName=\"stroke\">\n  <NSNumber>2</NSNumber>\n  <NSColor>1 0 0 1</NSColor>\n</dictionary>");
  bh::data::Graphics_Stroke stroke;
  stroke.set_style(bh::data::Graphics_Stroke::STYLE_LONG_DASH);
  ASSERT_EQ(M::ConvertStrokeDictionary(root, &stroke), 0);
  EXPECT_EQ(stroke.width(), 2);
  EXPECT_EQ(stroke.color().red(), 1);
  EXPECT_EQ(stroke.style(), bh::data::Graphics_Stroke::STYLE_SOLID_LINE);

  root = migration.Load("<dictionary><NSNumber></NSNumber></dictionary>");
  LogRecorder log;
  EXPECT_EQ(M::ConvertStrokeDictionary(root, &stroke), -4);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"2 Failed to parse stroke width from string "});

  std::string text = "{{a}, {b}}";
  M::ReplaceAll(text, "{", "");
  EXPECT_EQ(text, "a}, b}}");
  std::string growing = "aaa";
  M::ReplaceAll(growing, "a", "aa");  // a replacement is never searched again
  EXPECT_EQ(growing, "aaaaaa");
}

}  // namespace
}  // namespace tav::test
