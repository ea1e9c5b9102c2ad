#include "platform/clock/Clock.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace tavplatform::clock {
namespace {

class MonotonicClock final : public Clock {
 public:
  int64_t NowNs() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
  }

  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, int64_t deadlineNs,
                 const std::function<bool()>& ready) override {
    // libstdc++'s steady_clock is CLOCK_MONOTONIC with the same epoch, and its condition
    // variable waits on that clock, so a system time change never stretches a wait.
    using std::chrono::steady_clock;
    while (!ready()) {
      if (deadlineNs == kNever) {
        condition.wait(lock);
        continue;
      }
      if (NowNs() >= deadlineNs) return ready();
      condition.wait_until(lock, steady_clock::time_point(std::chrono::nanoseconds(deadlineNs)));
    }
    return true;
  }
};

MonotonicClock& Monotonic() {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static MonotonicClock& clock = *new MonotonicClock;
  return clock;
}

std::atomic<Clock*> g_current{nullptr};

int64_t Saturate(int64_t now, int64_t interval) {
  if (interval <= 0) return now;
  if (interval > kNever - now) return kNever;
  return now + interval;
}

}  // namespace

Clock& Current() {
  Clock* clock = g_current.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : Monotonic();
}

int64_t Clock::WallTicks() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
  return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int64_t NowNs() { return Current().NowNs(); }
double NowSeconds() { return static_cast<double>(NowNs()) / 1e9; }
int64_t WallTicks() { return Current().WallTicks(); }

int64_t DeadlineAfterNs(int64_t nanoseconds) { return Saturate(NowNs(), nanoseconds); }

int64_t DeadlineAfterMs(int64_t milliseconds) {
  if (milliseconds > kNever / 1'000'000) return kNever;
  return DeadlineAfterNs(milliseconds * 1'000'000);
}

bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, int64_t deadlineNs,
               const std::function<bool()>& ready) {
  return Current().WaitUntil(lock, condition, deadlineNs, ready);
}

bool WaitForMs(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, int64_t milliseconds,
               const std::function<bool()>& ready) {
  return WaitUntil(lock, condition, DeadlineAfterMs(milliseconds), ready);
}

void SleepUntil(int64_t deadlineNs) {
  std::mutex mutex;
  std::condition_variable condition;
  std::unique_lock<std::mutex> lock(mutex);
  WaitUntil(lock, condition, deadlineNs, [] { return false; });
}

void SleepForNs(int64_t nanoseconds) { SleepUntil(DeadlineAfterNs(nanoseconds)); }

// A blocked wait: where to knock when its deadline passes. `busy` keeps the waiter (and so its
// mutex and condition) alive while Advance knocks outside the clock's own lock.
struct ManualClock::Waiter {
  std::mutex* mutex;
  std::condition_variable* condition;
  int64_t deadline;
  bool blocked = false;
  int busy = 0;
};

ManualClock::ManualClock(int64_t startNs) : now_(startNs), wallBase_(Clock::WallTicks()), wallAt_(startNs) {}
ManualClock::~ManualClock() = default;

int64_t ManualClock::NowNs() {
  std::lock_guard<std::mutex> guard(mutex_);
  return now_;
}

int64_t ManualClock::WallTicks() {
  std::lock_guard<std::mutex> guard(mutex_);
  return wallBase_ + (now_ - wallAt_) / 100;
}

void ManualClock::SetWallTicks(int64_t ticks) {
  std::lock_guard<std::mutex> guard(mutex_);
  wallBase_ = ticks;
  wallAt_ = now_;
}

