// The two audio settings the core hands the facade for media on layers: the multiplier a video's
// sound takes through a transition, set on a known object only, and whether foreground video plays.
#include <gtest/gtest.h>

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

TEST_F(FacadeAudioFlags, ForegroundVideoActiveIsTheLastValueSet) {
  EXPECT_FALSE(facade->ForegroundVideoActive());
  for (const bool active : {true, true, false, true}) {
    facade->SetForegroundVideoActive(active);
    EXPECT_EQ(facade->ForegroundVideoActive(), active);
  }
}

}  // namespace
