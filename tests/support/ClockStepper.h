#pragma once
// Moves a test's manual clock as real time would pass on an idle machine. Time moves only once the
// process's other threads have settled (each asleep on the clock, a lock or a condition), so a thread
// still busy with its frame never finds the deadline it was heading for gone by: on a loaded machine
// frames take long in real time but none is skipped, and what the engine times by its own threads
// (audio passes against video frames) keeps the ratio it has on a fast one.
// A thread that stays busy only holds time back for a while; then time moves to near deadlines
// only, so that a far time-out (a stop's) does not expire before the frame that answers it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "platform/clock/Clock.h"
#include "support/ThreadState.h"

namespace tavtest {

// True once no thread of this process but the caller runs (state R, or D in the kernel); false when
// one still did after `patience`.
inline bool OtherThreadsSettle(std::chrono::milliseconds patience) {
  const std::string self = std::to_string(CurrentThreadId());
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    bool settled = true;
    std::error_code error;
    // Threads come and go while the list is read: step with error codes, never the throwing increment.
    const std::filesystem::directory_iterator end;
    for (std::filesystem::directory_iterator it("/proc/self/task", error); !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name == self) continue;
      const char state = ThreadStateOf(static_cast<pid_t>(std::stol(name)));
      if (state == 'R' || state == 'D') {
        settled = false;
        break;
      }
    }
    if (settled) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

class ClockStepper {
 public:
  // How far time may jump while some thread is still busy.
  static constexpr int64_t kNearNs = 100'000'000;

  explicit ClockStepper(tavplatform::clock::ManualClock& clock,
                        std::chrono::milliseconds patience = std::chrono::seconds(10))
      : clock_(clock), patience_(patience) {}

  // One step to the earliest deadline a thread waits for; false when time stayed (nobody waits
  // with a deadline, or only with a far one while a thread is still busy).
  bool Step() {
    if (OtherThreadsSettle(patience_)) {
      if (clock_.AdvanceToNextDeadline()) return true;
    } else {
      ++unsettled_;
      if (clock_.AwaitWaiters(1, 10) && clock_.AdvanceToNextDeadline(kNearNs)) return true;
    }
    // Nothing to move to yet: let the threads get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  }

  // Steps taken while some thread was still busy (for a failure's message: frames may have been skipped).
  int64_t UnsettledSteps() const { return unsettled_; }

  // Steps until `done` holds; false when it did not within `realMs` of real time.
  template <typename Done>
  bool StepUntil(Done done, int64_t realMs = 30000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      Step();
    }
    return true;
  }

 private:
  tavplatform::clock::ManualClock& clock_;
  std::chrono::milliseconds patience_;
  int64_t unsettled_ = 0;
};

}  // namespace tavtest
