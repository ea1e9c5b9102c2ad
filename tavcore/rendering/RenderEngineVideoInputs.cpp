// The host's video inputs on the engine: their preview and the monitoring of their sound.
#include <cstring>
#include <type_traits>

#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/rendering/VideoInputList.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/public/zeRenderRecords.h"
#include "zeapi/public/zeTexObjRecords.h"

namespace rendering {

TavResult RenderEngineController::PreviewVideoInput(int32_t index) {
  IBHRender* engine = Engine();
  if (engine == nullptr) return 0;
  _prerollLiveVideoProps live;
  // An index outside the list still previews, with the record's own mode and no sound.
  if (const auto facts = videoInputs_->FactsOf(index)) {
    live.modeIndex = facts->modeIndex;
    live.audioDeviceID = facts->audioKey;
  }
  live.deviceID = "useIndex";
  live.renderIndex = index;
  live.withAudio = false;
  live.scaleMode = 0;
  live.useInspectorAudio = true;
  live.drivesAutoOn = false;
  static_assert(std::is_trivially_copyable_v<_triggerProps>);
  _triggerProps trigger;
  std::memset(static_cast<void*>(&trigger), 0, sizeof trigger);
  trigger.autoPlay = true;
  for (_audioChannelInfo& channel : trigger.channels) channel.level = 1.0f;
  videoInputPreview_ = engine->AllocLiveVideoPlayer(&live);
  (void)engine->TriggerLiveVideoInputPreview(static_cast<zeTexObj*>(videoInputPreview_), &live, &trigger);
  return 0;
}

std::optional<RenderEngineController::VideoInputEntry> RenderEngineController::GetVideoInput(int32_t index) const {
  const auto facts = videoInputs_->FactsOf(index);
  if (!facts) return std::nullopt;
  return VideoInputEntry{facts->modeIndex, facts->channels};
}

TavResult RenderEngineController::ClearVideoInputPreview() {
  if (IBHRender* engine = Engine()) engine->ClearVideoInputPreview();
  videoInputPreview_ = nullptr;
  return 0;
}

TavResult RenderEngineController::StartMonitoringVideoInputAudio(int32_t index) {
  return videoInputs_->StartMonitoringAudio(Engine(), index) ? 0 : -1;
}

TavResult RenderEngineController::StopMonitoringVideoInputAudio(int32_t index) {
  return videoInputs_->StopMonitoringAudio(Engine(), index) ? 0 : -1;
}

}  // namespace rendering
