#pragma once
// The facade as an input finder sees it: records every change notice and lets a test wait for one.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "zeapi/input/zeBaseInput.h"
#include "zeapi/input/zeInputFinder.h"

namespace tavtest {

struct ChangeNotice {
  zeDeviceType type;
  zeBaseInput* input;
  uint32_t flags;
};

class ChangeRecorder : public zeInputChangeListener {
 public:
  void ConfigurationChange(zeDeviceType type, void* device, zeDeviceChangeFlags flags) override {
    std::lock_guard lock(mutex_);
    notices_.push_back({type, static_cast<zeBaseInput*>(device), flags});
    changed_.notify_all();
  }
  std::vector<ChangeNotice> Notices() {
    std::lock_guard lock(mutex_);
    return notices_;
  }
  // Real time bounds the wait only so that a missing notice fails instead of hanging.
  bool AwaitCount(size_t count, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return notices_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ChangeNotice> notices_;
};

}  // namespace tavtest
