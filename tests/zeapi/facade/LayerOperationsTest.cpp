// Targets, screens and displays, grouped changes, clears and the per-layer commands of a started
// facade, with frames stepped by the manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FacadeFixture.h"

namespace {

class FacadeLayers : public FacadeTest {
 protected:
  void SetUp() override {
    Make();
    ASSERT_EQ(facade->Startup(), kErrorNone);
    facade->SetNumLayers(23);
    ASSERT_TRUE(RunFrames(1));
  }
  static zeTarget Target(float width) {
    zeTarget target{};
    target.srcRect[2] = target.rect[2] = width;
    target.srcRect[3] = target.rect[3] = 100;
    target.scale = 1.0f;
    target.opacity = 1.0f;
    return target;
  }
  float LayerTargetWidth(int layer) {
    const auto& targets = facade->Renderer()->Workspace().Layer(layer).targets;
    // The newest: a list with a fade comes in behind the targets it replaces.
    return targets.empty() ? -1.0f : targets.back().props.rect.right;
  }
};

// Before any workspace the first 23 layers (0 to 22) each show one full-screen target; layer 23, the
// spare top layer above them, its one target over the whole workspace.
TEST_F(FacadeLayers, TheDefaultWorkspaceCoversTwentyThreeLayers) {
  EXPECT_EQ(zeBHRender::kDefaultLayers, 23);
  const struct {
    int layer;
    float right, bottom;
  } cases[] = {{0, 1920, 1080}, {21, 1920, 1080}, {22, 1920, 1080}, {23, 2e12f, 2e12f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layer);
    // The display's frames may be changing the lists meanwhile: read them as the frame does.
    zeWorkspace& workspace = facade->Renderer()->Workspace();
    std::lock_guard layers(workspace.m_LayersLock);
    std::lock_guard lists(workspace.m_TargetsLock);
    const auto& targets = workspace.Layer(c.layer).targets;
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].props.rect.right, c.right);
    EXPECT_EQ(targets[0].props.rect.bottom, c.bottom);
  }
}

// The outputs placed are listed once each, 64 at most: the 63rd and 64th are taken, the 65th is
// refused with the list's and the placement's lines.
class FacadeOutputList : public FacadeLayers {
 protected:
  // Outlive the facade, which TearDown destroys.
  std::vector<std::unique_ptr<TestOutput>> outputs;
};

