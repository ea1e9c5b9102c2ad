// Linear timecode through the facade: at most one capture, reading one channel of an audio source
// that the input registry lends it, polled for its time and heard on the inspector output.
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/input/zeBaseInput.h"
#include "zeapi/input/zeTCCapture.h"

int zeBHRender::CreateTimecodeCapture(char const* source, int channel, float frameRate, double offset) {
  std::lock_guard lock(timecodeLock_);
  if (source == nullptr) return -1;
  zeBaseInput* device = GetAudioInputDevice(source);
  if (device == nullptr) return -1;
  // A replaced capture gives its source's reference back: nothing else would.
  if (timecodeCapture_) {
    zeBaseInput* previous = timecodeCapture_->GetAudioInput();
    timecodeCapture_->SetAudioInput(nullptr);
    timecodeCapture_.reset();
    if (previous != nullptr) RemoveActiveInput(previous);
  }
  timecodeCapture_ = std::make_unique<zeTCCapture>(channel, frameRate, offset);
  timecodeCapture_->SetAudioInput(device);
  device->StartInput();
  return 0;
}

void zeBHRender::DestroyTimecodeCapture() {
  std::lock_guard lock(timecodeLock_);
  if (!timecodeCapture_) return;
  zeBaseInput* source = timecodeCapture_->GetAudioInput();
  timecodeCapture_->SetAudioInput(nullptr);
  timecodeCapture_.reset();
  if (source != nullptr) RemoveActiveInput(source);
}

int zeBHRender::GetTimecodeTime(double* time, int* status) {
  std::lock_guard lock(timecodeLock_);
  if (!timecodeCapture_ || time == nullptr) return -1;
  *time = timecodeCapture_->GetTime(status);
  return 0;
}

int zeBHRender::GetTimecodeFPS(double* rate) {
  std::lock_guard lock(timecodeLock_);
  if (!timecodeCapture_ || rate == nullptr) return -1;
  *rate = timecodeCapture_->GetFPS();
  return 0;
}

int zeBHRender::EnableTimecodeMonitor(bool on) {
  std::lock_guard lock(timecodeLock_);
  if (!timecodeCapture_) return -1;
  timecodeCapture_->EnableMonitor(on, inspectorAudioOut_.get());
  return 0;
}

int zeBHRender::SetTimecodeMonitorLevel(float level) {
  std::lock_guard lock(timecodeLock_);
  if (!timecodeCapture_) return -1;
  timecodeCapture_->SetMonitorLevel(level);
  return 0;
}

void zeBHRender::StopTimecodeMonitor() {
  std::lock_guard lock(timecodeLock_);
  if (timecodeCapture_) timecodeCapture_->EnableMonitor(false, nullptr);
}
