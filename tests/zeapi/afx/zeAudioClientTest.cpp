#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "AudioTestDevice.h"
#include "AudioTestSource.h"
#include "platform/clock/Clock.h"
#include "zeapi/afx/zeAudioClient.h"
#include "zeapi/afx/zeAudioOut.h"
#include "support/ClockStepper.h"

namespace clk = tavplatform::clock;

namespace {

class ClientTest : public testing::Test {
 protected:
  void SetUp() override {
    out_.Init("asio:{none}", 48000, 16);
    out_.StartWithoutThread();
  }

  // A running client at level 1 on one source, its queue empty: the first pass makes it starting,
  // the second fades it in over silence and takes up the level.
  zeAudioClient* MakeRunning(AudioTestSource& source) {
    zeAudioClient* client = out_.CreateClient(0.0, "test");
    clients_.emplace_back(client);
    client->AddSource(0, &source.queue, source.channels);
    client->ResetChannelMap();
    client->SetLevel(1.0);
    client->Start();
    source.PushFrames(0, 800, [](int, int) { return 0.0; });
    out_.RunPass();
    out_.RunPass();
    EXPECT_EQ(client->GetCurrentState(), kClientRunning);
    EXPECT_EQ(source.queue.GetCount(), 0);
    return client;
  }

  double MixAt(int frame, int channel) { return out_.GetMixBuffer()[frame * 16 + channel]; }

  clk::ScopedManualClock clock_;
  zeAudioOut out_;
  std::vector<std::unique_ptr<zeAudioClient>> clients_;
};

double Ramp(int, int) { return 0.25; }

}  // namespace

TEST_F(ClientTest, ANewClientIsSilentUntilItHasRoutes) {
  AudioTestSource source(4, 2);
  std::unique_ptr<zeAudioClient> client(out_.CreateClient(0.0, "silent"));
  client->AddSource(0, &source.queue, 2);
  client->Start();
  for (int i = 0; i < 3; ++i) source.PushFrames(i * 800, 800, Ramp);
  for (int i = 0; i < 3; ++i) out_.RunPass();
  EXPECT_EQ(client->GetCurrentState(), kClientRunning);
  for (int f = 0; f < 800; ++f) ASSERT_EQ(MixAt(f, 0), 0.0);
  EXPECT_EQ(source.queue.GetCount(), 1) << "the packets were taken all the same";
}

TEST_F(ClientTest, StartFadesInOverTheSecondPassAndStopFadesOut) {
  AudioTestSource source(8, 1);
  zeAudioClient* client = MakeRunning(source);
  for (int i = 0; i < 4; ++i) source.PushFrames(i * 800, 800, [](int, int) { return 1.0; });
  out_.RunPass();
  EXPECT_EQ(MixAt(799, 0), 1.0);
  client->RequestStop();
  out_.RunPass();
  EXPECT_EQ(MixAt(0, 0), 1.0);
  EXPECT_EQ(client->GetCurrentState(), kClientStopping);
  out_.RunPass();
  for (int f : {0, 400, 799}) EXPECT_NEAR(MixAt(f, 0), 1.0 - f / 800.0, 1e-12) << f;
  EXPECT_EQ(client->GetCurrentState(), kClientStopped);
  client->Start();
  out_.RunPass();
  EXPECT_EQ(MixAt(0, 0), 0.0);
  EXPECT_EQ(client->GetCurrentState(), kClientStarting);
  out_.RunPass();
  for (int f : {0, 1, 400, 799}) EXPECT_NEAR(MixAt(f, 0), f / 800.0, 1e-12) << f;
  EXPECT_EQ(client->GetCurrentState(), kClientRunning);
  // A start during a stop: one pass out, one pass in, then running.
  client->RequestStop();
  client->Start();
  EXPECT_EQ(client->GetRequestedState(), kClientRestarting);
  out_.RunPass();
  EXPECT_EQ(client->GetCurrentState(), kClientStopping);
  out_.RunPass();
  EXPECT_EQ(client->GetCurrentState(), kClientStarting);
  out_.RunPass();
  EXPECT_EQ(client->GetCurrentState(), kClientRunning);
}

TEST_F(ClientTest, ChannelSeventeenGoesToMixChannelOne) {
  AudioTestSource source(4, 18);
  zeAudioClient* client = MakeRunning(source);
  out_.RunPass();  // fade-in pass with nothing queued
  source.PushFrames(0, 800, [](int, int c) { return c == 17 ? 0.5 : 0.0; });
  out_.RunPass();
  EXPECT_EQ(MixAt(10, 1), 0.5);
  EXPECT_EQ(MixAt(10, 0), 0.0);
  EXPECT_EQ(client->GetUnderrunCount(), 1);
}

