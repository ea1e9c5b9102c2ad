// The effect and transition machines by render time, the transition values an instance stores and
// its public records.
#include <gtest/gtest.h>

#include "zeapi/gfx/fx/zeBHFX.h"

namespace {

std::unique_ptr<zeBHFX> Instance(int32_t kind, int variables = 0) {
  auto fx = std::make_unique<zeBHFX>(nullptr);
  fx->definition = std::make_unique<zeFXEffectType>();
  fx->definition->type = kind;
  for (int i = 0; i < variables; ++i) {
    zeFXVarType v;
    v.name = "v" + std::to_string(i);
    v.value = {float(i), 0, 0, 0};
    fx->definition->variables.push_back(v);
  }
  return fx;
}

struct MachineCase {
  int32_t kind;
  int32_t state;
  float duration, start;
  double time;
  int32_t wantState;
  float wantProgress;
};

TEST(FXMachines, ProgressAndEndByRenderTime) {
  const MachineCase cases[] = {
      // Effect: fading in, fully in, fading out, out; the end test comes before the division.
      {0, 0, 2.0f, 10.0f, 11.0, 0, 0.5f},
      {0, 1, 2.0f, 10.0f, 12.0, 3, 1.0f},
      {0, 2, 2.0f, 10.0f, 9.0, 2, -0.5f},
      {0, 0, 0.0f, 10.0f, 10.0, 3, 1.0f},
      {0, 3, 2.0f, 10.0f, 100.0, 3, 1.0f},
      {0, 4, 2.0f, 10.0f, 11.5, 4, 0.25f},
      {0, 5, 2.0f, 10.0f, 12.0, 6, 0.0f},
      {0, 6, 2.0f, 10.0f, 11.0, 6, 0.0f},
      // Transition and background effect: running to 1, held, running to 0.
      {1, 0, 4.0f, 10.0f, 11.0, 0, 0.25f},
      {1, 0, 4.0f, 10.0f, 14.0, 2, 1.0f},
      {1, 3, 4.0f, 10.0f, 11.0, 3, 0.25f},
      {1, 3, 4.0f, 10.0f, 14.0, 5, 0.0f},
      {2, 3, 4.0f, 10.0f, 13.999, 3, 0.99975f},
      {1, 1, 4.0f, 10.0f, 20.0, 1, 0.7f},
      {1, 4, 4.0f, 10.0f, 20.0, 4, 0.7f},
      {1, 6, 4.0f, 10.0f, 20.0, 6, 0.7f},
  };
  for (const MachineCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " state " << c.state << " t " << c.time);
    auto fx = Instance(c.kind);
    fx->transitionProgress = 0.7f;
    fx->state = c.state;
    fx->transitionDuration = c.duration;
    fx->transitionStart = c.start;
    fx->SetTime(0.0, c.time);
    fx->HandleTransition();
    EXPECT_EQ(fx->TransitionState(), c.wantState);
    EXPECT_NEAR(fx->transitionProgress, c.wantProgress, 1e-5);
  }
}

TEST(FXMachines, SetTransitionStateComputesAtOnceAndTriggerInEndsAnEffect) {
  auto fx = Instance(1);
  fx->SetTime(0.0, 11.0);
  fx->SetTransitionState(0, 2.0f, 10.0f);
  EXPECT_FLOAT_EQ(fx->transitionProgress, 0.5f) << "the effect machine runs whatever the kind";
  fx->SetTime(0.0, 12.0);
  fx->HandleTransitionFX();
  EXPECT_EQ(fx->TransitionState(), 3);
  EXPECT_FLOAT_EQ(fx->transitionProgress, 1.0f);

  auto effect = Instance(0);
  effect->SetTransitionDuration(5.0f);
  effect->TriggerIn(20.0);
  EXPECT_EQ(effect->TransitionState(), 3);
  EXPECT_FLOAT_EQ(effect->TransitionDuration(), 0.0f);
  EXPECT_FLOAT_EQ(effect->transitionProgress, 0.0f);
  effect->SetTime(0.0, 20.0);
  effect->HandleTransition();
  EXPECT_EQ(effect->TransitionState(), 3);
  EXPECT_FLOAT_EQ(effect->transitionProgress, 1.0f);
}

