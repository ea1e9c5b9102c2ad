#include "zeapi/base/zeCountingEvent.h"

#include <chrono>
#include <limits>

void zeCountingEvent::SetName(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  name_ = name;
}

std::string zeCountingEvent::GetName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return name_;
}

void zeCountingEvent::Signal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
  }
  condition_.notify_one();
}

void zeCountingEvent::SignalIfBelow(int32_t max) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ >= max) return;
    ++count_;
  }
  condition_.notify_one();
}

int zeCountingEvent::Wait(int64_t milliseconds) {
  using Clock = std::chrono::steady_clock;
  constexpr int64_t kLongestWaitMs = 86400000;  // one day per wait
  std::unique_lock<std::mutex> lock(mutex_);
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  int64_t deadline = now;
  if (milliseconds > 0) {
    const int64_t room = std::numeric_limits<int64_t>::max() - now;
    deadline =
        milliseconds > room / 1000000 ? std::numeric_limits<int64_t>::max() : now + milliseconds * 1000000;
  }
  while (count_ < 1) {
    const int64_t current =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    if (current >= deadline) break;
    int64_t remainingMs = (deadline - current + 999999) / 1000000;
    if (remainingMs > kLongestWaitMs) remainingMs = kLongestWaitMs;
    condition_.wait_for(lock, std::chrono::milliseconds(remainingMs));
  }
  if (count_ < 1) return 1;
  --count_;
  return 0;
}

void zeCountingEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  count_ = 0;
}

int32_t zeCountingEvent::GetCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}