bool ManualClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                            int64_t deadlineNs, const std::function<bool()>& ready) {
  // The caller's lock is let go while the waiter is taken off the list: another thread may undo
  // what woke it meanwhile. Like a condition variable's wait, this returns false only at the
  // deadline, so such a wake-up waits on.
  for (;;) {
    auto waiter = std::make_shared<Waiter>(Waiter{lock.mutex(), &condition, deadlineNs});
    {
      // Lock order: the caller's mutex, then the clock's. Advance never holds both.
      std::lock_guard<std::mutex> guard(mutex_);
      waiters_.push_back(waiter);
    }
    bool timedOut = false;
    while (!ready()) {
      {
        std::lock_guard<std::mutex> guard(mutex_);
        if (now_ >= deadlineNs) {
          timedOut = true;
        } else {
          waiter->blocked = true;
          changed_.notify_all();
        }
      }
      if (timedOut) break;
      // Advance takes the caller's mutex before notifying, so no wake-up falls between the time
      // check above and this wait.
      condition.wait(lock);
      std::lock_guard<std::mutex> guard(mutex_);
      waiter->blocked = false;
    }
    lock.unlock();
    {
      std::unique_lock<std::mutex> guard(mutex_);
      waiter->blocked = false;
      waiters_.erase(std::find(waiters_.begin(), waiters_.end(), waiter));
      changed_.wait(guard, [&] { return waiter->busy == 0; });
      changed_.notify_all();
    }
    lock.lock();
    if (ready()) return true;
    if (timedOut) return false;
  }
}

void ManualClock::AdvanceTo(int64_t nowNs) {
  std::vector<std::shared_ptr<Waiter>> due;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    now_ = std::max(now_, nowNs);
    for (const auto& waiter : waiters_) {
      if (waiter->deadline <= now_) {
        ++waiter->busy;
        waiter->blocked = false;  // on its way out; AwaitWaiters must not count it
        due.push_back(waiter);
      }
    }
  }
  for (const auto& waiter : due) {
    {
      std::lock_guard<std::mutex> knock(*waiter->mutex);
      waiter->condition->notify_all();
    }
    std::lock_guard<std::mutex> guard(mutex_);
    --waiter->busy;
  }
  std::lock_guard<std::mutex> guard(mutex_);
  changed_.notify_all();
}

void ManualClock::Advance(int64_t nanoseconds) {
  int64_t target;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    target = Saturate(now_, nanoseconds);
  }
  AdvanceTo(target);
}

bool ManualClock::AdvanceToNextDeadline(int64_t maxStepNs) {
  int64_t next = kNever;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& waiter : waiters_) next = std::min(next, waiter->deadline);
    if (next != kNever && next - now_ > maxStepNs) return false;
  }
  if (next == kNever) return false;
  AdvanceTo(next);
  return true;
}

size_t ManualClock::Waiters() {
  std::lock_guard<std::mutex> guard(mutex_);
  return static_cast<size_t>(
      std::count_if(waiters_.begin(), waiters_.end(), [](const auto& waiter) { return waiter->blocked; }));
}

bool ManualClock::AwaitWaiters(size_t count, int64_t realTimeoutMs) {
  std::unique_lock<std::mutex> guard(mutex_);
  auto blocked = [&] {
    return static_cast<size_t>(std::count_if(waiters_.begin(), waiters_.end(),
                                             [](const auto& waiter) { return waiter->blocked; })) >= count;
  };
  return changed_.wait_for(guard, std::chrono::milliseconds(realTimeoutMs), blocked);
}

bool ManualClock::AwaitWaitersAt(size_t count, int64_t deadlineNs, int64_t realTimeoutMs) {
  std::unique_lock<std::mutex> guard(mutex_);
  auto blocked = [&] {
    return static_cast<size_t>(std::count_if(waiters_.begin(), waiters_.end(), [&](const auto& waiter) {
             return waiter->blocked && waiter->deadline == deadlineNs;
           })) >= count;
  };
  return changed_.wait_for(guard, std::chrono::milliseconds(realTimeoutMs), blocked);
}

ScopedClock::ScopedClock(Clock& clock) : previous_(g_current.exchange(&clock, std::memory_order_acq_rel)) {}
ScopedClock::~ScopedClock() { g_current.store(previous_, std::memory_order_release); }

}  // namespace tavplatform::clock