TEST(FXInstance, TransitionVarsClampBaseAlphaAndNeedADefinition) {
  auto fx = Instance(1);
  for (auto [base, want] : {std::pair{1.7f, 1.0f}, {-0.2f, 0.0f}, {0.4f, 0.4f}}) {
    fx->SetTransitionVars(4, 0.3f, 0.2f, 0.9f, base, -1.0f);
    EXPECT_FLOAT_EQ(fx->baseAlpha, want);
  }
  EXPECT_EQ(fx->TransitionState(), 4);
  EXPECT_FLOAT_EQ(fx->verticalDirectionFlip, -1.0f);
  zeBHFX bare(nullptr);
  bare.SetTransitionVars(4, 0.3f, 0.2f, 0.9f, 0.5f, -1.0f);
  EXPECT_EQ(bare.TransitionState(), 0);
  EXPECT_FLOAT_EQ(bare.baseAlpha, 1.0f);
}

TEST(FXInstance, RandomValuesCoverMinusOneToOne) {
  float low = 1.0f, high = -1.0f;
  zeBHFX fx(nullptr);
  for (int i = 0; i < 20000; ++i) {
    fx.PrepareToRender();
    low = std::min(low, fx.random);
    high = std::max(high, fx.random);
  }
  EXPECT_GE(low, -1.0f);
  EXPECT_LE(high, 1.0f);
  EXPECT_LT(low, -0.99f);
  EXPECT_GT(high, 0.99f);
}

TEST(FXPublicRecords, IdentityValuesAndTransitionFields) {
  auto fx = Instance(1, 3);
  fx->definition->uuid = "UUID";
  fx->definition->name = "Wipe";
  EXPECT_TRUE(fx->ToPublicEffect().instanceUuid.empty());
  EXPECT_EQ(fx->ToPublicEffect().renderId, "UUID");

  zeTransition record;
  record.instanceUuid = "placed-1";
  record.renderId = "OTHER";
  record.name = "Renamed";
  record.duration = 1.5f;
  record.motionEnabled = true;
  record.motionSpeed = 3.0f;
  record.variables.resize(2);
  record.variables[0].value = {9, 8, 7, 6};
  record.variables[1].value = {5, 4, 3, 2};
  record.variables[1].name = "not compared";
  fx->FromPublic(record);
  EXPECT_TRUE(fx->IsSameInstance(record));
  EXPECT_EQ(fx->definition->uuid, "UUID") << "the definition keeps its own identifier";
  EXPECT_EQ(fx->definition->name, "Renamed");
  EXPECT_EQ(fx->definition->variables[0].value, (std::array<float, 4>{9, 8, 7, 6}));
  EXPECT_EQ(fx->definition->variables[1].value, (std::array<float, 4>{5, 4, 3, 2}));
  EXPECT_EQ(fx->definition->variables[1].name, "v1");
  EXPECT_EQ(fx->definition->variables[2].value, (std::array<float, 4>{2, 0, 0, 0}));

  const zeTransition out = fx->ToPublicTransition();
  EXPECT_TRUE(out.instanceUuid.empty());
  EXPECT_FLOAT_EQ(out.duration, 1.5f);
  EXPECT_TRUE(out.motionEnabled);
  EXPECT_FLOAT_EQ(out.motionSpeed, 3.0f);
  EXPECT_EQ(out.variables.size(), 3u);

  zeBHFX empty(nullptr);
  zeEffect none;
  EXPECT_TRUE(empty.IsSameInstance(none)) << "two empty identifiers are equal";
  empty.FromPublic(none);
  ASSERT_TRUE(empty.definition);
  EXPECT_EQ(empty.definition->numPasses, 0);
}

TEST(FXPublicRecords, CopyValuesFromAnotherInstanceTakesTheWholeList) {
  auto a = Instance(0, 2), b = Instance(0, 3), none = Instance(0, 0);
  b->definition->variables[2].name = "third";
  a->CopyValuesFrom(*none);
  EXPECT_EQ(a->definition->variables.size(), 2u);
  a->CopyValuesFrom(*b);
  ASSERT_EQ(a->definition->variables.size(), 3u);
  EXPECT_EQ(a->definition->variables[2].name, "third");
}

}  // namespace
