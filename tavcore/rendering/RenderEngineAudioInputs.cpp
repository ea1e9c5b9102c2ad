// The host's audio inputs (settings applied to the engine's audio objects, monitoring on the
// inspector output) and the workspace's digital audio setup.
#include "digitalAudio.pb.h"
#include "tavCore.pb.h"
#include "tavcore/rendering/DigitalAudioRouting.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/DocumentStateStore.h"

namespace rendering {

TavResult RenderEngineController::UpdateAudioInputs(const bh::data::AudioInputSettings& settings) {
  IBHRender* engine = Engine();
  if (!engine) return tav::kNoEngine;
  std::lock_guard lock(audioInputMutex_);
  audioInputs_.ApplySettings(engine, settings);
  return 0;
}

TavResult RenderEngineController::StartMonitoringAudioInput(int32_t index) {
  std::lock_guard lock(audioInputMutex_);
  return audioInputs_.StartMonitoring(Engine(), index) ? 0 : -1;
}

TavResult RenderEngineController::StopMonitoringAudioInput(int32_t index) {
  std::lock_guard lock(audioInputMutex_);
  return audioInputs_.StopMonitoring(Engine(), index) ? 0 : -1;
}

size_t RenderEngineController::AudioInputCount() {
  std::lock_guard lock(audioInputMutex_);
  return audioInputs_.Size();
}

void RenderEngineController::ApplyDigitalAudio(const bh::data::DigitalAudio_Setup& setup) {
  std::call_once(digitalAudioSubscribed_, [this] {
    digitalAudioEvent_ = ::DocumentStateStore::Instance().digital_audio_setup.changed.Add(
        [this](const bh::data::DigitalAudio_Setup& changed) {
          IBHRender* engine = Engine();
          if (!engine) return;
          std::lock_guard lock(audioSetupMutex_);
          outputChannels_.exchange(ApplyDigitalAudioSetup(*engine, changed));
        });
  });
  IBHRender* engine = Engine();
  if (!engine) return;
  std::lock_guard lock(audioSetupMutex_);
  outputChannels_.exchange(ApplyDigitalAudioSetup(*engine, setup));
}

}  // namespace rendering
