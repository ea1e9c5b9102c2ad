#pragma once
// Installs a log callback for the life of the object and keeps what the engine logged.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "zeapi/base/zeMessage.h"

class LogCapture {
 public:
  LogCapture() { zeSetLogCallback(&LogCapture::Receive, this); }
  ~LogCapture() { zeSetLogCallback(nullptr, nullptr); }

  std::vector<std::pair<int, std::string>> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (auto& line : Lines()) out.push_back(line.second);
    return out;
  }
  // Lines of the type that contain the text.
  size_t Count(int type, const std::string& text) {
    size_t n = 0;
    for (auto& line : Lines()) n += line.first == type && line.second.find(text) != std::string::npos;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  static void Receive(zeMessageType type, const char* text, void* user) {
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.emplace_back(static_cast<int>(type), text);
  }
  std::mutex mutex_;
  std::vector<std::pair<int, std::string>> lines_;
};
