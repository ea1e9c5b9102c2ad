#pragma once
// A loop clock that only moves when the test says so; moving it wakes the loops that use it.
#include <atomic>
#include <mutex>
#include <vector>

#include "tavcore/runtime/EventLoop.h"

namespace tav::test {

class ManualLoopClock final : public event_loop::LoopClock {
 public:
  int64_t Now() const override { return now_.load(); }
  void WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                 int64_t deadline) override {
    if (now_.load() < deadline) condition.wait(lock);
  }
  void Attach(std::function<void()> wake) override {
    std::lock_guard lock(mutex_);
    wakes_.push_back(std::move(wake));
  }
  void Advance(int64_t nanoseconds) {
    now_ += nanoseconds;
    std::vector<std::function<void()>> wakes;
    {
      std::lock_guard lock(mutex_);
      wakes = wakes_;
    }
    for (auto& wake : wakes) wake();
  }

 private:
  std::atomic<int64_t> now_{1'000'000'000};
  std::mutex mutex_;
  std::vector<std::function<void()>> wakes_;
};

}  // namespace tav::test
