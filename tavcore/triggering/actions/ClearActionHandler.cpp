#include "tavcore/triggering/actions/ClearActionHandler.h"

#include "tavcore/network/IRemoteStage.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/ExecuteContext.h"
#include "tavcore/triggering/engine/ResourceFactory.h"
#include "tavcore/triggering/engine/TriggerAnalytics.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {
namespace {

using ClearKind = bh::data::Action::ClearType;

// Layers of the content destinations: 0 the presentation layers, 1 the announcement ones.
constexpr int32_t kAnnouncementMedia = 3;
constexpr int32_t kAnnouncementSlides = 4;

constexpr int32_t kLiveVideo = 0;
constexpr int32_t kPresentationMedia = 1;
constexpr int32_t kPresentationSlides = 2;
constexpr int32_t kAudio = 7;

// What stood on a media layer is gone: the store's cue id of that layer says so.
void ResetCueId(int32_t layer) {
  auto& store = RuntimeStateStore::Instance();
  if (layer == kLiveVideo) store.active_live_video_item_uuid.Set(bh::data::UUID());
  if (layer == kPresentationMedia) store.active_media_item_uuid.Set(bh::data::UUID());
  if (layer == kAudio) store.active_audio_item_uuid.Set(bh::data::UUID());
}

void ClearLayerAndCueId(TriggerEngine& engine, int32_t layer) {
  engine.ClearLayer(layer);
  ResetCueId(layer);
  if (layer != kPresentationSlides) return;
  // Clearing the slide alone leaves the stage screens' next slide as it is.
  engine.SetStageSlidesCleared(false);
  if (auto stage = engine.RemoteStage()) stage->ClearCurrentSlide();
}

bool IsAnnouncements(int32_t destination) {
  return destination == bh::data::Action::CONTENT_DESTINATION_ANNOUNCEMENTS;
}

}  // namespace

bool ClearActionHandler::Create(ActionContext& context) {
  if (context.action == nullptr) return layer_ != kNoLayer || all_;
  const auto& clear = context.action->clear();
  // Counted even when the trigger asks to be left out of analytics, and before the target is judged.
  triggering::RecordClearAnalytics(context.engine.Analytics(), clear);
  destination_ = clear.content_destination() == bh::data::Action::CONTENT_DESTINATION_ANNOUNCEMENTS ? 1 : 0;
  switch (clear.target_layer()) {
    case ClearKind::CLEAR_TARGET_LAYER_ALL: all_ = true; break;
    case ClearKind::CLEAR_TARGET_LAYER_AUDIO: layer_ = 7; break;
    case ClearKind::CLEAR_TARGET_LAYER_BACKGROUND: layer_ = 1; break;
    case ClearKind::CLEAR_TARGET_LAYER_LIVE_VIDEO: layer_ = 0; break;
    case ClearKind::CLEAR_TARGET_LAYER_PROP: layer_ = 5; break;
    case ClearKind::CLEAR_TARGET_LAYER_SLIDE: layer_ = 2; break;
    case ClearKind::CLEAR_TARGET_LAYER_MESSAGES: layer_ = 6; break;
    // Sound effects are a layer like the others: a clear group clears it, so does the action, and so
    // the host's clear of layer 8, which comes as this action, takes the sound off the air.
    case ClearKind::CLEAR_TARGET_LAYER_AUDIO_EFFECTS: layer_ = 8; break;
    default:
      LogError("Unhandled layer type '%s' in clear action.",
               ClearKind::ClearTargetLayer_Name(clear.target_layer()).c_str());
      return false;
  }
  return true;
}

void ClearActionHandler::Execute(ActionContext& context) {
  TriggerEngine& engine = context.engine;
  if (all_) return ClearAll(engine);
  if (slot_ == uuid::Null())
    ClearLayerAndCueId(engine, layer_);
  else
    ActionExecuteContext(context).ClearLayerSlot(layer_, slot_, true, true);
}

