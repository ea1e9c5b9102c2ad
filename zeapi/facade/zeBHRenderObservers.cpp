// Device changes and the single-slot observers the core registers for them, for clock source
// changes, output close buttons and input status.
#include "zeapi/base/zeMessage.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/input/zeAudioInDevice.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/input/zeInputRendererGL.h"

void zeBHRender::ConfigurationChange(zeDeviceType type, void* device, zeDeviceChangeFlags flags) {
  if (!device) {
    zeMessage(kMessageTypeError, "zeBHRender::ConfigurationChange - deviceInfo==nullptr - should not occur...");
    return;
  }
  // An arriving audio input may be one the core asked for; the core's observer hears of none.
  if (type == kDeviceTypeAudioInput) {
    if (flags == kDeviceArrived) AudioInputArrived(static_cast<zeBaseInput*>(device));
    return;
  }
  if (type == kDeviceTypeVideoInput) VideoInputChanged(static_cast<zeBaseInput*>(device), flags);
  if (type == kDeviceTypeVideoOutput && compositor_) compositor_->RestartOutputs();
  zeConfigurationChangeCallback observer = nullptr;
  const void* user = nullptr;
  {
    std::lock_guard lock(observerLock_);
    if (!configurationObserver_) return;
    observer = configurationObserver_;
    user = configurationObserverUser_;
    ++configurationCalls_;
  }
  {
    const zeHostCallOutScope callOut;
    observer(user, type, device, flags);
  }
  std::lock_guard lock(observerLock_);
  if (--configurationCalls_ == 0) configurationIdle_.notify_all();
}

void zeBHRender::AddConfigurationChangeObserver(void const* user, zeConfigurationChangeCallback callback) {
  std::lock_guard lock(observerLock_);
  configurationObserver_ = callback;
  configurationObserverUser_ = user;
  zeAudioInDevice::SetConfigurationChangeObserver(user, callback);
}

void zeBHRender::RemoveConfigurationChangeObserver(void const* user) {
  std::unique_lock lock(observerLock_);
  if (user && user != configurationObserverUser_) return;
  configurationObserver_ = nullptr;
  configurationObserverUser_ = nullptr;
  zeAudioInDevice::ClearConfigurationChangeObserver();
  // The observer may go once this returns.
  configurationIdle_.wait(lock, [this] { return configurationCalls_ == 0; });
}

void zeBHRender::AddRenderClockSourceChangeObserver(void const* user, zeRenderClockSourceChangeCallback callback) {
  std::lock_guard lock(observerLock_);
  clockObserver_ = callback;
  clockObserverUser_ = user;
}

void zeBHRender::RemoveRenderClockSourceChangeObserver(void const* user) {
  std::lock_guard lock(observerLock_);
  if (user && user != clockObserverUser_) return;
  clockObserver_ = nullptr;
  clockObserverUser_ = nullptr;
}

void zeBHRender::RenderClockSourceChange() const {
  std::lock_guard lock(observerLock_);
  if (clockObserver_) {
    const zeHostCallOutScope callOut;
    clockObserver_(clockObserverUser_);
  }
}

// The display outputs' threads report clicks to the compositor, which keeps the observer.
void zeBHRender::SetOutputCloseButtonClickedObserver(void const* user, zeOutputCloseButtonCallback callback) {
  if (compositor_) compositor_->SetCloseButtonCallback(callback, user);
}

void zeBHRender::ClearOutputCloseButtonClickedObserver() {
  if (compositor_) compositor_->SetCloseButtonCallback(nullptr, nullptr);
}

// The inputs' own process-wide slot: they call it on the thread that changed them.
void zeBHRender::SetVideoInputStatusChangeObserver(void const* user, zeVideoInputStatusCallback callback) {
  zeBaseInput::SetStatusChangeCallback(user, callback);
}

void zeBHRender::ClearVideoInputModeChangeObserver() { zeBaseInput::ClearModeChangeCallback(); }

void zeBHRender::SetAudioInStatusObserver(void const* user, zeAudioInStatusCallback callback) {
  std::lock_guard lock(observerLock_);
  audioInObserver_ = {callback, user};
  zeInputRendererGL::SetAudioInStatusObserver(user, callback);
}

void zeBHRender::ClearAudioInStatusObserver() {
  std::lock_guard lock(observerLock_);
  audioInObserver_ = {};
  zeInputRendererGL::ClearAudioInStatusObserver();
}
