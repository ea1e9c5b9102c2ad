#pragma once
// Plays the host for unit tests: installs a creation record with a SendDataResponse callback into
// the process-wide slot and keeps every message the core sends; empties the slot afterwards.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tavcore/host/HostCallbacks.h"

namespace tav::test {

class HostRecorder {
 public:
  HostRecorder() {
    TavCoreInstanceCreateInfo info{};
    info.sendDataResponse = &OnSendDataResponse;
    info.sendDataResponseUser = this;
    EmptyRecordSlot();
    FillRecordSlot(info);
  }
  ~HostRecorder() { EmptyRecordSlot(); }

  std::vector<std::string> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  // Handled-exception texts among the messages (a message that ends with the text is enough here).
  bool SawHandledException(const std::string& text) const {
    for (const std::string& m : Messages())
      if (m.size() >= text.size() && m.compare(m.size() - text.size(), text.size(), text) == 0) return true;
    return false;
  }

 private:
  static void OnSendDataResponse(void* user, const uint8_t* bytes, int32_t length) {
    auto* self = static_cast<HostRecorder*>(user);
    std::lock_guard lock(self->mutex_);
    self->messages_.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

}  // namespace tav::test