TEST_F(ClientTest, ALongPacketLeavesItsRestForTheNextPass) {
  AudioTestSource source(4, 2);
  zeAudioClient* client = MakeRunning(source);
  out_.RunPass();
  auto value = [](int f, int c) { return (f + 1) * 1e-4 * (c ? -1 : 1); };
  source.PushFrames(0, 1000, value, 5.0);
  source.PushFrames(1000, 1000, value, 6.0);
  out_.RunPass();
  EXPECT_EQ(MixAt(799, 1), value(799, 1));
  EXPECT_EQ(client->GetLeftoverFrames(0), 200);
  EXPECT_DOUBLE_EQ(client->GetPosition(), 5.0 + 800 / 48000.0);
  out_.RunPass();
  for (int f : {0, 199, 200, 799}) EXPECT_EQ(MixAt(f, 0), value(800 + f, 0)) << f;
  EXPECT_EQ(client->GetLeftoverFrames(0), 400);
  EXPECT_DOUBLE_EQ(client->GetPosition(), 6.0 + 600 / 48000.0);
}

TEST_F(ClientTest, ALevelChangeRampsOverTheFirstStepOnly) {
  AudioTestSource source(4, 1);
  zeAudioClient* client = MakeRunning(source);
  out_.RunPass();
  source.PushFrames(0, 800, [](int, int) { return 1.0; });
  source.PushFrames(800, 800, [](int, int) { return 1.0; });
  out_.RunPass();
  client->SetLevel(0.5);
  source.PushFrames(1600, 800, [](int, int) { return 1.0; });
  out_.RunPass();
  EXPECT_EQ(MixAt(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(MixAt(799, 0), 0.500625);
  out_.RunPass();
  EXPECT_EQ(MixAt(0, 0), 0.5);
  EXPECT_EQ(MixAt(799, 0), 0.5);
}

TEST_F(ClientTest, MetersFlagClipsAndReadSilenceAsMinus100) {
  AudioTestSource source(4, 2);
  zeAudioClient* client = MakeRunning(source);
  out_.RunPass();
  source.PushFrames(0, 800, [](int f, int c) { return c == 0 && f == 0 ? -1.2 : 0.0; });
  out_.RunPass();
  char clips[64];
  client->GetClipFlags(clips);
  EXPECT_EQ(clips[0], 1);
  EXPECT_EQ(clips[1], 0);
  client->GetClipFlags(clips);
  EXPECT_EQ(clips[0], 0) << "reading clears them";
  double peaks[64];
  client->GetPeakLevels(peaks);
  EXPECT_DOUBLE_EQ(peaks[0], -100.0) << "a negative sample never raises the peak";
  EXPECT_DOUBLE_EQ(peaks[1], -100.0);
  EXPECT_EQ(MixAt(0, 0), -1.2) << "clients mix what they get; devices clamp";
}

TEST_F(ClientTest, AnUnderrunCountsOncePerPassAndTheClockRunsOn) {
  AudioTestSource source(4, 2);
  zeAudioClient* client = MakeRunning(source);
  source.PushFrames(0, 300, Ramp, 1.0);
  out_.RunPass();
  EXPECT_EQ(client->GetUnderrunCount(), 1);
  EXPECT_DOUBLE_EQ(client->GetPosition(), 1.0 + 800 / 48000.0);
  out_.RunPass();
  out_.RunPass();
  EXPECT_EQ(client->GetUnderrunCount(), 3);
  EXPECT_DOUBLE_EQ(client->GetPosition(), 1.0 + 2400 / 48000.0);
}

// The clock ran on through an underrun's silence; the late packet that follows is behind it. The
// clock holds there until the sound catches up, then moves on; a seek back is still obeyed.
TEST_F(ClientTest, AfterAnUnderrunTheClockHoldsInsteadOfSteppingBack) {
  AudioTestSource source(4, 2);
  zeAudioClient* client = MakeRunning(source);
  source.PushFrames(0, 300, Ramp, 1.0);
  out_.RunPass();
  clock_->Advance(zeAudioOut::kPassNs);
  const double ranOn = client->GetCurrentTime();
  EXPECT_NEAR(ranOn, 1.0 + 800 / 48000.0 + zeAudioOut::kPassNs / 1e9, 1e-6);
  source.PushFrames(300, 1600, Ramp, 1.0 + 300 / 48000.0);
  out_.RunPass();
  EXPECT_NEAR(client->GetPosition(), 1.0 + 1100 / 48000.0, 1e-9) << "the sound resumes where it stopped";
  EXPECT_EQ(client->GetCurrentTime(), ranOn);
  clock_->Advance(zeAudioOut::kPassNs);
  out_.RunPass();
  const double caughtUp = client->GetCurrentTime();
  EXPECT_NEAR(caughtUp, 1.0 + 1900 / 48000.0, 1e-6);
  client->SetPosition(caughtUp - 0.01);
  EXPECT_NEAR(client->GetCurrentTime(), caughtUp - 0.01, 1e-9);
}

TEST_F(ClientTest, SixteenChannelsOf1920FramePacketsStaySampleExactForTenSeconds) {
  AudioTestSource source(8, 16);
  zeAudioClient* client = MakeRunning(source);
  auto value = [](int f, int c) { return std::sin(f * 0.001 * (c + 1)) * 0.5; };
  int pushed = 0;
  for (int pass = 1; pass < 600; ++pass) {
    while (pushed < 480000 && source.PushFrames(pushed, 1920, value, pushed / 48000.0)) pushed += 1920;
    out_.RunPass();
    const int first = (pass - 1) * 800;
    for (int f = 0; f < 800; ++f) {
      for (int c = 0; c < 16; ++c) ASSERT_EQ(MixAt(f, c), value(first + f, c)) << pass << " " << f << " " << c;
    }
  }
  EXPECT_EQ(client->GetUnderrunCount(), 0);
  EXPECT_NEAR(client->GetPosition(), 599 * 800 / 48000.0, 1e-9);
}

TEST_F(ClientTest, SourcesAreRefusedPastTheLimits) {
  AudioTestSource source(2, 1);
  std::unique_ptr<zeAudioClient> client(out_.CreateClient(0.0, "limits"));
  EXPECT_FALSE(client->AddSource(16, &source.queue, 2));
  EXPECT_FALSE(client->AddSource(-1, &source.queue, 2));
  EXPECT_FALSE(client->AddSource(0, &source.queue, 0));
  EXPECT_TRUE(client->AddSource(0, &source.queue, 63));
  EXPECT_TRUE(client->AddSource(1, &source.queue, 1));
  EXPECT_FALSE(client->AddSource(2, &source.queue, 1)) << "65 channels";
  EXPECT_EQ(client->GetTotalChannels(), 64);
}

TEST_F(ClientTest, TheClockNeverFallsBackAcrossTwentySeconds) {
  std::unique_ptr<zeAudioClient> client(out_.CreateClient(0.0, "clock"));
  client->Start();
  double last = -1.0;
  for (int pass = 0; pass < 1500; ++pass) {
    clock_->Advance(zeAudioOut::kPassNs);
    out_.RunPass();
    const double now = client->GetCurrentTime();
    ASSERT_GE(now, last) << pass;
    last = now;
  }
  EXPECT_NEAR(last, 1500 * 0.016666666, 0.05);
  EXPECT_NEAR(out_.GetTime(), 1500 * 0.016666666, 1e-6);
}

// The thread falls behind (a loaded machine): the passes it owes run late, one after another. What
// the clock said before them plus the time gone by is what it says after them; anchored at when the
// passes ran instead of when they were due, it would say less, and a status read just before a late
// pass would be ahead of one read after it.
TEST(ClientClock, PassesRunLateKeepTheClockInStepWithTime) {
  clk::ScopedManualClock clock;
  const int64_t start = clock->NowNs();
  zeAudioOut out;
  out.Init("asio:{none}", 48000, 16);
  std::unique_ptr<zeAudioClient> client(out.CreateClient(0.0, "late"));
  client->Start();
  out.Start();
  int64_t passes = 1;
  auto nextDue = [&] { return start + passes * zeAudioOut::kPassNs; };
  ASSERT_TRUE(clock->AwaitWaitersAt(1, nextDue()));
  for (int i = 0; i < 3; ++i) {
    clock->AdvanceTo(nextDue());
    ++passes;
    ASSERT_TRUE(clock->AwaitWaitersAt(1, nextDue()));
  }
  ASSERT_EQ(client->GetCurrentState(), kClientRunning);
  struct Late {
    int64_t owed;
    int64_t byNs;
  };
  for (const Late& late : {Late{1, 10'000'000}, Late{2, 10'000'000}, Late{1, zeAudioOut::kPassNs - 1'000'000},
                           Late{30, 5'000'000}}) {
    const int64_t from = clock->NowNs();
    const double before = client->GetCurrentTime();
    clock->AdvanceTo(nextDue() + (late.owed - 1) * zeAudioOut::kPassNs + late.byNs);
    passes += late.owed;
    ASSERT_TRUE(clock->AwaitWaitersAt(1, nextDue())) << late.owed;
    EXPECT_NEAR(client->GetCurrentTime() - before, (clock->NowNs() - from) / 1e9, 1e-6)
        << late.owed << " passes owed, the last " << late.byNs << " ns late";
  }
  client->RequestStop();
  out.Stop();
  client->Stop();
}

TEST_F(ClientTest, LoopsWrapTheExtrapolatedTime) {
  std::unique_ptr<zeAudioClient> client(out_.CreateClient(1.0, "loop"));
  client->SetLoopEnabled(1);
  client->SetLoopStart(0.25);
  client->Start();
  out_.RunPass();
  clock_->AdvanceMs(1100);
  // 0.1 s past the end is 0.1 s into the loop, which begins at its start, and the clock runs on from there.
  EXPECT_NEAR(client->GetCurrentTime(), 0.35, 1e-9);
  clock_->AdvanceMs(100);
  EXPECT_NEAR(client->GetCurrentTime(), 0.45, 1e-9);
  client->Stop();
  // Stopped: the snapshot, no extrapolation.
  const double held = client->GetCurrentTime();
  clock_->AdvanceMs(500);
  EXPECT_EQ(client->GetCurrentTime(), held);
}

TEST(ClientLifecycle, StopAndDestructorReturnWithoutPasses) {
  clk::ScopedManualClock clock;
  zeAudioOut out;
  out.Init("asio:{none}", 48000, 16);
  // Never started: the client settles itself.
  std::unique_ptr<zeAudioClient> idle(out.CreateClient(0.0, "idle"));
  idle->Start();
  idle->Stop();
  EXPECT_EQ(idle->GetCurrentState(), kClientStopped);
  std::unique_ptr<zeAudioClient> running(out.CreateClient(0.0, "running"));
  running->Start();
  out.StartWithoutThread();
  out.RunPass();
  out.RunPass();
  EXPECT_EQ(running->GetCurrentState(), kClientRunning);
  out.Stop();
  running->Stop();
  EXPECT_EQ(running->GetCurrentState(), kClientStopped);
  running->Start();
  idle.reset();
  running.reset();
  EXPECT_EQ(out.GetClientCount(), 0);
}

TEST(ClientLifecycle, AnOutputsStopSettlesClientsOnceItsThreadEnded) {
  clk::ScopedManualClock clock;
  zeAudioOut out;
  out.Init("asio:{none}", 48000, 16);
  std::unique_ptr<zeAudioClient> client(out.CreateClient(0.0, "client"));
  client->Start();
  out.Start();
  ASSERT_TRUE(clock->AwaitWaiters(1));
  // The thread runs its passes as the clock moves; the client reaches running.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(clock->AwaitWaiters(1));
    tavtest::ClockStepper(*clock).Step();
  }
  ASSERT_TRUE(clock->AwaitWaiters(1));
  EXPECT_EQ(client->GetCurrentState(), kClientRunning);
  EXPECT_GE(out.GetPassCount(), 3);
  client->RequestStop();
  out.Stop();
  EXPECT_FALSE(out.IsThreadRunning());
  client->Stop();
  EXPECT_EQ(client->GetCurrentState(), kClientStopped);
}

TEST(ClientLifecycle, DeviceRequestsWaitForTheThreadsPass) {
  clk::ScopedManualClock clock;
  zeAudioOut out;
  out.Init("asio:{none}", 48000, 16);
  out.Start();
  AudioTestDevice device(2, kAudioOutputInt16);
  std::atomic<int> slot{-2};
  std::thread adder([&] { slot = out.AddDevice(&device); });
  for (int i = 0; i < 200 && slot.load() == -2; ++i) {
    ASSERT_TRUE(clock->AwaitWaiters(1));
    tavtest::ClockStepper(*clock).Step();
  }
  adder.join();
  EXPECT_EQ(slot.load(), 1);
  EXPECT_EQ(device.startCalls, 1);
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    out.RemoveDevice(&device);
    removed = true;
  });
  for (int i = 0; i < 200 && !removed.load(); ++i) {
    ASSERT_TRUE(clock->AwaitWaiters(1));
    tavtest::ClockStepper(*clock).Step();
  }
  remover.join();
  EXPECT_FALSE(out.HasDevice(&device));
  out.Stop();
}
