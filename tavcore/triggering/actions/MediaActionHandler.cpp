#include "tavcore/triggering/actions/MediaActionHandler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "graphicsData.pb.h"
#include "tavCore.pb.h"
#include "tavcore/rendering/EffectRecords.h"
#include "tavcore/rendering/LayerKinds.h"
#include "tavcore/rendering/Media.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/engine/MediaAnalytics.h"
#include "tavcore/triggering/engine/MediaResource.h"
#include "tavcore/triggering/engine/SequenceTriggering.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {

namespace {

using triggering::MediaOnLayerSlot;
using triggering::TriggeredTogether;
using triggering::resources::ResourceKind;
using MediaAction = bh::data::Action_MediaType;

constexpr int32_t kOldForegroundMediaType = 12;
constexpr int32_t kSlideActionType = bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE;

bool OperationHasSlideAction(const TriggerOperation& operation) {
  for (const auto& step : operation.steps)
    if (step && step->actionType == kSlideActionType) return true;
  return false;
}

// The transition of the operation's slide action, as its slide resource holds it.
std::optional<zeTransition> SlideActionTransition(const TriggerOperation& operation) {
  for (const auto& step : operation.steps) {
    if (!step || step->actionType != kSlideActionType) continue;
    for (const auto& resource : step->resources)
      if (resource->Kind() == ResourceKind::Slide)
        return static_cast<triggering::resources::SlideResource&>(*resource).Transition();
    return std::nullopt;
  }
  return std::nullopt;
}

void SendTransportToAudio(TriggerEngine& engine, bool play) {
  auto renderer = engine.Faces().renderer.lock();
  if (!renderer) return;
  bh::data::ControlTransport command;
  if (play)
    command.mutable_play();
  else
    command.mutable_pause();
  renderer->ControlTransport(static_cast<TavLayerIndex>(TavLayerIndexAudio), command);
}

bool SameVideoDescription(const _prerollVideoProps& a, const _prerollVideoProps& b) {
  return a.path == b.path && a.playbackBehavior.behavior == b.playbackBehavior.behavior &&
         a.playbackBehavior.loopCount == b.playbackBehavior.loopCount &&
         a.playbackBehavior.loopDuration == b.playbackBehavior.loopDuration && a.playRate == b.playRate &&
         a.inPoint == b.inPoint && a.outPoint == b.outPoint && a.fadeInDuration == b.fadeInDuration &&
         a.fadeOutDuration == b.fadeOutDuration && a.nativeRotation == b.nativeRotation &&
         std::equal(std::begin(a.cropRect), std::end(a.cropRect), std::begin(b.cropRect));
}

bool SameLiveVideoDescription(const _prerollLiveVideoProps& a, const _prerollLiveVideoProps& b) {
  return a.deviceID == b.deviceID && a.audioDeviceID == b.audioDeviceID && a.modeIndex == b.modeIndex &&
         a.scaleMode == b.scaleMode && a.renderIndex == b.renderIndex;
}

bool SameEffectLists(const std::vector<zeEffect>& a, const std::vector<zeEffect>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].variables.size() != b[i].variables.size()) return false;
    for (size_t v = 0; v < a[i].variables.size(); ++v)
      if (a[i].variables[v].value != b[i].variables[v].value) return false;
  }
  return true;
}

// The media already on air in the default slot that the new one may leave playing; null when the
// new one starts.
std::shared_ptr<MediaResource> MediaToKeep(TriggerEngine& engine, const MediaResource& incoming) {
  const auto& media = incoming.RenderMedia();
  if (!media) return nullptr;
  const int32_t layer = media->GetLayer();
  if (incoming.IsForeground() || incoming.GetSettings().retrigger == 1 || layer >= 2) return nullptr;
  auto current = MediaOnLayerSlot(engine, layer, TavUUID{});
  if (!current || !current->RenderMedia() || current->IsForeground()) return nullptr;
  const auto& playing = current->RenderMedia();
  if (incoming.GetSettings().retrigger != 2 && !playing->IsLooping() && !playing->IsStill()) return nullptr;
  bool same = false;
  if (playing->IsVideo()) {
    same = media->IsVideo() && playing->AsMediaVideo() && media->AsMediaVideo() &&
           SameVideoDescription(playing->AsMediaVideo()->GetPrerollVideoProps(),
                                media->AsMediaVideo()->GetPrerollVideoProps());
  } else if (playing->IsVideoInput()) {
    same = media->IsVideoInput() && playing->AsMediaVideoInput() && media->AsMediaVideoInput() &&
           SameLiveVideoDescription(playing->AsMediaVideoInput()->GetPrerollLiveVideoProps(),
                                    media->AsMediaVideoInput()->GetPrerollLiveVideoProps());
  }
  if (!same || !playing->TakeOver()) return nullptr;
  return current;
}

