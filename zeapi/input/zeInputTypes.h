#pragma once
// What a live input tells the engine facade: its status record for the process-wide callback, and
// the facade's face that hears of signal changes (the input sits below the facade).
#include <cstdint>
#include <string>

// What the input status callback is told of a video input.
struct zeIODeviceStatus {
  std::string uuid;
  int32_t mode = 0;
  std::string name;
  uint8_t signal = 0;  // 1 while the input has a signal
};

using zeIODeviceStatusCallback = void (*)(const void* context, const zeIODeviceStatus* status);

// The engine facade as a live input sees it: told when an input that can drive the render clock
// gains or loses its signal, so the list of clock sources may have changed.
class zeSignalChangeMonitor {
 public:
  virtual void RenderClockSourceChange() const = 0;

 protected:
  ~zeSignalChangeMonitor() = default;
};
