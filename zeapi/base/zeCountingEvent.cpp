#include "zeapi/base/zeCountingEvent.h"

#include "platform/clock/Clock.h"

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
  std::unique_lock<std::mutex> lock(mutex_);
  if (!tavplatform::clock::WaitForMs(lock, condition_, milliseconds, [this] { return count_ > 0; })) return 1;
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
