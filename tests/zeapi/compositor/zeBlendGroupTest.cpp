// Blend groups, joins and edge-blend records on a drawing-less device.
#include <gtest/gtest.h>

#include "GeometryFixtures.h"
#include "LogCapture.h"

namespace {

using geomtest::Screen;
using geomtest::Target;

struct Layers {
  std::unique_ptr<zeGfxDevice> device = geomtest::BaseDevice();
  zeWorkspace ws{device.get()};
  explicit Layers(int count, int blendLayers = 16) {
    ws.m_NumLayers = count;
    ws.maxLayersPerTargetSet = [blendLayers] { return blendLayers < 2 ? 0 : blendLayers - 1; };
    geomtest::OneDisplay(ws, 1920, 1080, {Screen("D0", {0, 0, 1920, 1080}, {0, 0, 1920, 1080})});
  }
  double Area(const targetFanList& list) {
    double sum = 0;
    for (const targetFan& f : list.fans) {
      double a = 0;
      for (int i = 0; i < f.numPoints; ++i) {
        const auto &p = f.points[i], &q = f.points[(i + 1) % f.numPoints];
        a += p.x * q.y - q.x * p.y;
      }
      sum += std::abs(a) / 2;
    }
    return sum;
  }
};

TEST(BlendGroups, SeedsMergesAndForks) {
  struct Case {
    const char* name;
    std::vector<zeRect<float>> lower;  // layer 0's targets; layer 1 holds one full-screen target
    int groups;
    int twoMemberGroups;
  };
  const Case cases[] = {
      {"same area", {{0, 0, 1920, 1080}}, 1, 1},
      {"half cover forks", {{0, 0, 960, 1080}}, 2, 1},
      {"no overlap", {{3000, 0, 100, 100}}, 1, 0},
  };
  for (const Case& c : cases) {
    Layers l(2);
    std::vector<_targetProps> lower;
    for (auto r : c.lower) lower.push_back(Target(r));
    l.ws.SetLayerTargets(0, lower);
    l.ws.SetLayerTargets(1, {Target({0, 0, 1920, 1080})});
    l.ws.UpdateGeometry(true);
    ASSERT_EQ(l.ws.m_BlendGroupCount, c.groups) << c.name;
    int two = 0;
    double area = 0;
    for (int i = 0; i < l.ws.m_BlendGroupCount; ++i) {
      const _targetBlendGroup& g = *l.ws.m_BlendGroups[i];
      area += l.Area(g.fans);
      EXPECT_EQ(g.seedLayer, 1) << c.name;
      EXPECT_EQ(g.memberLayers[g.numMembers - 1], 1) << c.name;
      if (g.numMembers == 2) {
        ++two;
        EXPECT_EQ(g.memberLayers[0], 0) << c.name;
        // One pair per member on every point: the seed's and the lower layer's.
        for (const targetFan& f : g.fans.fans)
          for (int p = 0; p < f.numPoints; ++p) EXPECT_EQ(f.points[p].numTexCoords, 2) << c.name;
      }
      EXPECT_EQ(g.previewFans.numFans(), g.fans.numFans()) << c.name;
    }
    EXPECT_EQ(two, c.twoMemberGroups) << c.name;
    EXPECT_NEAR(area, 4.0, 1e-6) << c.name << ": the groups of a slot tile the seed's region";
  }
}

TEST(BlendGroups, OneLayerGivesOneGroupPerTargetAndSlotEvenWithoutFans) {
  Layers l(1);
  l.ws.SetLayerTargets(0, {Target({0, 0, 100, 100}), Target({5000, 0, 100, 100})});
  l.ws.UpdateGeometry(true);
  ASSERT_EQ(l.ws.m_BlendGroupCount, 2);
  EXPECT_EQ(l.ws.m_BlendGroups[0]->fans.numFans(), 1);
  EXPECT_EQ(l.ws.m_BlendGroups[1]->fans.numFans(), 0);
}

TEST(BlendGroups, AGroupStopsTakingMembersAtTheDeviceLimit) {
  LogCapture log;
  Layers l(17, 16);
  for (int layer = 0; layer < 17; ++layer) l.ws.SetLayerTargets(layer, {Target({0, 0, 1920, 1080})});
  l.ws.UpdateGeometry(true);
  ASSERT_GE(l.ws.m_BlendGroupCount, 1);
  EXPECT_EQ(l.ws.m_BlendGroups[0]->numMembers, 15);
  EXPECT_EQ(log.Count("Ignoring blend group... too many already 15"), 2);  // layers 1 and 0
}

TEST(BlendGroups, TheSetStopsAtTwoHundredFiftySixAndLogsOnce) {
  LogCapture log;
  for (int targets : {256, 257, 300}) {
    Layers l(1);
    std::vector<_targetProps> list;
    for (int i = 0; i < targets; ++i) list.push_back(Target({static_cast<float>(i % 20) * 90, static_cast<float>(i / 20) * 60, 80, 50}));
    // Past what a list given to a layer keeps (kMaxLayerTargets): the set's own limit is the one held here.
    std::vector<zeLayerTarget>& kept = l.ws.Layer(0).targets;
    kept.resize(list.size());
    for (size_t i = 0; i < list.size(); ++i) kept[i].props = list[i];
    l.ws.UpdateGeometry(true);
    EXPECT_EQ(l.ws.m_BlendGroupCount, 256) << targets;
  }
  EXPECT_EQ(log.Count("Blend group limit 256 reached"), 2);
}

TEST(Joins, MatteModesJoinWithTheLayerBelow) {
  for (int mode : {27, 28, 30, 32}) {
    Layers l(3);
    l.ws.SetLayerBlendMode(2, mode);
    const auto& join = l.ws.Layer(2).join;
    if (mode <= 27) {
      EXPECT_FALSE(join) << mode;
      continue;
    }
    ASSERT_TRUE(join) << mode;
    EXPECT_EQ(join, l.ws.Layer(1).join) << mode;
    EXPECT_EQ(join->layers, (std::vector<int32_t>{2, 1})) << mode;
    EXPECT_EQ(join->blendMode, mode);
    // Back to an ordinary mode: the join goes from both layers.
    l.ws.SetLayerBlendMode(2, 0);
    EXPECT_FALSE(l.ws.Layer(2).join);
    EXPECT_FALSE(l.ws.Layer(1).join);
  }
}

TEST(Joins, AJoinedPairTakesPartThroughItsOverlapsOnly) {
  Layers l(3);
  l.ws.SetLayerTargets(0, {Target({0, 0, 960, 1080})});
  l.ws.SetLayerTargets(1, {Target({480, 0, 960, 1080})});
  l.ws.SetLayerTargets(2, {Target({0, 0, 1920, 1080})});
  l.ws.SetLayerBlendMode(1, 28);
  l.ws.BuildTargetsForLayer(0);
  l.ws.UpdateGeometry(false);
  l.ws.CopyTargetsToTmp();
  ASSERT_EQ(l.ws.m_TmpTargetCounts[1], 1);
  ASSERT_EQ(l.ws.m_TmpTargetCounts[0], 1);
  // Both layers are represented by the middle quarter only (x 480..960 of 1920: clip 0.5 wide).
  EXPECT_NEAR(l.Area(l.ws.m_TmpTargets[1][0][0]), 1.0, 1e-6);
  EXPECT_NEAR(l.Area(l.ws.m_TmpTargets[0][0][0]), 1.0, 1e-6);
  l.ws.ReleaseTmpTargets();
}

TEST(EdgeBlend, OverlappingEdgeBlendScreensGetRampRecords) {
  struct Case {
    const char* name;
    bool rightEdgeOn;
    float gamma;
    float invGamma;
  };
  const Case cases[] = {
      {"gamma 0", true, 0.0f, 1.0f},
      {"gamma -1", true, -1.0f, 1000.0f},
      {"gamma below -1", true, -1.5f, 1000.0f},
      {"edge off", false, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    auto device = geomtest::BaseDevice();
    zeWorkspace ws(device.get());
    // Two projectors on one 3840-wide display, overlapping by 200 workspace units.
    _screenProps left = Screen("D0", {0, 0, 1920, 1080}, {0, 0, 1920, 1080});
    _screenProps right = Screen("D0", {1920, 0, 1920, 1080}, {1720, 0, 1920, 1080});
    _screenProps other = Screen("D0", {0, 0, 10, 10}, {100, 100, 10, 10});  // overlaps, not edge-blended
    left.isEdgeBlend = right.isEdgeBlend = true;
    left.blendEdges[0] = {c.rightEdgeOn, 2, 0.5f, 0.25f, c.gamma};
    right.blendEdges[1] = {true, 1, 0.5f, 0.25f, c.gamma};
    const _displayProps display = geomtest::Display("D0", 3840, 1080);
    ws.SetDisplays(1, &display);
    const _screenProps screens[3] = {left, right, other};
    ws.SetScreens(3, screens, 3);
    ws.UpdateGeometry(false);
    const _screenProps& l = ws.m_Screens[0];
    const _screenProps& r = ws.m_Screens[1];
    ASSERT_EQ(l.edgeBlendFans.size(), 1u) << c.name;
    ASSERT_EQ(r.edgeBlendFans.size(), 1u) << c.name;
    EXPECT_EQ(ws.m_Screens[2].edgeBlendFans.size(), 0u);
    EXPECT_GE(l.regionFan.numPoints, 4);
    const edgeBlendFan& lr = l.edgeBlendFans[0];
    const edgeBlendFan& rr = r.edgeBlendFans[0];
    EXPECT_EQ(lr.orientation, 0) << c.name;
    EXPECT_EQ(rr.orientation, 0) << c.name;
    EXPECT_EQ(rr.side, 0.0f) << c.name;
    EXPECT_LT(rr.scale, 0.0f) << c.name;
    EXPECT_FLOAT_EQ(rr.invGamma, c.invGamma == 0.0f ? 1.0f / std::max(c.gamma + 1.0f, 0.001f) : c.invGamma) << c.name;
    EXPECT_EQ(lr.side, c.rightEdgeOn ? 1.0f : 0.0f) << c.name;
    EXPECT_EQ(lr.scale > 0.0f, c.rightEdgeOn) << c.name;
    EXPECT_FLOAT_EQ(lr.invGamma, c.invGamma) << c.name;
    EXPECT_EQ(lr.curve, c.rightEdgeOn ? 2 : 0) << c.name;
  }
}

}  // namespace
