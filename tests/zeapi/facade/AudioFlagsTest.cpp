// The audio settings the core hands the facade for media on layers: the multiplier a video's sound
// takes through a transition, the master level (the inspector's), the mark that makes an object count
// for audio auto-off, each set on a known object only, and whether foreground video plays.
#include <gtest/gtest.h>

#include <utility>

#include "FacadeFixture.h"

namespace {

class FacadeAudioFlags : public FacadeTest {
 protected:
  void SetUp() override { StartRunning(); }
};

TEST_F(FacadeAudioFlags, TheTransitionMultiplierReachesAKnownObjectOnly) {
  zeTexObj* object = Image();
  ASSERT_NE(object, nullptr);
  for (const double multiplier : {0.25, 0.0, 1.0}) {
    facade->SetVideoTransitionAudioMultiplier(object, multiplier);
    EXPECT_EQ(object->GetVideoTransitionAudioMultiplier(), multiplier);
  }
  // An object the engine never made is not touched.
  zeTexObj stranger(nullptr);
  stranger.SetVideoTransitionAudioMultiplier(0.5);
  facade->SetVideoTransitionAudioMultiplier(&stranger, 0.75);
  EXPECT_EQ(stranger.GetVideoTransitionAudioMultiplier(), 0.5);
  facade->SetVideoTransitionAudioMultiplier(nullptr, 0.75);
  facade->ReleaseObject(object);
}

TEST_F(FacadeAudioFlags, TheMasterLevelScalesAKnownObjectsSoundOnly) {
  zeTexObj* object = Image();
  ASSERT_NE(object, nullptr);
  facade->SetMasterAudioLevel(object, 1.0);
  const double full = object->CalculateAudioLevel(0.0);
  ASSERT_GT(full, 0.0);
  // The object keeps its level within 0 to 2.
  for (const auto& [level, kept] : {std::pair{0.5, 0.5}, {0.0, 0.0}, {3.0, 2.0}, {1.0, 1.0}}) {
    facade->SetMasterAudioLevel(object, level);
    EXPECT_DOUBLE_EQ(object->CalculateAudioLevel(0.0), full * kept) << level;
  }
  zeTexObj stranger(nullptr);
  stranger.SetMasterAudioLevel(0.25);
  const double strangers = stranger.CalculateAudioLevel(0.0);
  facade->SetMasterAudioLevel(&stranger, 1.0);
  EXPECT_EQ(stranger.CalculateAudioLevel(0.0), strangers);
  facade->SetMasterAudioLevel(nullptr, 1.0);
  facade->ReleaseObject(object);
}

TEST_F(FacadeAudioFlags, TheForegroundMarkReachesAKnownObjectOnly) {
  zeTexObj* object = Image();
  ASSERT_NE(object, nullptr);
  for (const bool foreground : {true, false, true}) {
    facade->SetIsConsideredForegroundForAudioInput(object, foreground);
    EXPECT_EQ(object->IsConsideredForegroundForAudioInput(), foreground);
  }
  zeTexObj stranger(nullptr);
  facade->SetIsConsideredForegroundForAudioInput(&stranger, true);
  EXPECT_FALSE(stranger.IsConsideredForegroundForAudioInput());
  facade->SetIsConsideredForegroundForAudioInput(nullptr, true);
  facade->ReleaseObject(object);
}

TEST_F(FacadeAudioFlags, ForegroundVideoActiveIsTheLastValueSet) {
  EXPECT_FALSE(facade->ForegroundVideoActive());
  for (const bool active : {true, true, false, true}) {
    facade->SetForegroundVideoActive(active);
    EXPECT_EQ(facade->ForegroundVideoActive(), active);
  }
}

}  // namespace
