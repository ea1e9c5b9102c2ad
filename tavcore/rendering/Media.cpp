#include "tavcore/rendering/Media.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "graphicsData.pb.h"
#include "tavcore/rendering/EffectRecords.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/IURLResolver.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavCore.pb.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/public/zePlayerRecords.h"

namespace rendering {

namespace {

using MediaCase = bh::data::Media::TypePropertiesCase;

tav_data::MediaStateProperty* StatePropertyOfLayer(TavLayerIndex layer) {
  RuntimeStateStore& store = RuntimeStateStore::Instance();
  switch (layer) {
    case 1:
      return &store.presentation_media;
    case 3:
      return &store.announcement_media;
    case 7:
      return &store.audio_media;
    default:
      return nullptr;
  }
}

bool SameChannel(const _audioChannelInfo& a, const _audioChannelInfo& b) {
  if (a.level != b.level || a.delay != b.delay || a.outputCount != b.outputCount) return false;
  const int count = std::clamp(a.outputCount, 0, 64);
  return std::equal(a.outputs, a.outputs + count, b.outputs);
}

void ReportInvalidProto() { tav::ReportHandledException("invalid proto data!"); }

}  // namespace

Media::Media(IBHRender* engine, RenderEngineController* owner, const bh::data::Media& media, TavLayerIndex layer)
    : url_(media.url()), engine_(engine), layer_(layer), owner_(owner), stateProperty_(StatePropertyOfLayer(layer)) {
  if (!tav::uuid::FromMessage(media.uuid(), &uuid_)) uuid_ = TavUUID{};
}

Media::~Media() {
  if (!player_) return;
  if (owner_) owner_->ForgetMedia(this);
  // A triggered player is the engine's.
  if (phase_ == MediaPhase::Prerolled && engine_) engine_->ReleaseObject(player_);
}

bool Media::IsFinished() const {
  switch (phase_) {
    case MediaPhase::Triggered:
      return hasEnded_.load();
    case MediaPhase::Released:
      return true;
    default:
      return false;
  }
}

void Media::GetTransportStatus(TavTransportStatus& status) const {
  if (phase_ == MediaPhase::Triggered) {
    std::shared_lock lock(statusLock_);
    status = transportStatus_;
  } else {
    status = transportStatus_;
  }
}

bool Media::Preroll(IURLResolver* resolver, double startPosition) {
  if (phase_ != MediaPhase::Created) tav::ReportHandledException("attempted to preroll an object multiple times");
  if (player_) return false;
  player_ = AllocatePlayer(resolver, startPosition);
  if (!player_) return false;
  if (!(duration_ > 0.0) && engine_) {
    const double known = engine_->GetDuration(player_);
    if (!std::isnan(known)) duration_ = known;
  }
  phase_ = MediaPhase::Prerolled;
  return true;
}

void Media::UpdateEffects(const std::vector<zeEffect>& effects, float duration, bool apply) {
  if (!engine_ || !player_) return;
  if (&effects != &effects_) effects_ = effects;
  if (apply) engine_->SetTexObjFX(player_, effects_, duration);
}

bool Media::HasSameTriggerProperties(const std::shared_ptr<IMedia>& other, bool ignoreEndBehavior) const {
  const std::shared_ptr<IMedia> held = other;
  const auto* media = dynamic_cast<const Media*>(held.get());
  if (!media) return false;
  const _triggerProps& a = triggerProps_;
  const _triggerProps& b = media->triggerProps_;
  if (a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height || a.scaleMode != b.scaleMode ||
      a.positionAlignment != b.positionAlignment || a.flipMode != b.flipMode)
    return false;
  for (int i = 0; i < 4; ++i)
    if (a.cropRect[i] != b.cropRect[i]) return false;
  if (!std::equal(a.reserved0, a.reserved0 + sizeof a.reserved0, b.reserved0)) return false;
  if (!ignoreEndBehavior) {
    if (a.endBehavior.mode != b.endBehavior.mode || a.endBehavior.duration != b.endBehavior.duration) return false;
    for (int i = 0; i < 4; ++i)
      if (a.endBehavior.color[i] != b.endBehavior.color[i]) return false;
  }
  if (a.autoPlay != b.autoPlay || a.reserved1 != b.reserved1 || a.level != b.level || a.volume != b.volume)
    return false;
  for (int i = 0; i < 64; ++i)
    if (!SameChannel(a.channels[i], b.channels[i])) return false;
  return true;
}

void Media::Detach() {
  if (owner_) owner_->ForgetMedia(this);
}

void Media::SetConsideredForegroundForAudioInput(bool foreground) {
  if (engine_) engine_->SetIsConsideredForegroundForAudioInput(player_, foreground);
}

void Media::Trigger(const std::optional<zeTransition>& transition, const std::vector<zeEffect>& effects,
                    int32_t engineLayer, int32_t layerSlot, double triggerTime, double delay, bool autoPlay) {
  // Only media made with an engine go on a layer; without one nothing changes.
  if (!engine_) return;
  if (&effects != &effects_) effects_ = effects;
  triggerProps_.slot = layerSlot;
  triggerProps_.triggerTime = triggerTime;
  triggerProps_.delay = delay;
  triggerProps_.autoPlay = autoPlay;
  if (engine_->TriggerObject(player_, engineLayer, 0, &triggerProps_, transition, effects_) != 0)
    tav::ReportHandledException("Assuming that if we've done everything right, a trigger will never fail here.");
  layerSlot_ = layerSlot;
  if (!isTimeBased_) hasEnded_.store(true);
  if (stateProperty_) {
    bh::data::TriggerTransferRenderState_MediaState state;
    state.set_is_playing(true);
    state.set_is_looping(isLooping_);
    state.set_current_time(0.0f);
    state.set_time_remaining(static_cast<float>(duration_));
    stateProperty_->Set(std::move(state));
  }
  phase_ = MediaPhase::Triggered;
}

void Media::ReleaseUntriggered() {
  if (phase_ == MediaPhase::Triggered) {
    tav::ReportHandledException("attempted to release an untriggered resource that has been triggered");
    return;
  }
  if (phase_ != MediaPhase::Prerolled) return;
  if (player_ && engine_) engine_->ReleaseObject(player_);
  player_ = nullptr;
  phase_ = MediaPhase::Released;
}

bool Media::IsActive() { return engine_ && player_ && engine_->IsActive(player_, false); }

void Media::CancelPending() {
  if (engine_ && player_ && engine_->RemovePendingObject(player_)) {
    player_ = nullptr;
    phase_ = MediaPhase::Released;
  }
}

void Media::OnTransportStatus(const _transportStatus& status) {
  if (stateProperty_) {
    if (auto held = stateProperty_->Get()) {
      // Compared as stored (float): a paused player's repeated status then publishes nothing.
      const bool same = (status.playing != 0) == held->is_playing() &&
                        held->current_time() == static_cast<float>(status.position) &&
                        held->time_remaining() == static_cast<float>(status.remaining);
      if (!same) {
        held->set_is_playing(status.playing != 0);
        held->set_current_time(static_cast<float>(status.position));
        held->set_time_remaining(static_cast<float>(status.remaining));
        stateProperty_->Set(std::move(held));
      }
    }
  }
  std::unique_lock lock(statusLock_);
  CopyTransportStatus(transportStatus_, status);
}

// --- audio

MediaAudio::MediaAudio(IBHRender* engine, RenderEngineController* owner, const bh::data::Media& media,
                       TavLayerIndex layer)
    : Media(engine, owner, media, layer) {
  if (media.TypeProperties_case() == MediaCase::kAudio) {
    PrerollAudioPropsFromMedia(audioProps_, media);
    TriggerPropsFromMedia(triggerProps_, media, owner ? owner->GetMappedChannelCount() : 0);
    isTimeBased_ = true;
    transportStatus_.valid = 1;
    transportStatus_.playRate = audioProps_.playRate;
    transportStatus_.timeRemaining = static_cast<float>(audioProps_.outPoint - audioProps_.inPoint);
    isRepeatingAudio_ = audioProps_.playbackBehavior.behavior == 1;
  } else {
    ReportInvalidProto();
  }
  duration_ = transportStatus_.timeRemaining;
}

zeTexObj* MediaAudio::AllocatePlayer(IURLResolver* resolver, double startPosition) {
  std::string path;
  if (!resolver || !resolver->Resolve(url_, &path)) return nullptr;
  audioProps_.path = path;
  audioProps_.startPosition = startPosition;
  return engine_ ? engine_->AllocAudioPlayer(&audioProps_) : nullptr;
}

// --- video and stills

MediaVideo::MediaVideo(IBHRender* engine, RenderEngineController* owner, const bh::data::Media& media,
                       TavLayerIndex layer, bool foreground)
    : Media(engine, owner, media, layer), isForeground_(foreground) {
  const int32_t mapped = owner ? owner->GetMappedChannelCount() : 0;
  switch (media.TypeProperties_case()) {
    case MediaCase::kImage:
      PrerollVideoPropsFromMedia(videoProps_, media);
      TriggerPropsFromMedia(triggerProps_, media, mapped);
      isStill_ = true;
      break;
    case MediaCase::kVideo:
      PrerollVideoPropsFromMedia(videoProps_, media);
      TriggerPropsFromMedia(triggerProps_, media, mapped);
      isTimeBased_ = true;
      transportStatus_.valid = 1;
      transportStatus_.playRate = videoProps_.playRate;
      SetPlaybackBehavior(videoProps_.playbackBehavior.behavior);
      break;
    default:
      ReportInvalidProto();
  }
}

zeTexObj* MediaVideo::AllocatePlayer(IURLResolver* resolver, double startPosition) {
  std::string path;
  if (!resolver || !resolver->Resolve(url_, &path)) return nullptr;
  videoProps_.path = path;
  videoProps_.startPosition = startPosition;
  return engine_ ? engine_->AllocVideoPlayer(&videoProps_, &hasAudio_) : nullptr;
}

void MediaVideo::Trigger(const std::optional<zeTransition>& transition, const std::vector<zeEffect>& effects,
                         int32_t engineLayer, int32_t layerSlot, double triggerTime, double delay, bool autoPlay) {
  // Under a transition the picture's fade carries the sound too.
  const double multiplier = !transition || transition->duration == 0.0f ? 1.0 : 0.0;
  if (engine_) engine_->SetVideoTransitionAudioMultiplier(player_, multiplier);
  Media::Trigger(transition, effects, engineLayer, layerSlot, triggerTime, delay, autoPlay);
}

bool MediaVideo::IsForegroundAudioVideo() const {
  return isForeground_ && hasAudio_ && IsTimeBased() && (layer_ == 1 || layer_ == 2);
}

bool MediaVideo::SetPlaybackBehavior(int behavior) {
  videoProps_.playbackBehavior.behavior = behavior;
  const double pass = videoProps_.outPoint - videoProps_.inPoint;
  switch (behavior) {
    case 0:
    case 1:
      transportStatus_.timeRemaining = static_cast<float>(pass);
      break;
    case 2:
      transportStatus_.timeRemaining =
          static_cast<float>(videoProps_.playbackBehavior.loopCount) * static_cast<float>(pass);
      repeats_ = true;
      break;
    case 3:
      transportStatus_.timeRemaining = videoProps_.playbackBehavior.loopDuration;
      repeats_ = true;
      break;
    default:
      break;
  }
  isLooping_ = behavior == 1;
  if (behavior == 1) repeats_ = true;
  duration_ = transportStatus_.timeRemaining;
  return repeats_;
}

// --- live video inputs

MediaVideoInput::MediaVideoInput(IBHRender* engine, RenderEngineController* owner, const bh::data::Media& media,
                                 TavLayerIndex layer)
    : Media(engine, owner, media, layer) {
  if (media.TypeProperties_case() != MediaCase::kLiveVideo) {
    ReportInvalidProto();
    return;
  }
  TriggerPropsFromMedia(triggerProps_, media, owner ? owner->GetMappedChannelCount() : 0);
  liveVideoIndex_ = media.live_video().live_video().live_video_index();
  // Without an entry the device stays unnamed and the engine finds none.
  if (const auto input = owner ? owner->GetVideoInput(liveVideoIndex_) : std::nullopt) {
    liveVideoProps_.deviceID = "useIndex";
    liveVideoProps_.modeIndex = input->modeIndex;
    liveVideoProps_.renderIndex = liveVideoIndex_;
    std::copy(input->channels.begin(), input->channels.end(), std::begin(triggerProps_.channels));
  }
  liveVideoProps_.withAudio = true;
  liveVideoProps_.useInspectorAudio = false;
  liveVideoProps_.scaleMode =
      ScaleModeFromProto(media.live_video().drawing().scale_behavior(), media.live_video().drawing().is_blurred());
  liveVideoProps_.drivesAutoOn = layer >= 0 && layer <= 8;
}

zeTexObj* MediaVideoInput::AllocatePlayer(IURLResolver*, double) {
  return engine_ ? engine_->AllocLiveVideoPlayer(&liveVideoProps_) : nullptr;
}

void MediaVideoInput::Trigger(const std::optional<zeTransition>& transition, const std::vector<zeEffect>& effects,
                              int32_t engineLayer, int32_t layerSlot, double triggerTime, double delay,
                              bool autoPlay) {
  const double multiplier = !transition || transition->duration == 0.0f ? 1.0 : 0.0;
  if (engine_) engine_->SetVideoTransitionAudioMultiplier(player_, multiplier);
  Media::Trigger(transition, effects, engineLayer, layerSlot, triggerTime, delay, autoPlay);
}

// --- web content

MediaWeb::MediaWeb(IBHRender* engine, RenderEngineController* owner, const bh::data::Media& media,
                   TavLayerIndex layer)
    : Media(engine, owner, media, layer) {
  tav::ReportHandledException("not implemented!");
}

}  // namespace rendering
