#pragma once
// Moves a test's manual clock as real time would pass on an idle machine. Time moves only once the
// process's other threads have settled (each asleep on the clock, a lock or a condition), so a thread
// still busy with its frame never finds the deadline it was heading for gone by: on a loaded machine
// frames take long in real time but none is skipped, and what the engine times by its own threads
// (audio passes against video frames) keeps the ratio it has on a fast one.
// A thread that stays busy only holds time back for a while; then time moves to near deadlines
// only, so that a far time-out (a stop's) does not expire before the frame that answers it. A thread
// held in a sanitizer report counts as busy: bounded the same way, and the report fails the test.
// Every fixture that moves a manual clock to its next deadline does it through this stepper.
#include <sys/syscall.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock/Clock.h"
#include "support/ThreadState.h"

namespace tavtest {

// The address ranges of the sanitizer runtime's code in this process (none without a sanitizer).
inline const std::vector<std::pair<uintptr_t, uintptr_t>>& SanitizerCode() {
  static const std::vector<std::pair<uintptr_t, uintptr_t>> ranges = [] {
    std::vector<std::pair<uintptr_t, uintptr_t>> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
      if (line.find("san.so") == std::string::npos || line.find(" r-xp ") == std::string::npos) continue;
      const size_t dash = line.find('-');
      found.emplace_back(std::stoull(line.substr(0, dash), nullptr, 16), std::stoull(line.substr(dash + 1), nullptr, 16));
    }
    return found;
  }();
  return ranges;
}

// True when the thread is blocked in the sanitizer runtime's own system calls other than its sleeps:
// writing a report, or waiting for another thread's report to be written. Such a thread is not
// waiting for time, and moving time past it would turn one report into later time-outs.
inline bool InSanitizerReport(pid_t thread) {
  if (SanitizerCode().empty()) return false;
  std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
  std::string line;
  if (!std::getline(file, line)) return false;
  std::istringstream fields(line);
  std::vector<std::string> words;
  for (std::string word; fields >> word;) words.push_back(word);
  // "number, six arguments, stack pointer, program counter" while blocked in a system call.
  if (words.size() != 9) return false;
  const long number = std::stol(words[0]);
  if (number == SYS_nanosleep || number == SYS_clock_nanosleep) return false;
  const uintptr_t pc = std::stoull(words[8], nullptr, 16);
  for (const auto& [from, to] : SanitizerCode())
    if (pc >= from && pc < to) return true;
  return false;
}

// True once no thread of this process but the caller runs (state R, or D in the kernel) or is held
// in a sanitizer report; false when one still did after `patience`.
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
      const auto thread = static_cast<pid_t>(std::stol(name));
      const char state = ThreadStateOf(thread);
      if (state == 'R' || state == 'D' || (state == 'S' && InSanitizerReport(thread))) {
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

  // One step to the earliest deadline a thread waits for, returning once the threads it woke have
  // settled again (within the patience, when they had settled before it); false when time stayed (nobody waits with a deadline, or
  // only with a far one while a thread is still busy).
  bool Step() {
    if (OtherThreadsSettle(patience_)) {
      if (clock_.AdvanceToNextDeadline()) {
        // Each woken thread first leaves its wait (a due deadline stays listed until then), then runs
        // until it waits again.
        const auto until = std::chrono::steady_clock::now() + patience_;
        while (clock_.AdvanceToNextDeadline(0) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        OtherThreadsSettle(patience_);
        return true;
      }
    } else {
      ++unsettled_;
      if (clock_.AwaitWaiters(1, 10) && clock_.AdvanceToNextDeadline(kNearNs)) return true;
    }
    // Nothing to move to yet: let the threads get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  }

  // One step once `waiters` threads wait on the clock; false when they never did (within
  // `realMs`) or time stayed.
  bool StepWhenWaiting(size_t waiters, int64_t realMs = 5000) { return clock_.AwaitWaiters(waiters, realMs) && Step(); }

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
