// The three clocks of timed sequences on a manual clock: the internal clock's duration, looping,
// recording, jumps and scrubbing; the media clock's jumps and media changes; the timecode clock's
// readings, formats and missing face.
#include "tavcore/triggering/sequence/TimeKeeper.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tavCore.pb.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/support/FakeInternalTriggering.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/support/ReportRecorder.h"
#include "timedPlayback.pb.h"

namespace tav::triggering {
namespace {

constexpr int64_t kKeeperSecond = 1'000'000'000;

struct InternalCase {
  const char* name;
  double duration;
  bool loop;
  bool recording;
  double run;  // seconds of clock while playing
  double time;
  int32_t state;
  int64_t loops;
};

TEST(InternalClock, RunsToItsDurationLoopsOrRunsPast) {
  const InternalCase cases[] = {
      {"loops twice", 10, true, false, 25, 5, 1, 2},
      {"stops at its end", 10, false, false, 12, 10, 0, 0},
      {"no duration runs on", 0, false, false, 30, 30, 1, 0},
      {"recording runs past", 10, false, true, 12, 12, 1, 0},
      {"recording does not loop", 10, true, true, 25, 25, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = std::make_shared<test::ManualLoopClock>();
    TimedPlaybackInternalTimeKeeper keeper(c.duration, c.loop, clock);
    keeper.SetRecording(c.recording);
    keeper.Play();
    clock->Advance(static_cast<int64_t>(c.run * kKeeperSecond));
    keeper.Update();
    EXPECT_DOUBLE_EQ(keeper.GetTime().time, c.time);
    EXPECT_EQ(keeper.GetTime().state, c.state);
    EXPECT_DOUBLE_EQ(keeper.GetTime().frameRate, 60.0);
    EXPECT_EQ(keeper.LoopsCounted(), c.loops);
    EXPECT_EQ(keeper.TakeLooped(), c.loops > 0);
    EXPECT_FALSE(keeper.TakeLooped());
  }
}

TEST(InternalClock, JumpsPausesAndResets) {
  auto clock = std::make_shared<test::ManualLoopClock>();
  TimedPlaybackInternalTimeKeeper keeper(0, false, clock);
  keeper.JumpToTime(0);
  EXPECT_FALSE(keeper.TakeJumped()) << "a jump to where it stands is none";
  keeper.JumpToTime(4);
  EXPECT_TRUE(keeper.TakeJumped());
  EXPECT_FALSE(keeper.TakeJumped());
  keeper.Play();
  clock->Advance(2 * kKeeperSecond);
  keeper.Update();
  EXPECT_DOUBLE_EQ(keeper.GetTime().time, 6);
  keeper.Pause();
  clock->Advance(5 * kKeeperSecond);
  keeper.Update();
  EXPECT_DOUBLE_EQ(keeper.GetTime().time, 6);
  EXPECT_EQ(keeper.GetTime().state, 0);
  keeper.Reset();
  EXPECT_TRUE(keeper.TakeJumped());
  EXPECT_DOUBLE_EQ(keeper.GetTime().time, 0);
  keeper.Reset();
  EXPECT_FALSE(keeper.TakeJumped()) << "a reset at 0 jumps nowhere";
}

TEST(InternalClock, ScrubHoldsTheTime) {
  auto clock = std::make_shared<test::ManualLoopClock>();
  TimedPlaybackInternalTimeKeeper keeper(0, false, clock);
  keeper.Play();
  keeper.StartScrub(3);
  clock->Advance(kKeeperSecond);
  keeper.Update();
  EXPECT_TRUE(keeper.IsScrubbing());
  EXPECT_DOUBLE_EQ(keeper.GetTime().time, 3);
  keeper.EndScrub(4);
  EXPECT_FALSE(keeper.IsScrubbing());
  clock->Advance(kKeeperSecond);
  keeper.Update();
  EXPECT_DOUBLE_EQ(keeper.GetTime().time, 5);
}

TEST(MediaClock, FollowsTheTransport) {
  struct Step {
    MediaTransportState status;
    bool jumped;
    bool changed;
  };
  const Step steps[] = {
      {{5, 1, 30, 0, 1}, false, true},   // a new medium
      {{6, 1, 30, 0, 1}, false, false},  // plays on
      {{2, 1, 30, 0, 1}, true, false},   // backwards in the same medium
      {{1, 1, 30, 0, 2}, false, true},   // the next medium starts earlier: no jump
      {{4, 0, 30, 1, 2}, false, false},  // scrubbing
      {{4, 0, 30, 0, 2}, true, false},   // the scrub ended
  };
  TimedPlaybackMediaTimeKeeper keeper;
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keeper.OnTransportStatus(steps[i].status), steps[i].status.mediaCounter);
    EXPECT_EQ(keeper.TakeJumped(), steps[i].jumped);
    EXPECT_EQ(keeper.TakeLooped(), steps[i].changed);
    EXPECT_EQ(keeper.IsScrubbing(), steps[i].status.scrubbing != 0);
    EXPECT_DOUBLE_EQ(keeper.GetTime().time, steps[i].status.position);
    EXPECT_EQ(keeper.GetTime().state, steps[i].status.playState != 0 ? 1 : 0);
  }
}

class TimecodeClock : public ::testing::Test {
 protected:
  TimecodeClock() { InterfaceRegistry::Current().Set<rendering::IRenderTimecode>(face); }
  ~TimecodeClock() override { InterfaceRegistry::Current().Set<rendering::IRenderTimecode>(std::weak_ptr<rendering::IRenderTimecode>()); }
  static bh::data::TimedPlayback_Timing_SMPTETimecode Timing(int32_t format, double offset = 0) {
    bh::data::TimedPlayback_Timing_SMPTETimecode timing;
    timing.set_device_identifier("deck");
    timing.set_channel(2);
    timing.set_format(static_cast<bh::data::TimedPlayback_Timing_SMPTETimecode::Format>(format));
    timing.set_offset(offset);
    return timing;
  }
  test::ReportRecorder reports;
  std::shared_ptr<test::FakeTimecode> face = std::make_shared<test::FakeTimecode>();
};

TEST_F(TimecodeClock, ReadsJumpsAndPublishes) {
  face->readings = {{10.00, 0}, {10.04, 0}, {10.40, 0}, {10.44, 0x01}, {10.48, 0x10}};
  {
    TimedPlaybackSMPTETimeKeeper keeper(Timing(3, 0.5));
    ASSERT_EQ(face->created.size(), 1u);
    EXPECT_EQ(face->created[0].input, "deck");
    EXPECT_EQ(face->created[0].channel, 2);
    EXPECT_FLOAT_EQ(face->created[0].rate, 30.0F);
    EXPECT_DOUBLE_EQ(face->created[0].offset, 0.5);
    EXPECT_TRUE(keeper.TakeJumped()) << "a new clock has jumped";
    const struct {
      double time;
      int32_t state;
      bool jumped;
      int status;
    } expected[] = {{10.00, 1, true, 1}, {10.04, 1, false, 1}, {10.40, 1, true, 1}, {10.44, 0, false, 0},
                    {10.48, 2, false, 2}};
    for (const auto& e : expected) {
      SCOPED_TRACE(e.time);
      keeper.Update();
      EXPECT_DOUBLE_EQ(keeper.GetTime().time, e.time);
      EXPECT_EQ(keeper.GetTime().state, e.state);
      EXPECT_DOUBLE_EQ(keeper.GetTime().frameRate, 30.0);
      EXPECT_EQ(keeper.TakeJumped(), e.jumped);
      const auto published = RuntimeStateStore::Instance().timecode.Get();
      EXPECT_EQ(published.status(), e.status);
      EXPECT_FLOAT_EQ(published.time(), static_cast<float>(e.time));
    }
    keeper.Update();  // the readings ran out: a failed read
    EXPECT_EQ(keeper.GetTime().state, 2);
    EXPECT_TRUE(keeper.TakeJumped());
    keeper.SetMonitorSource(true);
    EXPECT_EQ(face->monitor, std::vector<bool>{true});
    EXPECT_TRUE(keeper.Matches(Timing(3, 0.5004)));
    EXPECT_FALSE(keeper.Matches(Timing(3, 0.502)));
    EXPECT_FALSE(keeper.Matches(Timing(2, 0.5)));
  }
  EXPECT_EQ(face->destroyed, 1);
}

TEST_F(TimecodeClock, PausedReportsStopped) {
  face->readings = {{1.0, 0}};
  TimedPlaybackSMPTETimeKeeper keeper(Timing(1));
  keeper.Pause();
  keeper.Update();
  EXPECT_EQ(keeper.GetTime().state, 0);
  EXPECT_DOUBLE_EQ(keeper.GetTime().frameRate, 25.0);
}

TEST_F(TimecodeClock, UnknownFormatIsThirty) {
  TimedPlaybackSMPTETimeKeeper keeper(Timing(7));
  EXPECT_TRUE(reports.SawHandledException("Invalid/unknown timecode format specified, defaulting to 30fps"));
  EXPECT_FLOAT_EQ(keeper.FrameRate(), 30.0F);
  EXPECT_DOUBLE_EQ(keeper.GetUpdateInterval(), 1.0 / 30.0F);
}

TEST(TimecodeClockWithoutFace, IsUnavailable) {
  TimedPlaybackSMPTETimeKeeper keeper(bh::data::TimedPlayback_Timing_SMPTETimecode{});
  keeper.Update();
  EXPECT_EQ(keeper.GetTime().state, 2);
  EXPECT_DOUBLE_EQ(keeper.GetTime().time, 0);
  EXPECT_TRUE(std::isinf(keeper.GetUpdateInterval()));
}

}  // namespace
}  // namespace tav::triggering
