#pragma once
// Scoped measurement: calls the handler at the end of the scope only when the stretch took longer
// than the threshold.
#include <chrono>
#include <functional>

class FunctionTimer {
 public:
  using Clock = std::chrono::steady_clock;
  using Handler = std::function<void(const std::chrono::milliseconds&)>;
  using Now = Clock::time_point (*)();

  FunctionTimer(const std::chrono::milliseconds& threshold, const Handler& handler, Now now = &Clock::now);
  ~FunctionTimer();

  FunctionTimer(const FunctionTimer&) = delete;
  FunctionTimer& operator=(const FunctionTimer&) = delete;

 private:
  std::chrono::milliseconds threshold_;
  Handler handler_;
  Now now_;
  Clock::time_point start_;
};