// A media that does not go on air leaves its slot, so that its step can end.
void LetPendingMediaGo(TriggerEngine& engine, const std::shared_ptr<MediaResource>& media) {
  auto slot = engine.GetSlot(*media, nullptr, false);
  if (slot && slot->pending == media) engine.CancelSlot(slot);
}

// What plays on a media layer, with the action's element, markers and playlist.
void UpdateMediaState(tav_data::MediaStateProperty& property, const MediaAction& action, const TavUUID& playlist,
                      const std::string& playlistName) {
  property.Change([&](tav_data::MediaStateProperty::Value& state) {
    if (!state) return false;
    auto copy = *state;
    *copy.mutable_current_media() = action.element();
    copy.mutable_markers()->CopyFrom(action.markers());
    if (playlist != TavUUID{}) {
      *copy.mutable_playlist_uuid() = uuid::ToMessage(playlist);
      copy.set_playlist_name(playlistName);
    }
    if (copy.SerializeAsString() == state->SerializeAsString()) return false;
    state = std::move(copy);
    return true;
  });
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Depth first in stored order: the first playlist of items that is the cue's (by its own UUID
// text) or holds it (a cue item's UUID text, in any case). Folders of playlists never count.
const bh::data::Playlist* BinPlaylistHoldingCue(const google::protobuf::RepeatedPtrField<bh::data::Playlist>& playlists,
                                                const std::string& cue) {
  for (const auto& playlist : playlists) {
    if (playlist.has_items()) {
      if (playlist.uuid().string() == cue) return &playlist;
      for (const auto& item : playlist.items().items())
        if (item.has_cue() && SameTextIgnoringCase(item.cue().uuid().string(), cue)) return &playlist;
    } else if (playlist.has_playlists()) {
      if (const auto* found = BinPlaylistHoldingCue(playlist.playlists().playlists(), cue)) return found;
    }
  }
  return nullptr;
}

// The bin a media of that kind is triggered from: images and videos from the media bin, tunes and
// sound effects from the audio bin, live video from the media document's live video playlist.
const tav_data::DataWrapper<bh::data::Playlist>* BinOfMedia(const bh::data::Media& element) {
  DocumentStateStore& store = DocumentStateStore::Instance();
  switch (element.TypeProperties_case()) {
    case bh::data::Media::kImage:
    case bh::data::Media::kVideo:
      return &store.media_playlist;
    case bh::data::Media::kAudio:
      return &store.audio_playlist;
    case bh::data::Media::kLiveVideo:
      return &store.live_video_playlist;
    default:
      return nullptr;
  }
}

int32_t PlaylistItemIndexOf(const bh::data::NetworkIdentifier& identifier) {
  if (identifier.identifiers_size() == 0) return 0;
  const auto& last = identifier.identifiers(identifier.identifiers_size() - 1);
  return last.Component_case() == bh::data::NetworkIdentifier_IndexOrName::kIndex ? last.index() : 0;
}

}  // namespace

