#pragma once
// Collects the engine's log lines for a test.
#include <mutex>
#include <string>
#include <vector>

#include "zeapi/base/zeMessage.h"

class LogCapture {
 public:
  LogCapture() { zeSetLogCallback(&LogCapture::Receive, this); }
  ~LogCapture() { zeSetLogCallback(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  int Count(const std::string& text) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& line : lines_) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  static void Receive(zeMessageType, const char* text, void* self) {
    auto* capture = static_cast<LogCapture*>(self);
    std::lock_guard lock(capture->mutex_);
    capture->lines_.emplace_back(text);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};
