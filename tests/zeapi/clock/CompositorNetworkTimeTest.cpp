#include <gtest/gtest.h>

#include "platform/clock/Clock.h"
#include "zeapi/clock/ClockSyncNetwork.h"
#include "zeapi/clock/zeCompositorNetworkTime.h"

namespace {

TEST(zeCompositorNetworkTime, OffsetAndStartTimeArithmetic) {
  tavplatform::clock::ScopedManualClock clock(5'000'000'000);
  zeCompositorNetworkTime time;
  EXPECT_EQ(time.GetLocalTime(), 0u);
  clock->Advance(2'000'000);
  EXPECT_NEAR(static_cast<double>(time.GetLocalTime()), 2e6, 1);  // seconds in a double, truncated

  // Without a context: nothing to ask, the offset of the last run stays.
  EXPECT_EQ(time.GetClockSyncNetworkLatency(), 0u);
  EXPECT_EQ(time.GetClockSyncRemoteOffset(), 0);
  time.SetClockSyncMachineList({{"127.0.0.2", 1}});
  time.StopNetworkClockSync();

  time.SetClockOffset(100);
  time.SetClockOffset(-30);
  EXPECT_EQ(time.GetClockSyncRemoteOffset(), 70);

  const uint64_t transport = 900'000'000'000;
  time.SetNetworkStartTime(transport);
  EXPECT_NEAR(static_cast<double>(time.NetworkTimeToLocalTime(transport - 2'000'000)), 70, 1);
  time.UpdateNetworkStartTime(transport + 1000);
  EXPECT_NEAR(static_cast<double>(time.NetworkTimeToLocalTime(transport - 2'000'000 + 1000)), 70, 1);
  EXPECT_TRUE(time.GetGroupSyncEnable());
  time.SetGroupSyncEnable(false);
  EXPECT_FALSE(time.GetGroupSyncEnable());
}

TEST(zeCompositorNetworkTime, AFailedStartLeavesNoContext) {
  zeCompositorNetworkTime time;
  time.SetNetworkFactory([](uint16_t port) {
    return std::make_unique<ClockSync::LinuxNetwork>(port, std::vector<std::string>{"no address"});
  });
  EXPECT_EQ(time.StartNetworkClockSync(4000, [](uint64_t) {}), nullptr);
  EXPECT_EQ(time.GetClockSyncContext(), nullptr);
}

}  // namespace