bool MediaActionHandler::Create(ActionContext& context) {
  const bh::data::Action* action = context.action;
  if (!action || action->ActionTypeData_case() != bh::data::Action::kMedia) {
    LogError("Tried to create a media action but the action had no media.");
    return false;
  }
  action_ = action->media();
  const bh::data::Cue* cue = context.cue;
  if (cue) cueId_ = cue->uuid();
  const auto& triggerCue = context.operation->triggerCue;
  if (triggerCue && triggerCue->has_playlist()) {
    if (!uuid::FromMessage(triggerCue->playlist().uuid(), &playlist_)) playlist_ = TavUUID{};
    playlistName_ = triggerCue->playlist().name();
  }
  const bh::data::TriggerOptions& options = context.operation->options;
  const bool announcements = options.content_destination() == bh::data::Action::CONTENT_DESTINATION_ANNOUNCEMENTS;
  forceRetrigger_ = options.force_retrigger();
  if (cue && cue->actions_size() > 0 && cue->actions(0).ActionTypeData_case() == bh::data::Action::kMedia &&
      options.network_identifier().identifiers_size() > 0 && options.from_playlist_library())
    playlistItemIndex_ = PlaylistItemIndexOf(options.network_identifier());

  TavUUID sound{};
  const bh::data::Media& element = action_.element();
  if (action->type() == bh::data::Action::ACTION_TYPE_MEDIA) {
    if (element.has_audio()) {
      switch (action_.audio().audio_type()) {
        case MediaAction::Audio::MEDIA_ACTION_AUDIO_TYPE_TUNE:
          layer_ = TavLayerIndexAudio;
          break;
        case MediaAction::Audio::MEDIA_ACTION_AUDIO_TYPE_SOUND:
          layer_ = TavLayerIndexSoundEffects;
          if (!uuid::FromMessage(action->uuid(), &sound)) sound = TavUUID{};
          break;
        default:
          ReportHandledException("unknown case");
          break;
      }
    } else {
      switch (action_.layer_type()) {
        case bh::data::Action::LAYER_TYPE_BACKGROUND:
        case bh::data::Action::LAYER_TYPE_FOREGROUND:
          layer_ = announcements ? TavLayerIndexAnnouncementMedia : TavLayerIndexMedia;
          foreground_ = action_.layer_type() == bh::data::Action::LAYER_TYPE_FOREGROUND;
          break;
        case bh::data::Action::LAYER_TYPE_INPUT:
          layer_ = TavLayerIndexLiveVideo;
          break;
        case bh::data::Action::LAYER_TYPE_FILL:
        default:
          LogError("Don't know how to handle a layer fill type yet.");
          return false;
      }
    }
  } else {
    LogWarning("deprecated please switch over Media action with the correct LayerType");
    layer_ = announcements ? TavLayerIndexAnnouncementMedia : TavLayerIndexMedia;
    foreground_ = action->type() == kOldForegroundMediaType;
  }

  switch (element.TypeProperties_case()) {
    case bh::data::Media::kAudio:
      break;
    case bh::data::Media::kImage:
      effects_ = rendering::EffectsFromProto(element.image().drawing().effects());
      break;
    case bh::data::Media::kVideo:
      effects_ = rendering::EffectsFromProto(element.video().drawing().effects());
      autoStart_ = !options.suppress_auto_start_video();
      break;
    case bh::data::Media::kLiveVideo:
      effects_ = rendering::EffectsFromProto(element.live_video().drawing().effects());
      break;
    case bh::data::Media::kWebContent:
      effects_ = rendering::EffectsFromProto(element.web_content().drawing().effects());
      break;
    default:
      ReportHandledException("unknown media action not implemented");
      break;
  }
  startPosition_ = options.start_position();

  // A cue of a bin has no trigger cue: its playlist is the bin's playlist that holds it.
  TavUUID owner{};
  const bool fromTriggerCue = triggerCue && triggerCue.get() != &bh::data::TriggerCue::default_instance();
  if (!fromTriggerCue && cue) {
    if (const auto* bin = BinOfMedia(element)) {
      bin->Read([&](const bh::data::Playlist& root) {
        if (!root.has_playlists()) return;
        const auto* found = BinPlaylistHoldingCue(root.playlists().playlists(), cue->uuid().string());
        if (!found) return;
        if (!uuid::FromMessage(found->uuid(), &owner)) owner = TavUUID{};
        playlist_ = owner;
        playlistName_ = found->name();
      });
    }
  }

  media_ = triggering::CreateMediaResource(context.engine, context.operation, context.step, action_, layer_, sound,
                                           owner, foreground_, action_.has_transition());
  if (action_.has_transition()) transition_ = TransitionFromMessage(action_.transition());
  analytics_ = triggering::MediaActionEvent(action_, cue, foreground_);
  return media_ != kNoResource;
}

void MediaActionHandler::Preroll(ActionContext& context) {
  if (!transition_) {
    int32_t asked = layer_;
    if (foreground_ && layer_ == TavLayerIndexMedia) asked = 2;
    if (foreground_ && layer_ == TavLayerIndexAnnouncementMedia) asked = 4;
    triggering::RequestEffectiveTransition(context, asked);
    DocumentStateStore& store = DocumentStateStore::Instance();
    switch (asked) {
      case 0:
      case 1:
      case 3:
        transition_ = TransitionFromMessage(store.global_background_transition.Get());
        break;
      case 2:
      case 4:
        transition_ = TransitionFromMessage(store.global_foreground_transition.Get());
        break;
      case 7:
      case 8:
        transition_ = TransitionFromMessage(store.global_audio_transition.Get());
        break;
      default:
        LogWarning("MediaActionHandler - Unknown transitionLayer.");
        break;
    }
  }
  triggering::PrerollMediaResource(context, media_, startPosition_);
}

