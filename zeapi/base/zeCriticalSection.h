#pragma once
// The engine's one lock type: recursive, with a hold count kept atomically beside the mutex, and a
// form that runs a function under the lock and frees it on every way out.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <utility>

#include "zeapi/base/zeMessage.h"

class zeCriticalSection {
 public:
  // The recursion depth at which a further take is refused.
  static constexpr int32_t kMaxDepth = 2147483646;

  zeCriticalSection() = default;
  zeCriticalSection(const zeCriticalSection&) = delete;
  zeCriticalSection& operator=(const zeCriticalSection&) = delete;

  void Lock() {
    mutex_.lock();
    if (depth_ >= kMaxDepth) {
      mutex_.unlock();
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "zeCriticalSection recursion limit");
    }
    ++depth_;
    holdCount_.fetch_add(1, std::memory_order_seq_cst);
  }

  void Unlock() {
    holdCount_.fetch_sub(1, std::memory_order_seq_cst);
    --depth_;
    mutex_.unlock();
  }

  bool TryLock() {
    if (!mutex_.try_lock()) return false;
    if (depth_ >= kMaxDepth) {
      mutex_.unlock();
      return false;
    }
    ++depth_;
    holdCount_.fetch_add(1, std::memory_order_seq_cst);
    return true;
  }

  // Runs the function under the lock and returns its result unchanged; the mutex is free again
  // (and then the count lowered) whether the function returns or throws.
  template <typename Function>
  decltype(auto) Lock(Function&& function) {
    Lock();
    ScopeGuard release([this] {
      --depth_;
      mutex_.unlock();
      holdCount_.fetch_sub(1, std::memory_order_seq_cst);
    });
    return std::forward<Function>(function)();
  }

  // The standard lockable names, so std::lock_guard and std::unique_lock take it.
  void lock() { Lock(); }
  void unlock() { Unlock(); }
  bool try_lock() { return TryLock(); }

  // Holds outstanding over all threads; for diagnostics and tests.
  int32_t HoldCount() const { return holdCount_.load(); }

 private:
  std::recursive_mutex mutex_;
  int32_t depth_ = 0;  // changed only by the holding thread
  std::atomic<int32_t> holdCount_{0};
};
