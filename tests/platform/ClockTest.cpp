#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock/Clock.h"
#include "support/ClockStepper.h"

namespace {

using namespace tavplatform::clock;

TEST(Clock, MonotonicNeverGoesBackAndPollsWithoutBlocking) {
  int64_t last = NowNs();
  for (int i = 0; i < 1000; ++i) {
    const int64_t now = NowNs();
    ASSERT_GE(now, last);
    last = now;
  }
  std::mutex mutex;
  std::condition_variable condition;
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_FALSE(WaitForMs(lock, condition, 0, [] { return false; }));
  EXPECT_FALSE(WaitForMs(lock, condition, -3, [] { return false; }));
  EXPECT_TRUE(WaitForMs(lock, condition, 60000, [] { return true; }));
  EXPECT_TRUE(lock.owns_lock());
}

TEST(Clock, MonotonicWaitWakesOnNotify) {
  std::mutex mutex;
  std::condition_variable condition;
  bool ready = false;
  std::thread notifier([&] {
    std::lock_guard<std::mutex> guard(mutex);
    ready = true;
    condition.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_TRUE(WaitUntil(lock, condition, kNever, [&] { return ready; }));
  lock.unlock();
  notifier.join();
}

TEST(Clock, DeadlinesSaturate) {
  ScopedManualClock clock(1000);
  EXPECT_EQ(DeadlineAfterNs(0), 1000);
  EXPECT_EQ(DeadlineAfterNs(-1), 1000);
  EXPECT_EQ(DeadlineAfterNs(5), 1005);
  EXPECT_EQ(DeadlineAfterMs(2), 2'001'000);
  EXPECT_EQ(DeadlineAfterMs(INT64_MAX), kNever);
  EXPECT_EQ(DeadlineAfterNs(kNever - 1000), kNever);
  EXPECT_EQ(DeadlineAfterNs(kNever - 1001), kNever - 1);
}

TEST(Clock, ScopedClockInstallsAndRestores) {
  const int64_t before = NowNs();
  {
    ScopedManualClock clock(42);
    EXPECT_EQ(NowNs(), 42);
    clock->Advance(8);
    EXPECT_EQ(NowNs(), 50);
    EXPECT_DOUBLE_EQ(NowSeconds(), 50e-9);
    clock->AdvanceTo(10);  // never backwards
    EXPECT_EQ(NowNs(), 50);
  }
  EXPECT_GE(NowNs(), before);
}

// Threads sleeping until deadlines around the moment the clock is moved to: a deadline at or
// before the new time wakes, one a nanosecond after does not.
TEST(ManualClock, AdvanceWakesExactlyTheWaitersWhoseDeadlinePassed) {
  ScopedManualClock clock(0);
  const std::vector<int64_t> deadlines = {999, 1000, 1001, kNever};
  std::vector<std::atomic<bool>> woke(deadlines.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < deadlines.size(); ++i) {
    threads.emplace_back([&, i] {
      std::mutex mutex;
      std::condition_variable condition;
      std::unique_lock<std::mutex> lock(mutex);
      WaitUntil(lock, condition, deadlines[i], [&] { return woke[i].load(); });
      woke[i] = true;
    });
  }
  ASSERT_TRUE(clock->AwaitWaiters(4));
  clock->AdvanceTo(1000);
  threads[0].join();
  threads[1].join();
  EXPECT_TRUE(woke[0] && woke[1]);
  EXPECT_FALSE(woke[2]);
  EXPECT_FALSE(woke[3]);
  ASSERT_TRUE(clock->AwaitWaiters(2));
  EXPECT_EQ(clock->Waiters(), 2u);

  EXPECT_TRUE(clock->AdvanceToNextDeadline());
  threads[2].join();
  EXPECT_EQ(NowNs(), 1001);
  EXPECT_FALSE(clock->AdvanceToNextDeadline()) << "a wait without deadline is never reached";
  EXPECT_FALSE(woke[3]);
  // The last one only leaves when its condition holds.
  woke[3] = true;
  clock->Advance(kNever);
  threads[3].join();
}

TEST(ManualClock, SleepsAndWakesFromManyAdvances) {
  ScopedManualClock clock(0);
  std::atomic<int> ticks{0};
  std::thread sleeper([&] {
    for (int i = 1; i <= 50; ++i) {
      SleepUntil(i * 1000);
      ticks = i;
    }
  });
  for (int i = 1; i <= 50; ++i) {
    ASSERT_TRUE(clock->AwaitWaiters(1));
    EXPECT_EQ(ticks.load(), i - 1);
    clock->Advance(1000);
  }
  sleeper.join();
  EXPECT_EQ(ticks.load(), 50);
}

// A waiter lets go of the caller's lock on its way out; what woke it can be undone meanwhile (the
// script plays that other thread). It waits on, as a condition variable's waiter would.
TEST(ManualClock, AWakeUpUndoneOnTheWayOutWaitsOnUntilTheConditionHolds) {
  ManualClock clock;
  ScopedClock scope(clock);
  std::mutex mutex;
  std::condition_variable condition;
  const bool script[] = {false, true, false, false, true, true};
  size_t asked = 0;
  std::atomic<bool> returned{false};
  bool answer = false;
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lock(mutex);
    answer = WaitUntil(lock, condition, kNever, [&] { return script[std::min(asked++, std::size(script) - 1)]; });
    returned = true;
  });
  // Each wake-up goes to a waiter known to be inside the wait: the script was asked under the
  // lock, and the waiter lets go of it only to wait (1) or once it has returned.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (size_t askedBeforeWake : {size_t{1}, size_t{4}}) {
    for (;;) {
      std::lock_guard<std::mutex> guard(mutex);
      if (returned || asked >= askedBeforeWake || std::chrono::steady_clock::now() > until) {
        condition.notify_all();
        break;
      }
    }
  }
  waiter.join();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(answer);
  EXPECT_EQ(asked, std::size(script));
}

