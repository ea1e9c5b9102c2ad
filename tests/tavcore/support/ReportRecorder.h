#pragma once
// Plays the runtime's handled-exception sink for unit tests below the host: keeps every report's
// text; drops reports again afterwards.
#include <mutex>
#include <string>
#include <vector>

#include "tavcore/runtime/Log.h"

namespace tav::test {

class ReportRecorder {
 public:
  ReportRecorder() { SetHandledExceptionSink(&OnReport, this); }
  ~ReportRecorder() { SetHandledExceptionSink(nullptr, nullptr); }

  std::vector<std::string> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  bool SawHandledException(const std::string& text) const {
    for (const std::string& m : Messages())
      if (m == text) return true;
    return false;
  }

 private:
  static bool OnReport(const std::string& text, void* user) {
    auto* self = static_cast<ReportRecorder*>(user);
    std::lock_guard lock(self->mutex_);
    self->messages_.push_back(text);
    return true;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

}  // namespace tav::test
