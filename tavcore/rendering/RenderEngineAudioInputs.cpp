// The host's audio inputs: settings applied to the engine's audio objects, monitoring on the
// inspector output, and foreground media that turns auto-off inputs down.
#include "tavcore/rendering/RenderEngineController.h"
#include "tavCore.pb.h"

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

}  // namespace rendering
