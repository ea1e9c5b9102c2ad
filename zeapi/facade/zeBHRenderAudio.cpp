// The main and inspector audio outputs: device choice, delays, gains, channel maps, tones and mutes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "zeapi/afx/zeAudioDeviceFactory.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/facade/zeBHRender.h"

namespace {

constexpr int kSampleRate = 48000;
constexpr int kMixChannels = 16;
constexpr double kMaxAudioDelay = 1.5;

// Audio that plays on a video output's card is set up with that output, not as a sound device.
bool IsVideoCardAudio(const char* name) {
  return std::strstr(name, "Blackmagic DeckLink") || std::strstr(name, "Blackmagic UltraStudio");
}

double DecibelsToGain(double decibels) {
  constexpr double kLn10Over20 = 0.11512925464970228;
  return decibels < 0 ? std::exp(decibels * kLn10Over20) : 1.0 / std::exp(-decibels * kLn10Over20);
}

}  // namespace

void zeBHRender::CreateAudio(char const* mainDevice, char const* inspectorDevice, int, double delay) {
  auto make = [](const char* device) {
    auto out = std::make_unique<zeAudioOut>();
    out->Init(device ? device : "default", kSampleRate, kMixChannels);
    return out;
  };
  // The old outputs go only once the compositor and the streams hold the new main one: frames
  // and layer commands reach the compositor's mixer at any time.
  std::unique_ptr<zeAudioOut> oldMain = std::move(mainAudioOut_);
  StopTimecodeMonitor();
  std::unique_ptr<zeAudioOut> oldInspector = std::move(inspectorAudioOut_);
  mainAudioOut_ = make(mainDevice);
  inspectorAudioOut_ = make(inspectorDevice);
  mainAudioOut_->SetDelay(0, delay);
  mainAudioOut_->Start();
  compositor_->SetMainAudio(mainAudioOut_.get());
  inspectorAudioOut_->SetDelay(0, 0.0);
  inspectorAudioOut_->Start();
  if (oldMain) {
    DetachStreamsFromMixer();
    oldMain->Stop();
  }
  if (oldInspector) oldInspector->Stop();
}

int zeBHRender::FindAudioDevices(_audioDeviceInfo* records, int max) {
  const int found = zeAudioOut::FindAudioDevices(records, max);
  if (!records) return found;
  int kept = 0;
  for (int i = 0; i < std::min(found, max); ++i) {
    if (IsVideoCardAudio(records[i].name)) continue;
    if (kept != i) std::memcpy(&records[kept], &records[i], sizeof(_audioDeviceInfo));
    ++kept;
  }
  return kept;
}

int zeBHRender::FindAudioInputDevices(_audioDeviceInfo* records, int max) { return zeFindAudioInDevices(records, max); }

void zeBHRender::SetAudioDevice(char const* name) {
  if (mainAudioOut_) mainAudioOut_->SetDevice(name);
}

void zeBHRender::SetAudioDeviceCI(char const* name) {
  if (inspectorAudioOut_) inspectorAudioOut_->SetDevice(name);
}

void zeBHRender::SetOutputDevice(int output, char const* name, zeAudioFormat const*) {
  if (output == 0) SetAudioDevice(name);
  if (output == 1) SetAudioDeviceCI(name);
}

void zeBHRender::SetNumMappedChannels(int count) {
  if (mainAudioOut_) compositor_->SetNumMappedChannels(count);
}

void zeBHRender::SetAudioDelay(int device, double seconds) {
  if (!mainAudioOut_) return;
  if (seconds < 0 || seconds > kMaxAudioDelay) {
    zeMessage(kMessageTypeDebug, "SetAudioDelay - invalid param %lf", seconds);
    seconds = std::clamp(seconds, 0.0, kMaxAudioDelay);
  }
  compositor_->SetAudioDelay(device, seconds);
}

void zeBHRender::SetAudioScale(int device, double decibels) {
  if (mainAudioOut_) mainAudioOut_->SetScale(device, DecibelsToGain(decibels));
}

void zeBHRender::SetCIAudioScale(double decibels) {
  if (inspectorAudioOut_) inspectorAudioOut_->SetScale(0, DecibelsToGain(decibels));
}

void zeBHRender::SetMasterAudioScale(double decibels) {
  if (mainAudioOut_) mainAudioOut_->SetScale(0, DecibelsToGain(decibels));
}

void zeBHRender::AdjustMasterAudioScale(double decibels) {
  if (mainAudioOut_) mainAudioOut_->AdjustScale(0, DecibelsToGain(decibels));
}

void zeBHRender::UpdateOutputChannelMap(int device, int count, _audioChannelRouting const* routing) {
  if (mainAudioOut_) mainAudioOut_->SetV2PMapping(device, count, routing);
}

void zeBHRender::UpdateInspectorChannelMap(int count, _audioChannelRouting const* routing) {
  if (inspectorAudioOut_) inspectorAudioOut_->SetV2PMapping(0, count, routing);
}

void zeBHRender::SetToneState(int device, int perDevice, int count, int const* states) {
  if (mainAudioOut_) mainAudioOut_->SetToneState(device, perDevice, count, states);
}

void zeBHRender::SetMuteState(int device, int perDevice, int count, int const* states) {
  if (mainAudioOut_) mainAudioOut_->SetMuteState(device, perDevice, count, states);
}

void zeBHRender::SetCIToneState(int perDevice, int count, int const* states) {
  if (inspectorAudioOut_) inspectorAudioOut_->SetToneState(0, perDevice, count, states);
}

void zeBHRender::SetCIMuteState(int perDevice, int count, int const* states) {
  if (inspectorAudioOut_) inspectorAudioOut_->SetMuteState(0, perDevice, count, states);
}

void zeBHRender::EnableTones(int output, int perDevice, int count, int const* channels, int on) {
  zeAudioOut* out = output == 0 ? mainAudioOut_.get() : inspectorAudioOut_.get();
  if (out) out->EnableTones(0, perDevice, count, channels, on);
}

void zeBHRender::EnableMute(int output, int perDevice, int count, int const* channels, int on) {
  zeAudioOut* out = output == 0 ? mainAudioOut_.get() : inspectorAudioOut_.get();
  if (out) out->EnableMute(0, perDevice, count, channels, on);
}

bool zeBHRender::HasSDIorNDIOutput(int* device) {
  return mainAudioOut_ && mainAudioOut_->HasSDIorNDIOutput(device);
}