void ClearActionHandler::ClearAll(TriggerEngine& engine) const {
  if (destination_ == 1) {
    if (exceptLayer_ != kAnnouncementMedia) engine.ClearLayer(kAnnouncementMedia);
    if (exceptLayer_ != kAnnouncementSlides) engine.ClearLayer(kAnnouncementSlides);
    return;
  }
  engine.ClearLayersExcept(exceptLayer_);
  if (auto stage = engine.RemoteStage()) stage->ClearSlides();
  engine.SetStageSlidesCleared(true);
  // A timed playback whose slides were cleared stops there: each destination's pauses unless the
  // clear spared its slide layer.
  if (exceptLayer_ != kPresentationSlides) engine.NotifySequenceEngine(0);
  if (exceptLayer_ != kAnnouncementSlides) engine.NotifySequenceEngine(1);
  for (int32_t layer : {kAudio, kPresentationMedia, kLiveVideo})
    if (layer != exceptLayer_) ResetCueId(layer);
}

bool ClearGroupActionHandler::Create(ActionContext& context) {
  if (context.action == nullptr) return false;
  const auto& identification = context.action->clear_group().identification();
  if (!uuid::FromMessage(identification.parameter_uuid(), &id_)) return false;
  name_ = identification.parameter_name();
  ResourceFactory factory(context.engine, context.operation, context.step);
  group_ = factory.FindClearGroup(id_, name_);
  for (const auto& target : group_.layer_targets()) {
    switch (target.target_layer()) {
      case ClearKind::CLEAR_TARGET_LAYER_ALL:
        if (IsAnnouncements(target.content_destination())) {
          layers_.insert({kAnnouncementMedia, kAnnouncementSlides});
        } else if (target.content_destination() == bh::data::Action::CONTENT_DESTINATION_GLOBAL) {
          for (int32_t layer = 0; layer <= 8; ++layer) layers_.insert(layer);
        }
        break;
      case ClearKind::CLEAR_TARGET_LAYER_AUDIO: layers_.insert(kAudio); break;
      case ClearKind::CLEAR_TARGET_LAYER_BACKGROUND: layers_.insert(kPresentationMedia); break;
      case ClearKind::CLEAR_TARGET_LAYER_LIVE_VIDEO: layers_.insert(kLiveVideo); break;
      case ClearKind::CLEAR_TARGET_LAYER_PROP: layers_.insert(5); break;
      case ClearKind::CLEAR_TARGET_LAYER_SLIDE: layers_.insert(kPresentationSlides); break;
      case ClearKind::CLEAR_TARGET_LAYER_MESSAGES: layers_.insert(6); break;
      case ClearKind::CLEAR_TARGET_LAYER_AUDIO_EFFECTS: layers_.insert(8); break;
      default: break;  // a group names what it can; the rest is skipped
    }
  }
  const auto& options = context.operation->options;
  for (const int32_t destination : group_.timeline_targets()) {
    // The timeline that triggered the group keeps playing.
    if (options.from_timeline() && destination == options.content_destination()) continue;
    if (destination == 0 || destination == 1) destinations_.insert(destination);
  }
  clearNextSlide_ = group_.clear_presentation_next_slide();
  return true;
}

void ClearGroupActionHandler::Execute(ActionContext& context) {
  TriggerEngine& engine = context.engine;
  auto& property = RuntimeStateStore::Instance().last_clear_group;
  property.Set(std::optional<bh::data::ClearGroupsDocument_ClearGroup>(group_));
  engine.AwaitDelivery([&property] { property.changed.WaitForPendingRaise(); });
  for (const int32_t layer : layers_) ClearLayerAndCueId(engine, layer);
  for (const int32_t destination : destinations_)
    engine.NotifySequenceEngine(static_cast<uint32_t>(destination));
  if (clearNextSlide_) engine.SetStageSlidesCleared(true);
  if (context.operation->options.ignore_analytics()) return;
  triggering::RecordClearGroupAnalytics(engine.Analytics(), layers_);
}

}  // namespace tav
