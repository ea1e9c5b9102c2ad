#pragma once
// A loop clock that only moves when the test says so; moving it wakes the loops that use it. It also
// counts, on each thread, how often a loop using it came to rest (waited with nothing to run).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "tavcore/runtime/EventLoop.h"

namespace tav::test {

class ManualLoopClock final : public event_loop::LoopClock {
 public:
  int64_t Now() const override { return now_.load(); }
  void WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                 int64_t deadline) override {
    {
      std::lock_guard counted(mutex_);
      ++rests_[std::this_thread::get_id()];
    }
    rested_.notify_all();
    if (now_.load() < deadline) condition.wait(lock);
  }
  // Whether the loop on that thread came to rest more than `seen` times within the limit.
  bool RestsAfter(std::thread::id thread, size_t seen, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return rested_.wait_for(lock, limit, [&] { return rests_[thread] > seen; });
  }
  size_t Rests(std::thread::id thread) {
    std::lock_guard lock(mutex_);
    return rests_[thread];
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
  std::condition_variable rested_;
  std::map<std::thread::id, size_t> rests_;
  std::vector<std::function<void()>> wakes_;
};

}  // namespace tav::test
