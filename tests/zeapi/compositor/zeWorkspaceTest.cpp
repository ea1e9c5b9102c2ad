// The workspace rectangle, screen lists and each layer target's fans, checked against shapely.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "GeometryFixtures.h"
#include "LogCapture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/compositor/zeTexObjRenderer.h"

namespace {

using geomtest::Screen;
using geomtest::Target;

TEST(Workspace, RectangleIsTheScreensBoundsWidenedToSixteenByNine) {
  struct Case {
    const char* name;
    zeRect<float> workspace;
    double rotation;
    float width, height, x, y;
  };
  const Case cases[] = {
      {"full HD", {0, 0, 1920, 1080}, 0, 1920, 1080, 0, 0},
      {"square", {0, 0, 1000, 1000}, 0, 1777.7778f, 1000, -388.8889f, 0},
      {"wide strip", {0, 0, 1920, 500}, 0, 1920, 1080, 0, -290},
      // Rotated about its centre by 90 degrees: bounds 500 x 1000 around (500, 250).
      {"quarter turn", {0, 0, 1000, 500}, 90, 1777.7778f, 1000, 500 - 888.8889f, -250},
  };
  for (const Case& c : cases) {
    auto device = geomtest::BaseDevice();
    zeWorkspace ws(device.get());
    geomtest::OneDisplay(ws, 1920, 1080, {Screen("D0", {0, 0, 1920, 1080}, c.workspace, c.rotation)});
    ws.ComputeWorkspaceRect();
    EXPECT_NEAR(ws.m_WorkspaceRect.width, c.width, 1e-3) << c.name;
    EXPECT_NEAR(ws.m_WorkspaceRect.height, c.height, 1e-3) << c.name;
    EXPECT_NEAR(ws.m_WorkspaceRect.x, c.x, 1e-3) << c.name;
    EXPECT_NEAR(ws.m_WorkspaceRect.y, c.y, 1e-3) << c.name;
  }
}

TEST(Workspace, ScreensOfADisplayAreFoundByNameUpToSixtyThree) {
  auto device = geomtest::BaseDevice();
  zeWorkspace ws(device.get());
  const _displayProps displays[2] = {geomtest::Display("A", 1920, 1080), geomtest::Display("B", 1280, 720)};
  ws.SetDisplays(2, displays);
  std::vector<_screenProps> screens;
  for (int i = 0; i < 63; ++i) screens.push_back(Screen(i % 2 ? "B" : "A", {0, 0, 10, 10}, {0, 0, 10, 10}));
  ws.SetScreens(63, screens.data(), 63);
  ws.FindScreensForDisplay(0);
  ws.FindScreensForDisplay(1);
  EXPECT_EQ(ws.m_Displays[0].numScreens, 32);
  EXPECT_EQ(ws.m_Displays[1].numScreens, 31);
  EXPECT_EQ(ws.m_Displays[1].screens[0], &ws.m_Screens[1]);
  EXPECT_EQ(ws.m_Screens[1].displaySize[0], 1280.0f);
  EXPECT_EQ(ws.m_Screens[1].displaySize[1], 720.0f);
}

TEST(Workspace, PreviewScreensTakeTheColourOfTheRealScreenOfTheSameArea) {
  auto device = geomtest::BaseDevice();
  zeWorkspace ws(device.get());
  _screenProps screens[4] = {Screen("D0", {0, 0, 10, 10}, {0, 0, 10, 10}), Screen("D0", {0, 0, 10, 10}, {0, 0, 10, 10}),
                             Screen("P", {0, 0, 10, 10}, {0, 0, 10, 10}), Screen("P", {0, 0, 10, 10}, {5, 0, 10, 10})};
  screens[0].backgroundColor = {1, 0, 0, 1};
  screens[1].backgroundColor = {0, 1, 0, 1};  // the last match decides
  screens[3].backgroundColor = {0, 0, 1, 1};
  screens[3].fadeStart = 7.0;
  ws.SetScreens(4, screens, 2);
  ws.ResolveScreenColorsForPreviews();
  EXPECT_EQ(ws.m_Screens[2].backgroundColor.g, 1.0f);
  EXPECT_EQ(ws.m_Screens[2].currentColor.g, 1.0f);
  EXPECT_EQ(ws.m_Screens[2].fadeStart, zecomp::kNoFade);
  EXPECT_EQ(ws.m_Screens[3].backgroundColor.b, 1.0f);
  EXPECT_EQ(ws.m_Screens[3].fadeStart, 7.0);
}

TEST(Workspace, DisplayCountAboveThirtyTwoIsCapped) {
  auto device = geomtest::BaseDevice();
  zeWorkspace ws(device.get());
  for (int total : {32, 33}) {
    ws.m_DisplayCount = 30;
    ws.m_TargetPreviewCount = total - 30;
    EXPECT_EQ(ws.NumDisplays(), 32) << total;
  }
  ws.m_TargetPreviewCount = 1;
  EXPECT_EQ(ws.NumDisplays(), 31);
}

std::string Json(const zeRect<float>& r) {
  std::ostringstream out;
  out.precision(9);
  out << "[" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "]";
  return out.str();
}

TEST(Workspace, TargetFansEqualShapelysIntersections) {
  auto device = geomtest::BaseDevice();
  zeWorkspace ws(device.get());
  const _displayProps displays[2] = {geomtest::Display("A", 1920, 1080), geomtest::Display("B", 1280, 720)};
  ws.SetDisplays(2, displays);
  const _screenProps screens[4] = {
      Screen("A", {0, 0, 960, 1080}, {0, 0, 960, 1080}),
      Screen("A", {960, 0, 960, 1080}, {1000, 100, 800, 900}, 30, 1400, 550),
      Screen("B", {100, 50, 1000, 600}, {200, 300, 1200, 720}, 90, 800, 660),
      Screen("B", {0, 0, 640, 360}, {-300, -200, 640, 360}, 45),
  };
  ws.SetScreens(4, screens, 4);
  const std::vector<_targetProps> targets = {
      Target({100, 100, 600, 400}),
      Target({500, 200, 900, 600}, 30, {10, 20, 50, 60}, 100, 100),
      Target({-400, -300, 1200, 800}, 45),
      Target({700, 500, 1000, 300}, 90, {0, 0, 1920, 1080}, 1920, 1080),
      Target({5000, 5000, 100, 100}),           // wholly outside
      Target({-200, 0, 200, 200}),              // touches screen 0's left edge from outside
      Target({0, 0, 3000, 2000}, 12.5),         // covers everything
  };
  ws.SetLayerTargets(0, targets);
  ws.UpdateGeometry(false);

  std::ostringstream json;
  json.precision(12);
  json << R"({"workspace":[)" << ws.m_WorkspaceRect.width << "," << ws.m_WorkspaceRect.height << ","
       << ws.m_WorkspaceRect.x << "," << ws.m_WorkspaceRect.y << R"(],"displays":[)";
  for (int d = 0; d < 2; ++d) {
    json << (d ? "," : "") << R"({"width":)" << displays[d].width << R"(,"height":)" << displays[d].height
         << R"(,"screens":[)";
    for (int s = 0; s < ws.m_Displays[d].numScreens; ++s) {
      const _screenProps& sc = *ws.m_Displays[d].screens[s];
      json << (s ? "," : "") << R"({"rect":)" << Json(sc.rect) << R"(,"workspaceRect":)" << Json(sc.workspaceRect)
           << R"(,"pivot":[)" << sc.pivot[0] << "," << sc.pivot[1] << R"(],"rotation":)" << sc.rotation << "}";
    }
    json << "]}";
  }
  json << R"(],"targets":[)";
  const layerProps& layer = ws.Layer(0);
  for (size_t t = 0; t < targets.size(); ++t) {
    const _targetProps& p = targets[t];
    json << (t ? "," : "") << R"({"index":)" << t << R"(,"props":{"rect":)" << Json(p.rect) << R"(,"pivot":[)"
         << p.pivot[0] << "," << p.pivot[1] << R"(],"rotation":)" << p.rotation << R"(,"srcRect":)" << Json(p.srcRect)
         << R"(,"srcSize":[)" << p.srcSize[0] << "," << p.srcSize[1] << R"(]},"slots":[)";
    for (int d = 0; d < 2; ++d) {
      json << (d ? "," : "") << R"({"slot":)" << d << R"(,"fans":[)";
      const targetFanList& main = layer.targets[t].fanLists[d];
      const targetFanList& preview = layer.targets[t].previewFanLists[d];
      ASSERT_EQ(main.numFans(), preview.numFans());
      for (int f = 0; f < main.numFans(); ++f) {
        const targetFan& fan = main.fans[f];
        EXPECT_EQ(fan.targetIndex, static_cast<int>(t));
        json << (f ? "," : "") << R"({"screenIndex":)" << fan.screenIndex << R"(,"main":[)";
        for (int i = 0; i < fan.numPoints; ++i) {
          json << (i ? "," : "") << "[" << fan.points[i].x << "," << fan.points[i].y << "," << fan.points[i].tc[0][0]
               << "," << fan.points[i].tc[0][1] << "]";
        }
        json << R"(],"preview":[)";
        const targetFan& pf = preview.fans[f];
        for (int i = 0; i < pf.numPoints; ++i) json << (i ? "," : "") << "[" << pf.points[i].x << "," << pf.points[i].y << "]";
        json << "]}";
      }
      json << "]}";
    }
    json << "]}";
  }
  json << "]}";
  EXPECT_EQ(layer.targets[4].fanLists[0].numFans() + layer.targets[4].fanLists[1].numFans(), 0);
  EXPECT_EQ(layer.targets[5].fanLists[0].numFans(), 0);

  tavtest::ScratchDir dir;
  const auto file = dir.Write("fans.json", json.str());
  const auto result = tavtest::RunCommand("/usr/bin/python3 " ZE_TEST_DATA_DIR "/fan_check.py " + file.string() + " 2>&1");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("16 pieces checked, 0 mismatches"), std::string::npos) << result.output;
}

}  // namespace