void MediaActionHandler::Execute(ActionContext& context) {
  context.engine.AdjustLoopingMedia(context.engine.ResolveMediaHandle(media_));
  triggering::TriggerMediaResource(context, media_, transition_, effects_, autoStart_, forceRetrigger_);
  RuntimeStateStore& store = RuntimeStateStore::Instance();
  switch (layer_) {
    case TavLayerIndexLiveVideo:
      store.live_video_media.Set(std::optional<bh::data::Media>(action_.element()));
      store.active_live_video_item_uuid.Set(cueId_);
      break;
    case TavLayerIndexMedia:
      UpdateMediaState(store.presentation_media, action_, playlist_, playlistName_);
      store.active_media_item_uuid.Set(cueId_);
      break;
    case TavLayerIndexAnnouncementMedia:
      UpdateMediaState(store.announcement_media, action_, playlist_, playlistName_);
      break;
    case TavLayerIndexAudio:
      UpdateMediaState(store.audio_media, action_, playlist_, playlistName_);
      store.active_audio_item_uuid.Set(cueId_);
      break;
    default:
      break;
  }
  if (playlistItemIndex_) {
    auto& property = layer_ == TavLayerIndexAnnouncementMedia ? store.announcement : store.presentation;
    const auto& triggerCue = context.operation->triggerCue;
    const int32_t index = *playlistItemIndex_;
    property.Update([&](tav_data::SlideStateProperty::Value& state) {
      if (!state) state.emplace();
      if (triggerCue && triggerCue->has_playlist())
        *state->mutable_playlist() = triggerCue->playlist();
      else
        state->clear_playlist();
      state->clear_presentation();
      state->clear_current_cue();
      state->clear_next_cue();
      state->set_current_cue_index(-1);
      state->set_current_playlist_index(index);
      state->mutable_auto_advance()->set_active(false);
      state->mutable_auto_advance()->set_remaining_time(0.0f);
      return true;
    });
  }
  if (!context.operation->options.ignore_analytics() && context.engine.Analytics()) {
    if (auto beamway = triggering::BeamwayTriggerEvent(action_.element())) context.engine.Analytics()(*beamway);
  }
  if (analytics_ && !context.operation->options.ignore_analytics() && context.engine.Analytics()) {
    if (action_.element().has_live_video()) {
      rendering::VideoInputInfo info;
      if (auto renderer = context.engine.Faces().renderer.lock())
        info = renderer->GetVideoInputInfo(action_.element().live_video().live_video().live_video_index());
      triggering::SetVideoInputMode(*analytics_, info.width, info.height, info.frameRate, info.numAudioChannels);
    }
    context.engine.Analytics()(*analytics_);
  }
}

