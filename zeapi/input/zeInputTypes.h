#pragma once
// What a live input tells the engine facade beside its public status record (zeIODeviceStatus):
// the facade's face that hears of signal changes (the input sits below the facade).
#include "zeapi/public/zeFacadeTypes.h"

// The engine facade as a live input sees it: told when an input that can drive the render clock
// gains or loses its signal, so the list of clock sources may have changed.
class zeSignalChangeMonitor {
 public:
  virtual void RenderClockSourceChange() const = 0;

 protected:
  ~zeSignalChangeMonitor() = default;
};
