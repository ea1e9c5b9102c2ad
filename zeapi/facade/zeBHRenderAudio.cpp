// The main and inspector audio outputs on the audio mixer's default devices.
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/facade/zeFacadeCompositor.h"
#include "zeapi/facade/zeBHRender.h"

namespace {
constexpr int kSampleRate = 48000;
}

void zeBHRender::CreateAudio(char const* mainDevice, char const* inspectorDevice, int channels, double) {
  auto make = [&](const char* device) {
    auto out = std::make_unique<zeAudioOut>();
    out->Init(device ? device : "default", kSampleRate, channels);
    out->Start();
    return out;
  };
  if (mainAudioOut_) mainAudioOut_->Stop();
  if (inspectorAudioOut_) inspectorAudioOut_->Stop();
  mainAudioOut_ = make(mainDevice);
  inspectorAudioOut_ = make(inspectorDevice);
  compositor_->SetMainAudio(mainAudioOut_.get());
}

int zeBHRender::FindAudioDevices(_audioDeviceInfo* records, int max) {
  if (!records || max <= 0) return 0;
  return zeAudioOut::FindAudioDevices(records, max);
}
