#pragma once
// What the input lists and the devices tell the facade: list changes and signal changes. The inputs
// themselves are the engine's live-input owner's (zeapi/input/zeLiveInputs.h).
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/input/zeInputFinder.h"
#include "zeapi/input/zeInputTypes.h"

class zeBHRender::InputNotices : public zeInputChangeListener, public zeSignalChangeMonitor {
 public:
  explicit InputNotices(zeBHRender& facade) : facade_(facade) {}

  void ConfigurationChange(zeDeviceType type, void* device, zeDeviceChangeFlags flags) override {
    facade_.ConfigurationChange(type, device, flags);
  }
  void RenderClockSourceChange() const override { facade_.RenderClockSourceChange(); }

 private:
  zeBHRender& facade_;
};
