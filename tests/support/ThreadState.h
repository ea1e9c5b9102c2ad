#pragma once
// Lets a test act once another thread is blocked in the kernel (waiting on a lock, a condition or a
// future), so that a test of a waiting path reaches that path every time instead of racing it.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace tavtest {

inline pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The thread's state letter from its stat line ('S' sleeping, 'R' running...); 0 once it has ended.
// 0 once the thread has ended: one that ends while its stat is read fails the read, and the stream
// reports that by throwing.
inline char ThreadStateOf(pid_t thread) {
  try {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : 0;
  } catch (const std::ios_base::failure&) {
    return 0;
  }
}

inline bool IsSleeping(pid_t thread) { return ThreadStateOf(thread) == 'S'; }

// Waits, within a bound, until the thread sleeps; false when it ended first or never slept.
inline bool WaitUntilSleeping(pid_t thread, std::chrono::seconds patience = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + patience;
  for (char state; (state = ThreadStateOf(thread)) != 'S';) {
    if (state == 0 || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace tavtest
