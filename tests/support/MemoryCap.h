#pragma once
// While it lives, the process may map at most `bytes` more than it has mapped now: a runaway
// allocation then fails in the test as std::bad_alloc, with a message, instead of exhausting the
// machine. Under the sanitizers it does nothing (their shadow memory would count against it).
#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace tavtest {

class MemoryCap {
 public:
  explicit MemoryCap(size_t bytes) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    getrlimit(RLIMIT_AS, &saved_);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (!line.starts_with("VmSize:")) continue;
      rlimit capped = saved_;
      capped.rlim_cur = std::stoull(line.substr(7)) * 1024 + bytes;
      active_ = capped.rlim_cur < saved_.rlim_cur && setrlimit(RLIMIT_AS, &capped) == 0;
    }
#else
    (void)bytes;
#endif
  }
  ~MemoryCap() {
    if (active_) setrlimit(RLIMIT_AS, &saved_);
  }
  MemoryCap(const MemoryCap&) = delete;
  MemoryCap& operator=(const MemoryCap&) = delete;

 private:
  rlimit saved_{};
  bool active_ = false;
};

}  // namespace tavtest
