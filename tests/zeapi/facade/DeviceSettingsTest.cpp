// The texture cache and the SDI group synchronisation through the facade: nothing before the
// compositor is made, a flag only while the engine is stopped, a stop and restart while it runs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FacadeFixture.h"

namespace {

constexpr const char* kBeforeCreate = "Called before render create -- resulting call will have no affect";

TEST_F(FacadeTest, DeviceSettingsNeedTheCompositorAndGroupSyncRestartsARunningEngine) {
  Make();
  facade->SetTextureCacheSize(64);
  facade->EmptyTextureCache();
  facade->EnableSDIGroupSync(true);
  EXPECT_EQ(log.Count(kBeforeCreate), 3);
  EXPECT_FALSE(facade->SDIGroupSync());

  ASSERT_EQ(facade->Startup(), kErrorNone);
  facade->SetTextureCacheSize(64);
  facade->EmptyTextureCache();
  EXPECT_EQ(log.Count(kBeforeCreate), 3);
  ASSERT_FALSE(facade->IsRunning());
  facade->EnableSDIGroupSync(true);  // stopped: the flag only, at once
  EXPECT_TRUE(facade->SDIGroupSync());

  facade->Restart();
  facade->SetNumLayers(23);
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && facade->IsRunning(); }, 20000));
  const int64_t framesBefore = facade->FramesStarted();
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    facade->EnableSDIGroupSync(false);
    returned = true;
  });
  // Running: it returns only once the engine runs again, having stopped in between.
  EXPECT_TRUE(stepper.StepUntil([&] { return returned.load(); }, 30000));
  caller.join();
  EXPECT_TRUE(facade->IsRunning());
  EXPECT_FALSE(facade->SDIGroupSync());
  EXPECT_GT(facade->FramesStarted(), framesBefore);
  EXPECT_EQ(log.Count("EnableSDIGroupSync - the engine did not stop"), 0);
  EXPECT_EQ(log.Count("EnableSDIGroupSync - the engine did not run again"), 0);
}

}  // namespace
