#pragma once
// The media objects: one document media on its way to a layer. The object owns its engine player
// until the trigger hands it to the engine, keeps the layer's transport status for the host and
// publishes what plays to the runtime state store.
#include <atomic>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "tavcore/rendering/MediaRecords.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "url.pb.h"
#include "zeapi/public/zeFXTypes.h"

namespace tav_data {
class MediaStateProperty;
}

namespace rendering {

class IMediaVideo {
 public:
  virtual ~IMediaVideo() = default;
  virtual const _prerollVideoProps& GetPrerollVideoProps() const = 0;
};

class IMediaVideoInput {
 public:
  virtual ~IMediaVideoInput() = default;
  virtual const _prerollLiveVideoProps& GetPrerollLiveVideoProps() const = 0;
};

class IDelayable {
 public:
  virtual bool IsActive() = 0;
  virtual void CancelPending() = 0;
  virtual ~IDelayable() = default;
};

enum class MediaPhase { Created, Prerolled, Triggered, Released };

class Media : public IMedia, public IDelayable {
 public:
  Media(IBHRender* engine, RenderEngineController* owner, const bh::data::Media& media, TavLayerIndex layer);
  ~Media() override;
  Media(const Media&) = delete;
  Media& operator=(const Media&) = delete;

  TavLayerIndex GetLayer() const override { return layer_; }
  const TavUUID& GetUUID() const override { return uuid_; }
  bool IsFinished() const override;
  bool IsTimeBased() const override { return isTimeBased_; }
  double GetDuration() const override { return duration_; }
  bool IsLooping() const override { return isLooping_; }
  bool IsRepeating() const override { return false; }
  void GetTransportStatus(TavTransportStatus& status) const override;
  void ResetPlaybackBehavior() override { SetPlaybackBehavior(0); }
  bool Preroll(IURLResolver* resolver, double startPosition) override;
  bool IsStill() const override { return false; }
  bool IsVideo() const override { return false; }
  bool IsVideoInput() const override { return false; }
  bool IsTriggered() const override { return phase_ == MediaPhase::Triggered; }
  int32_t GetLiveVideoIndex() const override { return -1; }
  bool HasAudio() const override { return false; }
  void UpdateEffects(const std::vector<zeEffect>& effects, float duration, bool apply) override;
  const std::vector<zeEffect>& GetEffects() const override { return effects_; }
  bool HasSameTriggerProperties(const std::shared_ptr<IMedia>& other, bool ignoreEndBehavior) const override;
  void Detach() override;
  IMediaVideo* AsMediaVideo() override { return nullptr; }
  IMediaVideoInput* AsMediaVideoInput() override { return nullptr; }
  void SetConsideredForegroundForAudioInput(bool foreground) override;
  void Trigger(const std::optional<zeTransition>& transition, const std::vector<zeEffect>& effects,
               int32_t engineLayer, int32_t layerSlot, double triggerTime, double delay, bool autoPlay) override;
  void ReleaseUntriggered() override;
  bool IsForegroundAudioVideo() const override { return false; }
  zeTexObj* GetEngineObject() const override { return player_; }
  int32_t GetObjectIndex() const override { return layerSlot_; }

  bool IsActive() override;
  void CancelPending() override;

  virtual bool SetPlaybackBehavior(int behavior) { (void)behavior; return false; }
  MediaPhase Phase() const { return phase_; }
  const _triggerProps& TriggerProps() const { return triggerProps_; }

  // From the controller's observers, on an engine thread.
  void OnTransportStatus(const _transportStatus& status);
  void MarkEnded() { hasEnded_.store(true); }

 protected:
  virtual zeTexObj* AllocatePlayer(IURLResolver* resolver, double startPosition) {
    (void)resolver, (void)startPosition;
    return nullptr;
  }

  TavTransportStatus transportStatus_ = TavTransportStatus::Default();
  double duration_ = 0.0;
  bh::data::URL url_;
  IBHRender* engine_;
  _triggerProps triggerProps_;
  std::vector<zeEffect> effects_;
  bool isTimeBased_ = false;
  bool isLooping_ = false;
  MediaPhase phase_ = MediaPhase::Created;
  TavUUID uuid_{};
  mutable std::shared_mutex statusLock_;
  zeTexObj* player_ = nullptr;
  std::atomic<bool> hasEnded_{false};
  TavLayerIndex layer_;
  int32_t layerSlot_ = -1;
  RenderEngineController* owner_;
  tav_data::MediaStateProperty* stateProperty_ = nullptr;
};

class MediaAudio final : public Media {
 public:
  MediaAudio(IBHRender* engine, RenderEngineController* owner, const bh::data::Media& media, TavLayerIndex layer);
  bool IsRepeating() const override { return isRepeatingAudio_; }
  const _prerollAudioProps& AudioProps() const { return audioProps_; }

 protected:
  zeTexObj* AllocatePlayer(IURLResolver* resolver, double startPosition) override;

 private:
  _prerollAudioProps audioProps_;
  bool isRepeatingAudio_ = false;
};

class MediaVideo final : public Media, public IMediaVideo {
 public:
  MediaVideo(IBHRender* engine, RenderEngineController* owner, const bh::data::Media& media, TavLayerIndex layer,
             bool foreground);
  bool IsRepeating() const override { return repeats_; }
  bool IsStill() const override { return isStill_; }
  bool IsVideo() const override { return true; }
  bool HasAudio() const override { return hasAudio_; }
  IMediaVideo* AsMediaVideo() override { return this; }
  void Trigger(const std::optional<zeTransition>& transition, const std::vector<zeEffect>& effects,
               int32_t engineLayer, int32_t layerSlot, double triggerTime, double delay, bool autoPlay) override;
  bool IsForegroundAudioVideo() const override;
  bool SetPlaybackBehavior(int behavior) override;
  const _prerollVideoProps& GetPrerollVideoProps() const override { return videoProps_; }

 protected:
  zeTexObj* AllocatePlayer(IURLResolver* resolver, double startPosition) override;

 private:
  _prerollVideoProps videoProps_;
  bool isStill_ = false;
  bool hasAudio_ = false;
  bool isForeground_;
  bool repeats_ = false;
};

class MediaVideoInput final : public Media, public IMediaVideoInput {
 public:
  MediaVideoInput(IBHRender* engine, RenderEngineController* owner, const bh::data::Media& media,
                  TavLayerIndex layer);
  bool IsVideoInput() const override { return true; }
  int32_t GetLiveVideoIndex() const override { return liveVideoIndex_; }
  IMediaVideoInput* AsMediaVideoInput() override { return this; }
  void Trigger(const std::optional<zeTransition>& transition, const std::vector<zeEffect>& effects,
               int32_t engineLayer, int32_t layerSlot, double triggerTime, double delay, bool autoPlay) override;
  const _prerollLiveVideoProps& GetPrerollLiveVideoProps() const override { return liveVideoProps_; }

 protected:
  zeTexObj* AllocatePlayer(IURLResolver* resolver, double startPosition) override;

 private:
  _prerollLiveVideoProps liveVideoProps_;
  int32_t liveVideoIndex_ = -1;
};

class MediaWeb final : public Media {
 public:
  MediaWeb(IBHRender* engine, RenderEngineController* owner, const bh::data::Media& media, TavLayerIndex layer);
};

}  // namespace rendering
