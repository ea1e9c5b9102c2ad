// Test patterns on the mock engine: made only for an installed screen, triggered on that screen's
// test-pattern layer in the slot the layer gives, cleared from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdoptedMock.h"
#include "WorkspaceFixtures.h"
#include "tavcore/rendering/TestPattern.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/public/zeTexObjRecords.h"

namespace rendering {
namespace {

using testing::_;
using testing::Return;

class TestPatternOnMock : public ControllerOnMock {
 protected:
  void SetUp() override {
    Start();
    controller.SetStartWait([](const std::function<bool()>&) { return true; });
    controller.ApplyWorkspace(fixtures::Workspace({fixtures::Kind::Single, fixtures::Kind::Stage}));
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(tav::uuid::FromString(fixtures::ScreenId(i), &screens[i]));
    LayerMap layers;
    layers.Build({screens[0], screens[1]});
    for (int i = 0; i < 2; ++i) EXPECT_NE(layers.Find(TavLayerIndexTestPattern, screens[i], &layer[i]), nullptr);
  }
  TavUUID screens[2]{};
  int32_t layer[2]{};
};

TEST_F(TestPatternOnMock, OnlyAnInstalledScreenGetsAPattern) {
  TavUUID unknown{};
  ASSERT_TRUE(tav::uuid::FromString("5d1a3c2e-0000-4000-8000-000000000099", &unknown));
  EXPECT_EQ(controller.CreateTestPattern(unknown, {}), nullptr);
  EXPECT_EQ(controller.CreateTestPattern(tav::uuid::Null(), {}), nullptr);
  auto pattern = controller.CreateTestPattern(screens[1], {});
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(pattern->GetLayer(), TavLayerIndexTestPattern);
  EXPECT_EQ(pattern->GetScreenName(), "Screen 1");
  EXPECT_EQ(pattern->GetScreenUUID(), screens[1]);
  EXPECT_EQ(pattern->GetObjectIndex(), -1);
}

TEST_F(TestPatternOnMock, PatternsTakeTheirScreensSlotsAndClearOnlyTheirOwn) {
  auto first = controller.CreateTestPattern(screens[0], {});
  auto second = controller.CreateTestPattern(screens[0], {});
  auto replacement = controller.CreateTestPattern(screens[0], {});
  auto stage = controller.CreateTestPattern(screens[1], {});
  EXPECT_CALL(engine, RemoveAllObserversForLayer(_, _)).Times(testing::AnyNumber());
  {
    testing::InSequence order;
    EXPECT_CALL(engine, RemoveAllObserversForLayer(layer[0], 0));
    EXPECT_CALL(engine, TriggerObject(_, layer[0], 0, _, _, _));
    EXPECT_CALL(engine, TriggerObject(_, layer[0], 1, _, _, _));
    EXPECT_CALL(engine, TriggerObject(_, layer[0], 1, _, _, _));  // in place of the second
    EXPECT_CALL(engine, TriggerObject(_, layer[1], 0, _, _, _));
  }
  controller.TriggerTestPattern(first.get(), nullptr);
  controller.TriggerTestPattern(second.get(), nullptr);
  controller.TriggerTestPattern(replacement.get(), second.get());
  controller.TriggerTestPattern(stage.get(), nullptr);
  controller.TriggerTestPattern(nullptr, nullptr);
  EXPECT_EQ(replacement->GetObjectIndex(), 1);
  testing::Mock::VerifyAndClearExpectations(&engine);

  EXPECT_CALL(engine, ClearLayer(layer[0], 1, _, _));
  EXPECT_CALL(engine, ClearLayer(layer[1], 0, _, _));
  controller.ClearTestPattern(replacement.get());
  controller.ClearTestPattern(stage.get());
  testing::Mock::VerifyAndClearExpectations(&engine);

  // An untriggered pattern has nothing on air.
  EXPECT_CALL(engine, ClearLayer(_, _, _, _)).Times(0);
  auto untriggered = controller.CreateTestPattern(screens[0], {});
  controller.ClearTestPattern(untriggered.get());
  controller.ClearTestPattern(nullptr);
  EXPECT_TRUE(Handled().empty());
}

TEST_F(TestPatternOnMock, APatternWhoseScreenWentAwayGoesNowhere) {
  auto pattern = controller.CreateTestPattern(screens[1], {});
  controller.TriggerTestPattern(pattern.get(), nullptr);
  controller.ApplyWorkspace(fixtures::Workspace({fixtures::Kind::Single}));
  EXPECT_CALL(engine, TriggerObject(_, _, _, _, _, _)).Times(0);
  EXPECT_CALL(engine, ClearLayer(_, _, _, _)).Times(0);
  controller.TriggerTestPattern(pattern.get(), nullptr);
  controller.ClearTestPattern(pattern.get());
  EXPECT_TRUE(Handled().empty());  // logged, not reported
}

TEST(TestPatternProps, TheFirstChannelGoesToEveryOutputChannelUpToSixtyFour) {
  const struct {
    int32_t channels, routed;
  } cases[] = {{0, 0}, {2, 2}, {63, 63}, {64, 64}, {65, 64}, {80, 64}, {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    _triggerProps props;
    const _triggerProps untouched;
    TestPattern::FillTriggerProps(props, c.channels);
    EXPECT_FLOAT_EQ(props.channels[0].level, 1.0f);
    ASSERT_EQ(props.channels[0].outputCount, c.routed);
    for (int32_t i = 0; i < c.routed; ++i) EXPECT_EQ(props.channels[0].outputs[i], i);
    EXPECT_FLOAT_EQ(props.level, 1.0f);
    EXPECT_FLOAT_EQ(props.volume, 1.0f);
    EXPECT_EQ(props.grouped, untouched.grouped);  // the engine's own choice
    EXPECT_EQ(props.channels[1].outputCount, untouched.channels[1].outputCount);
  }
}

}  // namespace
}  // namespace rendering
