#pragma once
// Every long-lived engine thread: named, with a priority on the engine's 0-to-100 scale, and
// awaited by its owner with a growing time-out. Also the engine's monotonic clock.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "zeapi/base/zeCountingEvent.h"

// The operating-system levels the engine scale maps to.
enum zeThreadPriorityClass : int32_t {
  kThreadPriorityBelowNormal = 0,
  kThreadPriorityNormal = 1,
  kThreadPriorityHighest = 2,
  kThreadPriorityTimeCritical = 3,
};

class zeThread {
 public:
  struct ThreadData {
    zeCountingEvent done;
    std::atomic<bool> finished{false};
    std::string name;
    std::function<void(void*)> function;
    void* argument = nullptr;
  };

  zeThread(int priority, void* argument, std::function<void(void*)> function, const std::string& name);
  // Joins a thread whose function has returned: its thread-local and library per-thread data are
  // torn down before the owner goes on (and before the process exits). A thread still running is
  // left detached rather than hanging its owner.
  ~zeThread();
  zeThread(const zeThread&) = delete;
  zeThread& operator=(const zeThread&) = delete;

  // 0 once the function has returned; 1 when it has not after waits of T, 2T, 4T and 8T.
  int WaitForExit(int milliseconds);

  static void SetCurrentThreadPriority(int priority);
  static zeThreadPriorityClass PriorityClassOf(int priority);
  // What SetCurrentThreadPriority (or the thread's creation) last recorded for the calling thread.
  static zeThreadPriorityClass GetCurrentThreadPriorityClass();

 private:
  std::unique_ptr<std::thread> thread_;
  std::shared_ptr<ThreadData> data_;
};

namespace ze {
// Seconds of the monotonic clock; only differences mean anything.
double GetTimeSeconds();
}  // namespace ze