namespace triggering {

ResourceHandle CreateMediaResource(TriggerEngine& engine, const std::shared_ptr<TriggerOperation>& operation,
                                   const std::shared_ptr<TriggerStep>& step, const bh::data::Action_MediaType& action,
                                   int32_t layer, const TavUUID& sound, const TavUUID& ownerPlaylist, bool foreground,
                                   bool hasTransition) {
  auto factory = engine.Faces().factory.lock();
  if (!factory || !operation || !step) return kNoResource;
  auto media = factory->CreateMedia(action.element(), static_cast<TavLayerIndex>(layer), foreground);
  if (!media) return kNoResource;
  const int32_t retrigger = EffectiveRetriggerSetting(action);
  if (retrigger != 1 && engine.IsMediaActiveOnLayer(layer, &ownerPlaylist)) return kNoResource;
  MediaResource::Settings settings;
  settings.sound = sound;
  settings.ownerPlaylist = ownerPlaylist;
  settings.foreground = foreground;
  settings.hasTransition = hasTransition;
  settings.retrigger = retrigger;
  settings.urlPlatform = action.element().url().platform();
  if (action.markers_size() > 0) settings.markers = engine.SequenceEngine();
  auto resource = std::make_shared<MediaResource>(operation->context, std::move(media), settings,
                                                  engine.Faces().renderer);
  if (auto markers = settings.markers.lock())
    markers->AddPlaybackMarkerSequence(operation->Handle(), resource->GetHostRecord()->layer, action);
  engine.AddResource(step, resource);
  return HandleValue(resource->Handle());
}

void PrerollMediaResource(ActionContext& context, ResourceHandle handle, double start) {
  auto media = context.engine.ResolveMediaHandle(handle);
  if (!media) return;
  context.engine.AddPendingResource(media);
  context.engine.QueueStepJob(context.step, [media, start] { return media->PrerollAt(start); });
}

void RequestEffectiveTransition(ActionContext& context, int32_t layer) {
  std::shared_ptr<ClientChannel> channel = context.engine.MakeChannel(*context.operation);
  context.engine.QueueStepJob(context.step,
                              [channel, layer] { return channel->RequestEffectiveTransition(layer, nullptr); });
}

void TriggerMediaResource(ActionContext& context, ResourceHandle handle, const std::optional<zeTransition>& transition,
                          const std::vector<zeEffect>& effects, bool autoStart, bool forceRetrigger) {
  TriggerEngine& engine = context.engine;
  auto media = engine.ResolveMediaHandle(handle);
  if (!media) return;
  const ResourceHostRecord& record = *media->GetHostRecord();
  auto previous = MediaOnLayerSlot(engine, record.layer, record.slotKey);
  auto owner = engine.FindResourceOwner(*media);
  const bool hasSlide = owner.first && tav::OperationHasSlideAction(*owner.first);
  if (hasSlide && engine.AreSlidesOnStageOnly() && record.layer >= 1 && record.layer <= 4)
    return LetPendingMediaGo(engine, media);
  std::optional<zeTransition> working = transition;

  if (media->IsForeground()) {
    const int32_t slideLayer = record.layer == TavLayerIndexMedia ? 2 : 4;
    auto slide = engine.FindResource(slideLayer, TavUUID{}, nullptr);
    auto pendingSlide = engine.FindPendingResource(owner.second, slideLayer, TavUUID{});
    if (slide && !pendingSlide && !TriggeredTogether(engine, *media, *slide)) engine.ClearLayer(slideLayer);
    const int32_t behavior = engine.ForegroundMediaAudioBehavior(slideLayer == 2 ? 0 : 1);
    if (behavior != 0) {
      const bool audible = media->RenderMedia() && media->RenderMedia()->HasAudio();
      if (behavior == 1 || (behavior == 2 && audible)) {
        engine.ClearSlot(TavLayerIndexAudio, TavUUID{}, true);
      } else if (behavior == 3 || (behavior == 4 && audible)) {
        SendTransportToAudio(engine, false);
        auto waiting = engine.FindPendingResource(nullptr, TavLayerIndexAudio, TavUUID{});
        if (waiting && waiting->Kind() == ResourceKind::Media)
          static_cast<MediaResource&>(*waiting).pausedByForeground = true;
        media->pausedAudio = true;
      }
    }
    if (hasSlide && !media->GetSettings().hasTransition) working = SlideActionTransition(*owner.first);
  }

  if (!media->pausedAudio && previous && previous->pausedAudio) SendTransportToAudio(engine, true);

  if (!forceRetrigger) {
    if (auto kept = MediaToKeep(engine, *media)) {
      const bool differ = !SameEffectLists(kept->RenderMedia()->GetEffects(), effects);
      kept->RenderMedia()->UpdateEffects(effects, 1.0f, differ);
      kept->SetSound(media->GetSettings().sound);
      if (auto renderer = engine.Faces().renderer.lock()) renderer->ReleaseMedia(media->RenderMedia().get());
      return LetPendingMediaGo(engine, media);
    }
  }

  if (auto renderer = engine.Faces().renderer.lock()) {
    const double delay = owner.second ? owner.second->delay : 0.0;
    const bool start = autoStart && !media->pausedByForeground;
    if (previous) previous->replaced = true;
    renderer->TriggerMedia(media->RenderMedia(), working, effects, previous ? previous->RenderMedia().get() : nullptr,
                           start, delay);
    if (delay > 0.0) {
      auto* delayable = dynamic_cast<rendering::IDelayable*>(media->RenderMedia().get());
      DelayedActivation waiting;
      waiting.resource = media;
      waiting.activate = [delayable] { return delayable == nullptr || delayable->IsActive(); };
      waiting.cancel = [delayable] {
        if (delayable) delayable->CancelPending();
      };
      engine.AddDelayedActivation(std::move(waiting));
      return;
    }
  }
  engine.ActivateResource(media);
}

}  // namespace triggering

}  // namespace tav
