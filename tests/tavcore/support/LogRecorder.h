#pragma once
// Plays the host's log callback for unit tests: keeps "<level> <text>" lines; restores the silent
// sink afterwards.
#include <mutex>
#include <string>
#include <vector>

#include "tavcore/runtime/Log.h"

namespace tav::test {

class LogRecorder {
 public:
  LogRecorder() { SetLogCallback(&OnLog, this); }
  ~LogRecorder() { SetLogCallback(nullptr, nullptr); }

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool Contains(const std::string& fragment) const {
    for (const std::string& line : Lines())
      if (line.find(fragment) != std::string::npos) return true;
    return false;
  }

 // The host's log function, for records handed to tavCreateInstance (user pointer: the recorder).
  static void OnLog(int32_t level, const char* text, void* user) {
    auto* self = static_cast<LogRecorder*>(user);
    std::lock_guard lock(self->mutex_);
    self->lines_.push_back(std::to_string(level) + " " + text);
  }

 private:

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tav::test
