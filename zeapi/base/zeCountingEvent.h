#pragma once
// A counting semaphore with a time-out: the signalling primitive of every queue and hand-over
// between engine threads.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

class zeCountingEvent {
 public:
  zeCountingEvent() = default;
  explicit zeCountingEvent(std::string name) : name_(std::move(name)) {}
  zeCountingEvent(const zeCountingEvent&) = delete;
  zeCountingEvent& operator=(const zeCountingEvent&) = delete;

  void SetName(const std::string& name);
  std::string GetName() const;
  void Signal();
  // Keeps at most max pending signals.
  void SignalIfBelow(int32_t max);
  // 0 after taking one signal, 1 on time-out; 0 ms or less only polls.
  int Wait(int64_t milliseconds);
  void Reset();
  int32_t GetCount() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable condition_;
  int32_t count_ = 0;
  std::string name_;
};
