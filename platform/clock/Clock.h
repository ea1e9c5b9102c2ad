#pragma once
// The engine's one clock: nanoseconds of CLOCK_MONOTONIC, and every timed wait of the engine.
// Tests install a ManualClock; from then on time moves only when the test calls Advance, and a
// wait whose deadline has passed wakes then (never on the wall clock).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tavplatform::clock {

// A deadline that never comes.
inline constexpr int64_t kNever = INT64_MAX;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowNs() = 0;
  // Waits on `condition` (with `lock` held on entry and on return) until `ready` holds or the
  // clock reaches `deadlineNs`. Returns what `ready` says on return.
  virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                         int64_t deadlineNs, const std::function<bool()>& ready) = 0;
  // UTC in 100 ns ticks since 1970: what calendars and time stamps show, never a deadline. The
  // system's clock unless the clock carries its own.
  virtual int64_t WallTicks();
};

// The clock every engine wait uses: the monotonic clock unless a test installed another.
Clock& Current();
int64_t NowNs();
double NowSeconds();
int64_t WallTicks();

// Now plus the interval, saturating at kNever; an interval of 0 or less is now (a poll).
int64_t DeadlineAfterNs(int64_t nanoseconds);
int64_t DeadlineAfterMs(int64_t milliseconds);

bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, int64_t deadlineNs,
               const std::function<bool()>& ready);
bool WaitForMs(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, int64_t milliseconds,
               const std::function<bool()>& ready);
void SleepUntil(int64_t deadlineNs);
void SleepForNs(int64_t nanoseconds);

// Time that moves only when told. Advance wakes every waiter whose deadline has passed.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t startNs = 1'000'000'000);
  ~ManualClock() override;

  int64_t NowNs() override;
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, int64_t deadlineNs,
                 const std::function<bool()>& ready) override;
  // Starts at the system's time when the clock is made and moves only as the clock moves.
  int64_t WallTicks() override;
  // The wall reading now; it moves on with the clock from here.
  void SetWallTicks(int64_t ticks);

  void Advance(int64_t nanoseconds);
  void AdvanceMs(int64_t milliseconds) { Advance(milliseconds * 1'000'000); }
  // Sets the time (never backwards) and wakes the waiters it passes.
  void AdvanceTo(int64_t nowNs);
  // Advances to the earliest deadline a thread waits for; false when nobody waits with one, or when
  // that deadline lies more than `maxStepNs` ahead (time then stays).
  bool AdvanceToNextDeadline(int64_t maxStepNs = INT64_MAX);

  // Threads blocked in a timed wait on this clock right now.
  size_t Waiters();
  // Blocks (on the real clock, at most `realTimeoutMs`) until at least `count` threads wait on
  // this clock: a test's way to know a thread has reached its wait before it moves time.
  bool AwaitWaiters(size_t count, int64_t realTimeoutMs = 5000);
  // The same, counting only waits whose deadline is exactly `deadlineNs` (a vertical blank, say),
  // so a waiter woken by a notify but not yet running cannot be mistaken for one that waits.
  bool AwaitWaitersAt(size_t count, int64_t deadlineNs, int64_t realTimeoutMs = 5000);

 private:
  struct Waiter;
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t now_;
  int64_t wallBase_;  // the wall reading when the clock read wallAt_
  int64_t wallAt_;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

// Installs a clock for the life of the object (tests); the previous one comes back after.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

// A ManualClock installed for the life of the object.
class ScopedManualClock {
 public:
  explicit ScopedManualClock(int64_t startNs = 1'000'000'000) : clock_(startNs), scope_(clock_) {}
  ManualClock& operator*() { return clock_; }
  ManualClock* operator->() { return &clock_; }

 private:
  ManualClock clock_;
  ScopedClock scope_;
};

}  // namespace tavplatform::clock