// Calendars read the wall time: the system's, or the manual clock's, which moves only with it.
TEST(Clock, WallTimeIsTheSystemsOrMovesWithTheManualClock) {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
  auto system = [] {
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  const int64_t before = system();
  const int64_t read = WallTicks();
  EXPECT_LE(before, read);
  EXPECT_LE(read, system());
  {
    ScopedManualClock clock(5'000);
    const int64_t start = WallTicks();
    EXPECT_LE(before, start);
    clock->Advance(1'999);  // a part of a tick shows only once whole
    EXPECT_EQ(WallTicks(), start + 19);
    clock->Advance(1);
    EXPECT_EQ(WallTicks(), start + 20);
    constexpr int64_t kDoors = 17'735'705'980'000'000;  // 2026-03-15 10:29:58 UTC
    clock->SetWallTicks(kDoors);
    EXPECT_EQ(WallTicks(), kDoors);
    clock->Advance(2'500'000'000);
    EXPECT_EQ(WallTicks(), kDoors + 25'000'000);
  }
  EXPECT_LE(before, WallTicks());
}

TEST(ManualClock, AwaitWaitersGivesUpWhenNobodyWaits) {
  ManualClock clock;
  EXPECT_FALSE(clock.AwaitWaiters(1, 1));
  EXPECT_EQ(clock.Waiters(), 0u);
}

}  // namespace

namespace {

// The shared stepper: each step goes to the nearest deadline only, and returns once the thread it
// woke has done its work and waits again.
TEST(ClockStepper, StepsToTheNearestDeadlineAndWaitsForTheWokenThread) {
  tavplatform::clock::ScopedManualClock clock(0);
  std::mutex mutex;
  std::condition_variable condition;
  std::vector<int64_t> woke;  // under mutex: the times the sleeper woke at
  std::atomic<bool> stop{false};
  std::thread sleeper([&] {
    std::unique_lock lock(mutex);
    for (int64_t period : {30, 10, 20}) {
      tavplatform::clock::WaitUntil(lock, condition, clock->NowNs() + period, [&] { return stop.load(); });
      woke.push_back(clock->NowNs());
      // Work between the wake and the next wait: the step must not return before it is done.
      const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
      while (std::chrono::steady_clock::now() < busyUntil) {
      }
    }
  });
  tavtest::ClockStepper stepper(*clock);
  const std::vector<int64_t> expected = {30, 40, 60};
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_TRUE(stepper.StepWhenWaiting(1)) << i;
    std::lock_guard lock(mutex);
    ASSERT_EQ(woke.size(), i + 1) << "the step returned before the woken thread had run";
    EXPECT_EQ(woke.back(), expected[i]);
  }
  sleeper.join();
  EXPECT_EQ(stepper.UnsettledSteps(), 0);
}

}  // namespace
