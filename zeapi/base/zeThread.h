#pragma once
// Every long-lived engine thread: named, with a priority on the engine's 0-to-100 scale, and
// awaited by its owner with a growing time-out. Also the engine's monotonic clock.
#include <atomic>
#include <chrono>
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
  // Joins the thread: its function uses what its owner holds, so it must have returned before the
  // owner goes. An owner asks its thread to end (and waits with WaitForExit) first; one still running
  // here is waited for without a bound, with a warning. Only a thread destroying its own object is
  // detached (it cannot join itself).
  ~zeThread();
  zeThread(const zeThread&) = delete;
  zeThread& operator=(const zeThread&) = delete;

  // 0 once the function has returned (at once when it already had); 1 when it has not after waits of
  // T, 2T, 4T and 8T. May be called again after a 1.
  int WaitForExit(int milliseconds);
  bool Finished() const { return data_->finished.load(); }
  std::thread::id Id() const { return thread_ ? thread_->get_id() : std::thread::id(); }

  // Run on each of these threads after its function returns and before it counts itself finished: what
  // a library keeps for the thread (the GL dispatcher's per-thread state) is let go while its owner still
  // waits. Once WaitForExit says the thread finished, its owner may go on into the process's exit, whose
  // exit-time destructors free that state for every thread still alive: the thread's own end, which frees
  // it too, would run beside them. Set once by the library that makes such state.
  static void SetEndOfThread(void (*end)());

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

// Runs `work` on a thread of its own and waits for it no later than the deadline: true when it ended
// (its thread joined), false when it was left running. For stops at exit, where the work may wait on
// something the calling thread holds.
bool RunUntil(std::function<void()> work, std::chrono::steady_clock::time_point deadline);
}  // namespace ze
