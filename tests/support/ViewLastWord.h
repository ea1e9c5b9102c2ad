#pragma once
// What a host hears from one render view through its record's callback: the frames told (a record with
// each) and the view's last word (no record), after which the view touches nothing the host gave it. A
// host that owns the record's pixels and user block keeps them until `WaitForLastWord` is true.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavtest {

class ViewLastWord {
 public:
  // To be called first thing in the record's callback with the record it was given.
  void Heard(const void* record) {
    std::lock_guard lock(mutex_);
    if (lastWords_ > 0) ++afterLast_;
    if (record != nullptr) {
      ++frames_;
    } else {
      ++lastWords_;
      changed_.notify_all();
    }
  }
  // True once the last word came within `patience` (a guard against a hang only).
  bool WaitForLastWord(std::chrono::milliseconds patience = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return lastWords_ > 0; });
  }
  int Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  int LastWords() const {
    std::lock_guard lock(mutex_);
    return lastWords_;
  }
  // Calls of any kind that came after the first last word: none is ever due.
  int AfterLast() const {
    std::lock_guard lock(mutex_);
    return afterLast_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int frames_ = 0, lastWords_ = 0, afterLast_ = 0;
};

}  // namespace tavtest