TEST_F(FacadeOutputList, SixtyFourVideoOutputsAtMost) {
  for (int i = 0; i < 65; ++i) outputs.push_back(std::make_unique<TestOutput>(0, ("out-" + std::to_string(i)).c_str(), 0));
  const struct {
    int first, last;  // placed in this round
    int full, refused;  // lines so far
  } rounds[] = {{0, 62, 0, 0}, {63, 63, 0, 0}, {64, 64, 1, 1}};
  for (const auto& r : rounds) {
    SCOPED_TRACE(r.last + 1);
    ASSERT_TRUE(OnCaller([&] {
      facade->SetOutputs(1, [&] {
        for (int i = r.first; i <= r.last; ++i)
          facade->SetOutput(0, 0, outputs[i].get(), 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
      });
    }));
    EXPECT_EQ(log.Count("FindVideoOutput - the list of outputs is full (64)"), r.full);
    EXPECT_EQ(log.Count("zeBHRender::SetOutput() couldn't find output device"), r.refused);
  }
  // A listed output is found again, not added.
  ASSERT_TRUE(OnCaller([&] {
    facade->SetOutputs(1, [&] { facade->SetOutput(0, 0, outputs[0].get(), 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {}); });
  }));
  EXPECT_EQ(log.Count("zeBHRender::SetOutput() couldn't find output device"), 1);
}

TEST_F(FacadeLayers, ScreenAndDisplayCountsHoldTheirLimits) {
  std::vector<_screenProps> screens(65);
  std::vector<_displayProps> displays(33);
  const struct {
    int count;
    int screens, displays;
  } cases[] = {{-1, -1, -1}, {30, 0, 0}, {31, 0, 0}, {32, 0, -1}, {62, 0, -1}, {63, 0, -1}, {64, -1, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(facade->SetScreens(c.count, screens.data()), c.screens) << c.count;
    EXPECT_EQ(facade->SetDisplays(c.count, displays.data()), c.displays) << c.count;
  }
  EXPECT_EQ(facade->SetLayerTargets({}, 0.0), -1);
}

TEST_F(FacadeLayers, TargetsWithinAGroupWaitForItsEndAndTheLastListWins) {
  EXPECT_EQ(facade->SetLayerTargets({{3, {Target(300)}}}, 0.0), 0);
  // Applied at the next frame start: once the frame after it has started, that one is over.
  ASSERT_TRUE(RunFrames(2)) << "target lists apply at the next frame start";
  EXPECT_EQ(LayerTargetWidth(3), 300);
  // A buffer with no width reaches the compositor without a picture.
  zeTarget withoutSize = Target(310);
  const uint8_t pixel[4] = {1, 2, 3, 4};
  withoutSize.buffer = pixel;
  withoutSize.bufferHeight = 1;
  facade->SetLayerTargets({{4, {withoutSize}}}, 0.0);
  ASSERT_TRUE(RunFrames(2));
  EXPECT_TRUE(facade->Renderer()->Workspace().Layer(4).targets[0].props.buffer.empty());

  const int32_t group = facade->GroupNumber();
  facade->GroupBegin();
  facade->SetLayerTargets({{3, {Target(400)}}}, 0.5);
  facade->SetLayerTargets({{3, {Target(500)}}, {5, {}}}, 1.0);
  ASSERT_TRUE(RunFrames(2));
  EXPECT_EQ(LayerTargetWidth(3), 300) << "nothing reaches the compositor inside a group";
  facade->GroupEnd();
  ASSERT_TRUE(RunFrames(2));
  EXPECT_EQ(LayerTargetWidth(3), 500);
  // The list came with a 1 s fade: an empty list sends every target of the layer out over it.
  for (const zeLayerTarget& target : facade->Renderer()->Workspace().Layer(5).targets) {
    EXPECT_EQ(target.props.targetState, 2) << "an empty list empties the layer";
    EXPECT_EQ(target.fadeDuration, 1.0);
  }
  facade->GroupBegin();
  facade->GroupEnd();
  facade->GroupEnd();
  EXPECT_EQ(facade->GroupNumber(), group + 3);
}

TEST_F(FacadeLayers, ClearsApplyAtFrameStartAndGroupedOnesAfterTheGroup) {
  LogCapture& lines = log;
  struct Case {
    const char* name;
    std::function<void()> act;
    int64_t appliedNow, appliedAfterGroupEnd;
  };
  const Case cases[] = {
      {"one layer", [&] { facade->ClearLayer(5, -1, 0.0, std::nullopt); }, 1, 1},
      {"every layer, one request each", [&] { facade->ClearLayer(-1, 3, 0.0, zeTransition{}); }, 23, 23},
      {"inside a group", [&] { facade->GroupBegin(); facade->ClearLayer(2, -1, 0.0, std::nullopt); }, 0, 1},
      {"unknown layer", [&] { facade->ClearLayer(-3, -1, 0.0, std::nullopt); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t before = facade->ClearsApplied();
    c.act();
    ASSERT_TRUE(RunFrames(2));
    EXPECT_EQ(facade->ClearsApplied() - before, c.appliedNow);
    facade->GroupEnd();
    ASSERT_TRUE(RunFrames(2));
    EXPECT_EQ(facade->ClearsApplied() - before, c.appliedAfterGroupEnd);
  }
  EXPECT_EQ(lines.Count("ZE_ASSERT virtual void zeBHRender::ClearLayer(int, int, double, const std::optional<zeTransition> &): "
                        "Unknown layer index: -3"),
            1);
}

TEST_F(FacadeLayers, InAndOutPointsAreTheInspectorsOnly) {
  facade->SetInPoint(3.0, 1, -1);
  EXPECT_EQ(log.Count("SetInPoint - currently only supported for inspector"), 1);
  facade->SetInPoint(3.0, kLayerIndexInspector, -1);
  EXPECT_EQ(log.Count("SetInPoint - currently only supported for inspector"), 1);
}

}  // namespace
