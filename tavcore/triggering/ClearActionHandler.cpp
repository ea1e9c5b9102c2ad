#include "tavcore/triggering/ClearActionHandler.h"

#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/TriggerEngine.h"

namespace tav {
namespace {

using Clear = bh::data::Action::ClearType;

// Layers of the content destinations: 0 the presentation layers, 1 the announcement ones.
constexpr int32_t kAnnouncementMedia = 3;
constexpr int32_t kAnnouncementSlides = 4;

}  // namespace

bool ClearActionHandler::Create(ActionContext& context) {
  if (context.action == nullptr) return layer_ != kNoLayer || all_;
  const auto& clear = context.action->clear();
  // Counted even when the trigger asks to be left out of analytics, and before the target is judged.
  triggering::RecordClearAnalytics(context.engine.Analytics(), clear);
  destination_ = clear.content_destination() == bh::data::Action::CONTENT_DESTINATION_ANNOUNCEMENTS ? 1 : 0;
  switch (clear.target_layer()) {
    case Clear::CLEAR_TARGET_LAYER_ALL: all_ = true; break;
    case Clear::CLEAR_TARGET_LAYER_AUDIO: layer_ = 7; break;
    case Clear::CLEAR_TARGET_LAYER_BACKGROUND: layer_ = 1; break;
    case Clear::CLEAR_TARGET_LAYER_LIVE_VIDEO: layer_ = 0; break;
    case Clear::CLEAR_TARGET_LAYER_PROP: layer_ = 5; break;
    case Clear::CLEAR_TARGET_LAYER_SLIDE: layer_ = 2; break;
    case Clear::CLEAR_TARGET_LAYER_MESSAGES: layer_ = 6; break;
    // Sound effects are a layer like the others: a clear group clears it, so does the action.
    case Clear::CLEAR_TARGET_LAYER_AUDIO_EFFECTS: layer_ = 8; break;
    default:
      LogError("Unhandled layer type '%s' in clear action.",
               Clear::ClearTargetLayer_Name(clear.target_layer()).c_str());
      return false;
  }
  return true;
}

void ClearActionHandler::Execute(ActionContext& context) {
  TriggerEngine& engine = context.engine;
  if (all_) return ClearAll(engine);
  if (slot_ == uuid::Null())
    engine.ClearLayer(layer_);
  else
    engine.ClearSlot(layer_, slot_, true);
}

void ClearActionHandler::ClearAll(TriggerEngine& engine) const {
  if (destination_ == 1) {
    if (exceptLayer_ != kAnnouncementMedia) engine.ClearLayer(kAnnouncementMedia);
    if (exceptLayer_ != kAnnouncementSlides) engine.ClearLayer(kAnnouncementSlides);
    return;
  }
  engine.ClearLayersExcept(exceptLayer_);
}

}  // namespace tav
