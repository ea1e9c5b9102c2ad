// Clock sources and the render clock on the manual engine clock: every wait ends exactly when time
// reaches its deadline or a signal comes.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "platform/clock/Clock.h"
#include "zeapi/clock/zeRenderClock.h"
#include "zeapi/clock/zeRenderClockNetworkSync.h"

namespace {

using tavplatform::clock::ScopedManualClock;
constexpr int64_t kMs = 1'000'000;

template <typename T>
bool Ready(std::future<T>& future) {
  return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Runs a wait on another thread and tells whether it is still blocked after each step of time.
template <typename Wait>
std::future<bool> StartWait(tavplatform::clock::ManualClock& clock, Wait wait) {
  auto future = std::async(std::launch::async, wait);
  EXPECT_TRUE(clock.AwaitWaiters(1));
  return future;
}

class TestSource : public zeRenderClockSource {
 public:
  explicit TestSource(std::string uuid, int32_t kind = kKindOutput) {
    sourceKind_ = kind;
    SetUUID(uuid);
    SetName("source " + uuid);
  }
};

TEST(zeRenderClockSource, ThreeSignalsGiveTwoImmediateWaits) {
  ScopedManualClock clock;
  TestSource source("a");
  for (int i = 0; i < 3; ++i) source.SignalNextFrame();
  EXPECT_TRUE(source.WaitNextFrame());
  EXPECT_TRUE(source.WaitNextFrame());
  auto third = StartWait(*clock, [&] { return source.WaitNextFrame(); });
  EXPECT_FALSE(Ready(third));
  source.SignalNextFrame();
  EXPECT_TRUE(third.get());
  EXPECT_EQ(source.GetWaitTimeout(), 60);
}

TEST(zeRenderClockSource, FifthTimeoutMakesItUnstableAndOneSignalRestoresIt) {
  ScopedManualClock clock;
  TestSource source("a");
  zeRenderClock renderClock;
  renderClock.AddSource(&source);
  source.SignalNextFrame();
  renderClock.SelectSource(zeRenderClockProps{.uuid = "a", .name = {}}, zeRenderClockSource::kKindOutput);
  EXPECT_STREQ(renderClock.GetSourceName(), "source a");
  EXPECT_TRUE(source.IsStable());
  // Selecting drops pending signals: each wait now lasts the 60 ms time-out.
  struct Step {
    bool stableAfter;
    const char* name;
  };
  const Step steps[] = {{true, "source a"}, {true, "source a"},        {true, "source a"},
                        {true, "source a"}, {false, "Internal - fallback"}, {false, "Internal - fallback"}};
  for (const Step& step : steps) {
    auto wait = StartWait(*clock, [&] { return source.WaitNextFrame(); });
    clock->Advance(60 * kMs - 1);
    EXPECT_FALSE(Ready(wait));
    clock->Advance(1);
    EXPECT_FALSE(wait.get());
    EXPECT_EQ(source.IsStable(), step.stableAfter);
    EXPECT_STREQ(renderClock.GetSourceName(), step.name);
  }
  source.SignalNextFrame();
  EXPECT_STREQ(renderClock.GetSourceName(), "source a");
  EXPECT_TRUE(renderClock.WaitNextFrame());
}

TEST(zeRenderClockSource, InterlacedSourceTicksAtTheSignalAndHalfAFrameLater) {
  ScopedManualClock clock(0);
  TestSource source("i");
  source.SetInterlaced(true);
  source.SetFramesPerSecond(29.97f);
  EXPECT_EQ(source.GetHalfFramePeriodNs(), 16'683'351);  // 1 / rate * 0.5 * 1e9 in float
  source.SetFramesPerSecond(0.0f);
  EXPECT_EQ(source.GetHalfFramePeriodNs(), 16'683'351);
  EXPECT_TRUE(source.WaitNextFrame());  // no second field pending yet
  for (int frame = 0; frame < 3; ++frame) {
    const int64_t signalAt = clock->NowNs();
    source.SignalNextFrame();
    EXPECT_TRUE(source.WaitNextFrame());  // at the signal
    auto field = StartWait(*clock, [&] { return source.WaitNextFrame(); });
    // Whole-millisecond sleeps: 16.683 ms rounds up to 17 ms.
    clock->AdvanceTo(signalAt + 16'683'351);
    if (!Ready(field)) {
      ASSERT_TRUE(clock->AwaitWaiters(1));
      clock->AdvanceTo(signalAt + 17 * kMs);
    }
    EXPECT_TRUE(field.get());
    EXPECT_LE(clock->NowNs() - signalAt, 17 * kMs);
    EXPECT_GE(clock->NowNs() - signalAt, 16'683'351);
    clock->AdvanceTo(signalAt + 33'366'700);
  }
}

TEST(zeRenderClock, InternalWaitsLast14MsThen60Ms) {
  ScopedManualClock clock;
  zeRenderClock renderClock;
  EXPECT_STREQ(renderClock.GetSourceName(), "Internal");
  for (int64_t timeoutMs : {14, 60}) {
    auto wait = StartWait(*clock, [&] { return renderClock.WaitNextFrame(); });
    clock->Advance(timeoutMs * kMs - 1);
    EXPECT_FALSE(Ready(wait));
    clock->Advance(1);
    EXPECT_TRUE(wait.get()) << "the internal pace never reports a missed frame";
    renderClock.SignalInternal();
    EXPECT_TRUE(renderClock.WaitNextFrame());  // the signal is taken at once
  }
  EXPECT_EQ(renderClock.GetInternalTimeout(), 60);
}

TEST(zeRenderClock, SourceListAndSelection) {
  TestSource output("u1"), input("u2", zeRenderClockSource::kKindInput), other("u3");
  zeRenderClock renderClock;
  renderClock.AddSource(&output);
  renderClock.AddSource(&output);
  renderClock.AddSource(nullptr);
  renderClock.AddSource(&input);
  renderClock.AddSource(&other);
  EXPECT_EQ(renderClock.GetSources().size(), 4u);

  renderClock.SelectSource(zeRenderClockProps{.uuid = "u2", .name = {}}, zeRenderClockSource::kKindOutput);
  EXPECT_EQ(renderClock.GetSelectedSource(), nullptr) << "kind must match";
  renderClock.SelectSource(zeRenderClockProps{.uuid = "U1", .name = {}}, zeRenderClockSource::kKindOutput);
  EXPECT_EQ(renderClock.GetSelectedSource(), nullptr) << "UUIDs compare exactly";
  renderClock.SelectSource(zeRenderClockProps{.uuid = "u2", .name = {}}, zeRenderClockSource::kKindInput);
  EXPECT_EQ(renderClock.GetSelectedSource(), &input);
  renderClock.SelectSource(zeRenderClockProps{.uuid = "nope", .name = {}}, zeRenderClockSource::kKindInput);
  EXPECT_EQ(renderClock.GetSelectedSource(), &input) << "no match keeps the selection";
  renderClock.SelectSource(zeRenderClockProps{.uuid = "", .name = {}}, zeRenderClockSource::kKindInput);
  EXPECT_EQ(renderClock.GetSelectedSource(), nullptr);
  EXPECT_STREQ(renderClock.GetSourceName(), "Internal");

  for (int index : {-1, 4}) {
    renderClock.SelectSourceByIndex(index);
    EXPECT_EQ(renderClock.GetSelectedSource(), nullptr);
  }
  renderClock.SelectSourceByIndex(0);
  EXPECT_EQ(renderClock.GetSelectedSource(), &output);
  output.SetName("renamed");
  output.SetIsStable(true);
  EXPECT_STREQ(renderClock.GetSourceName(), "source u1") << "the name is copied at selection";

  renderClock.RemoveSource(&output);
  EXPECT_EQ(renderClock.GetSelectedSource(), nullptr);
  EXPECT_EQ(renderClock.GetSources(), (std::vector<zeRenderClockSource*>{&input, &other}));
}

// A compositor's times: local time is the engine clock, network time a fixed shift of it.
class FixedTime : public IRenderTime {
 public:
  uint64_t GetLocalTime() const override { return static_cast<uint64_t>(tavplatform::clock::NowNs()); }
  uint64_t GetNetworkTime() const override { return GetLocalTime() + shift; }
  uint64_t NetworkTimeToLocalTime(uint64_t time) const override { return time - shift; }
  uint64_t shift = 5'000'000'000;
};

TEST(zeRenderClockNetworkSync, FollowerPeriodMovesTowardsTheMasterSpacing) {
  ScopedManualClock clock(0);
  FixedTime time;
  zeRenderClockNetworkSync renderClock;
  renderClock.SetTimeSource(&time);
  EXPECT_EQ(renderClock.GetPeriod(), 16'666'666u);
  struct Step {
    int64_t masterAt;  // local time of the master's frame
    uint32_t period;   // after it
  };
  const Step steps[] = {
      {1'000'000'000, 16'666'666},  // only recorded
      {1'016'700'000, 16'700'000},  // 33,334 ns towards 16.7 ms
      {1'033'400'000, 16'700'000},
      {1'053'400'000, 16'800'000},  // a late frame moves at most 0.1 ms
      {1'063'400'000, 16'700'000},
  };
  for (const Step& step : steps) {
    renderClock.OnMasterFrameTime(static_cast<uint64_t>(step.masterAt) + time.shift);
    EXPECT_EQ(renderClock.GetPeriod(), step.period) << step.masterAt;
  }
  EXPECT_EQ(renderClock.GetNextDeadline(), 1'063'400'000 + 16'700'000);
}

TEST(zeRenderClockNetworkSync, FrameRateSetsThePeriod) {
  ScopedManualClock clock(0);
  FixedTime time;
  zeRenderClockNetworkSync renderClock;
  renderClock.SetTimeSource(&time);
  const std::pair<float, uint32_t> cases[] = {
      {59.94f, 16'683'350}, {0.0f, 16'683'350}, {-1.0f, 16'683'350}, {50.0f, 20'000'000}};
  for (const auto& [rate, period] : cases) {
    renderClock.SetFramesPerSecond(rate);
    EXPECT_EQ(renderClock.GetPeriod(), period) << rate;
  }
  EXPECT_EQ(renderClock.GetNextDeadline(), 20'000'000);
}

}  // namespace
