// Render layer planning through the layer tool: each element as protobuf JSON, the tool's lines
// against the expected ones.
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "ElementTestSupport.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "tavcore/render2d/elements/SlideElementRenderer.h"

namespace {

using elementtest::ElementBuilder;

const std::string kTool = std::string(TAV_LIBRARY_DIR) + "/../bin/render2d";

std::string Plan(const bh::data::SlideElement& element, const std::filesystem::path& dir) {
  std::string json;
  EXPECT_TRUE(google::protobuf::util::MessageToJsonString(element, &json).ok());
  const auto file = dir / "element.json";
  std::ofstream(file) << json;
  const auto run = tavtest::RunCommand(kTool + " plan '" + file.string() + "' 2>&1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  return run.output;
}

struct Case {
  const char* name;
  ElementBuilder element;
  const char* expected;
};

TEST(ElementPlanning, LayersAndFlagsOfTheToolTable) {
  tavtest::ScratchDir dir;
  const std::vector<Case> cases = {
      {"fill, stroke and text combine", ElementBuilder().Fill(0, 0, 1).Stroke(6).Text("Hi"),
       "0 composite flags 15 bounds 85 85 430 230\n"},
      {"shadow and a 2D fill still combine", ElementBuilder().Fill(0, 0, 1).Shadow(0, 10, 0),
       "0 composite flags 15 bounds 90 100 420 200\n"},
      {"video fill splits", ElementBuilder().VideoFill().Shadow(0, 10, 0).Stroke(2).Text("Hi"),
       "0 composite flags 1 bounds 85 95 430 210\n"
       "1 media flags 2 bounds 100 100 400 200\n"
       "2 composite flags 8 bounds 100 100 400 200\n"
       "3 composite flags 4 bounds 95 95 410 210\n"},
      {"output screen with fill", ElementBuilder().Fill(1, 1, 1).OutputScreen(),
       "0 output_screen flags 2 bounds 100 100 400 200\n"
       "1 composite flags 8 bounds 100 100 400 200\n"},
      {"output screen without fill", ElementBuilder().OutputScreen(),
       "0 composite flags 15 bounds 100 100 400 200\n"},
      // An element's empty text keeps its (placeholder) text layer; a flash is never combined.
      {"flash without fill", ElementBuilder().Flash(),
       "0 composite flags 2 bounds 100 100 400 200\n"
       "1 composite flags 8 bounds 100 100 400 200\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Plan(c.element.Build(), dir.path()), c.expected) << c.name;
}

TEST(ElementPlanning, ScrollingTextIsCutIntoTilesOfTheLongerOf512AndTheExtent) {
  using R = bh2d::renderer::SlideElementRenderer;
  EXPECT_EQ(R::ScrollSegments(2000, 300), (std::vector<double>{512, 512, 512, 464}));
  EXPECT_EQ(R::ScrollSegments(2000, 800), (std::vector<double>{800, 800, 400}));
  // The limit and its neighbours: one tile up to the longest, two beyond it.
  EXPECT_EQ(R::ScrollSegments(511, 300), (std::vector<double>{511}));
  EXPECT_EQ(R::ScrollSegments(512, 300), (std::vector<double>{512}));
  EXPECT_EQ(R::ScrollSegments(513, 300), (std::vector<double>{512, 1}));
  EXPECT_EQ(R::ScrollSegments(0, 300), (std::vector<double>{1}));
}

// A text 2,000 px long scrolling left in a 300 px element. Its length is HarfBuzz's own measure
// of the same font and size, so the fixture cannot drift from what it claims to be.
TEST(ElementPlanning, ATwoThousandPixelTextIsCutIntoTheToolsTiles) {
  const std::string digits(68, '0');
  const int points = 49;
  const auto font = tavtest::RunCommand("fc-match -f '%{file}' 'Liberation Mono'");
  ASSERT_EQ(font.exit_code, 0) << font.output;
  const auto shaped =
      tavtest::RunCommand("hb-shape --font-size=upem --output-format=json '" + font.output + "' " + digits);
  ASSERT_EQ(shaped.exit_code, 0) << shaped.output;
  const auto upem = tavtest::RunCommand("/usr/bin/python3 -c 'import sys; from fontTools.ttLib import TTFont; "
                                        "print(TTFont(sys.argv[1])[\"head\"].unitsPerEm)' '" + font.output + "'");
  ASSERT_EQ(upem.exit_code, 0) << upem.output;
  long advance = 0;
  const std::regex ax("\"ax\":(-?[0-9]+)");
  for (auto it = std::sregex_iterator(shaped.output.begin(), shaped.output.end(), ax); it != std::sregex_iterator();
       ++it)
    advance += std::stol((*it)[1]);
  const double width = double(advance) * points / std::stod(upem.output);
  ASSERT_GT(width, 1999);
  ASSERT_LE(width, 2000);

  tavtest::ScratchDir dir;
  EXPECT_EQ(Plan(ElementBuilder(0, 0, 300, 100).Text(digits, points, "Liberation Mono").Scroll(0).Build(), dir.path()),
            "0 scrolling flags 8 bounds 0 0 300 100 segment 512\n"
            "1 scrolling flags 8 bounds 0 0 300 100 segment 512\n"
            "2 scrolling flags 8 bounds 0 0 300 100 segment 512\n"
            "3 scrolling flags 8 bounds 0 0 300 100 segment 464\n");
}

TEST(ElementPlanning, ScrollingTextLayersCoverTheTextEndToEnd) {
  tavtest::ScratchDir dir;
  const std::string words = "Scrolling along the bottom of the screen with news of the day and more";
  const std::string out = Plan(ElementBuilder(0, 0, 300, 100).Text(words).Scroll(0).Build(), dir.path());
  std::istringstream lines(out);
  std::string line;
  int tiles = 0;
  long total = 0;
  while (std::getline(lines, line)) {
    const auto at = line.find("segment ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NE(line.find("scrolling flags 8"), std::string::npos) << line;
    const long size = std::stol(line.substr(at + 8));
    EXPECT_LE(size, 512);
    total += size;
    ++tiles;
  }
  EXPECT_GE(tiles, 3) << out;
  EXPECT_GT(total, 1000) << out;
}

}  // namespace