namespace {

// Each target of a layer that draws takes a texture of its screen's size: a list that names a target
// again keeps it once, and a layer keeps at most kMaxLayerTargets different ones.
TEST(Workspace, ALayerKeepsEachTargetOnceAndABoundedNumber) {
  constexpr int kMax = static_cast<int>(zeWorkspace::kMaxLayerTargets);
  auto distinct = [](int count) {
    std::vector<_targetProps> list(count);
    for (int i = 0; i < count; ++i) list[i].rect = {static_cast<float>(i) * 10, 0, 1920, 1080};
    return list;
  };
  std::vector<_targetProps> mirrored = distinct(1);
  mirrored.push_back(mirrored.front());
  mirrored.back().rect.left = -(mirrored.front().rect.left + mirrored.front().rect.right);
  std::vector<_targetProps> flipped = distinct(1);
  flipped.push_back(flipped.front());
  flipped.back().flipMode = 1;
  const struct {
    const char* name;
    std::vector<_targetProps> given;
    size_t kept;
    int cut;  // messages that the list was cut
  } cases[] = {
      {"one under the bound", distinct(kMax - 1), static_cast<size_t>(kMax - 1), 0},
      {"at the bound", distinct(kMax), static_cast<size_t>(kMax), 0},
      {"one over the bound", distinct(kMax + 1), static_cast<size_t>(kMax), 1},
      {"one target forty times", std::vector<_targetProps>(40, distinct(1).front()), 1, 0},
      {"a target and its mirror", mirrored, 2, 0},
      {"a target and its flip", flipped, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto device = geomtest::BaseDevice();
    zeWorkspace ws(device.get());
    ws.SetLayerTargets(3, c.given);
    EXPECT_EQ(ws.Layer(3).targets.size(), c.kept);
    EXPECT_EQ(log.Count("targets given, the first"), c.cut);
  }
}

TEST(ScreenBackground, AnUpdateThatChangesNothingLeavesTheRectangle) {
  LogCapture log;
  auto device = geomtest::BaseDevice();
  zeScreenBackground background;
  const zeScreenBackground::Position at{10, 20, 300, 200, 2.0f / 1920, 2.0f / 1080};
  const zeCOLOR red{1, 0, 0, 1};
  background.UpdateProperties(&at, &red, device.get());
  EXPECT_EQ(background.RebuildCount(), 1);
  background.UpdateProperties(&at, &red, device.get());
  background.UpdateProperties(nullptr, nullptr, device.get());
  EXPECT_EQ(background.RebuildCount(), 1);
  zeScreenBackground::Position nan = at;
  nan.width = std::nanf("");
  background.UpdateProperties(&nan, nullptr, device.get());
  EXPECT_EQ(background.RebuildCount(), 2) << "a NaN never equals what is stored";
  // Without a device the values are stored, the rectangle is not rebuilt, and it is logged.
  const zeCOLOR blue{0, 0, 1, 1};
  background.UpdateProperties(nullptr, &blue, nullptr);
  EXPECT_EQ(background.GetColour().b, 1.0f);
  EXPECT_EQ(background.RebuildCount(), 2);
  EXPECT_EQ(log.Count("attempted to update screen background properites without a valid graphics device!"), 1);
}

}  // namespace

namespace {

// The first and last pixel of every row turn white; a frame of no rows is left as it is.
TEST(FrameBorders, TheFirstAndLastPixelOfEveryRowTurnWhite) {
  struct Case {
    bool packed422;
    long height;
    std::vector<uint8_t> first, last;  // what the end pixels hold after
  };
  const Case cases[] = {
      {false, 2, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {true, 2, {0x80, 0xFF}, {0xFF, 0xFF}},
      {false, 0, {0x11, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x11, 0x11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packed422);
    const size_t size = c.packed422 ? 2 : 4, width = 3;
    std::vector<uint8_t> frame(width * size * 2, 0x11);
    zeTexObjRenderer::AddBorders(c.packed422, static_cast<long>(width), c.height, frame.data());
    for (size_t row = 0; row < 2; ++row) {
      const uint8_t* line = frame.data() + row * width * size;
      EXPECT_EQ(std::vector<uint8_t>(line, line + size), c.first);
      EXPECT_EQ(std::vector<uint8_t>(line + size, line + 2 * size), std::vector<uint8_t>(size, 0x11));
      EXPECT_EQ(std::vector<uint8_t>(line + 2 * size, line + 3 * size), c.last);
    }
  }
}

}  // namespace
