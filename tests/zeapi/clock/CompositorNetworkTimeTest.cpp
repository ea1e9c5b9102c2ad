#include <gtest/gtest.h>

#include <optional>

#include "platform/clock/Clock.h"
#include "zeapi/clock/ClockSyncNetwork.h"
#include "zeapi/clock/zeCompositorNetworkTime.h"
#include "zeapi/clock/zeRenderClockNetworkSync.h"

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

  // The transport's stamp of the network start time is the offset on the network clock.
  const uint64_t transport = 900'000'000'000;
  time.SetNetworkStartTime(transport);
  EXPECT_NEAR(static_cast<double>(time.TransportTimeToNetworkTime(transport - 2'000'000)), 70, 1);
  time.UpdateNetworkStartTime(transport + 1000);
  EXPECT_NEAR(static_cast<double>(time.TransportTimeToNetworkTime(transport - 2'000'000 + 1000)), 70, 1);
  // Network time is local time plus the offset, and back.
  EXPECT_NEAR(static_cast<double>(time.GetNetworkTime()), 2e6 + 70, 1);
  EXPECT_EQ(time.NetworkTimeToLocalTime(5'000'070), 5'000'000u);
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

// Two machines that began at different moments, on one transport clock far ahead of both (as a
// machine's clock counts from its boot), the master perhaps with an offset of its own (it followed
// once). After one exchange, computed from the transport's stamps as the synchronisation computes
// it, both read one network time, and the follower's next frame comes one period after the
// master's frame, in its own local time.
TEST(zeCompositorNetworkTime, AFollowersFramesKeepTheMastersPhase) {
  struct Row {
    const char* what;
    int64_t masterBorn, followerBorn;  // engine clock, ns
    int64_t masterOffset;
    int64_t transportAhead;  // transport clock minus engine clock
    int64_t latency;
  };
  const Row rows[] = {
      {"born together", 1'000'000'000, 1'000'000'000, 0, 0, 50'000},
      {"the follower 3.25 s later", 1'000'000'000, 4'250'000'000, 0, 20'000'000'000'000, 50'000},
      {"the follower first", 5'000'000'000, 1'500'000'000, 0, 7'000'000'000'000, 1'000'000},
      {"a master that followed once", 1'000'000'000, 2'000'000'000, -400'000'000, 20'000'000'000'000, 50'000},
      {"a master offset forwards", 3'000'000'000, 2'000'000'000, 900'000'000, 1'000'000'000, 0},
  };
  constexpr int64_t kPeriod = 16'666'666;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    tavplatform::clock::ScopedManualClock clock(0);
    auto transport = [&] { return static_cast<uint64_t>(clock->NowNs() + row.transportAhead); };
    std::optional<zeCompositorNetworkTime> master, follower;
    auto born = [&](std::optional<zeCompositorNetworkTime>& machine, int64_t when) {
      clock->AdvanceTo(when);
      machine.emplace();
      machine->SetNetworkStartTime(transport());  // as the synchronisation's start does
    };
    if (row.masterBorn <= row.followerBorn) {
      born(master, row.masterBorn);
      born(follower, row.followerBorn);
    } else {
      born(follower, row.followerBorn);
      born(master, row.masterBorn);
    }
    master->SetClockOffset(row.masterOffset);

    // One exchange: Sync out at x, its receipt, the delay request 200 us later and its receipt.
    clock->AdvanceTo(10'000'000'000);
    const uint64_t x = transport();
    const int64_t t1 = static_cast<int64_t>(master->TransportTimeToNetworkTime(x));
    const int64_t t2 = static_cast<int64_t>(follower->TransportTimeToNetworkTime(x + row.latency));
    const int64_t t3 = static_cast<int64_t>(follower->TransportTimeToNetworkTime(x + row.latency + 200'000));
    const int64_t t4 = static_cast<int64_t>(master->TransportTimeToNetworkTime(x + 2 * row.latency + 200'000));
    const int64_t oneWay = ((t4 + t2) - (t1 + t3)) / 2;
    follower->SetClockOffset((t1 - t2) + oneWay);
    EXPECT_NEAR(static_cast<double>(follower->GetNetworkTime()), static_cast<double>(master->GetNetworkTime()), 2);

    zeRenderClockNetworkSync frames;
    frames.SetTimeSource(&*follower);
    int64_t masterFrame = 0;
    for (int64_t at : {10'003'000'000, 10'003'000'000 + kPeriod}) {
      clock->AdvanceTo(at);
      masterFrame = at;
      const uint64_t published = master->GetNetworkTime();
      clock->AdvanceTo(at + row.latency);  // the frame time arrives
      frames.OnMasterFrameTime(published);
    }
    EXPECT_NEAR(frames.GetPeriod(), kPeriod, 2);
    EXPECT_NEAR(static_cast<double>(frames.GetNextDeadline()),
                static_cast<double>(masterFrame - row.followerBorn + kPeriod), 2);
  }
}

}  // namespace
