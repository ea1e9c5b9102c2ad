#pragma once
// One media of a media action on its layer: prerolled once, followed every period while on air
// (the host hears each transport status, and the end twice), and let go from the render side when
// it leaves. Everything but the preroll runs on the trigger loop.
#include <atomic>
#include <memory>
#include <mutex>

#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/TriggerOperation.h"
#include "tavcore/triggering/engine/TriggerableResource.h"

namespace bh::data {
class Action_MediaType;
}  // namespace bh::data

namespace tav::triggering {
class IInternalSequenceTriggering;
}

namespace tav::triggering::resources {

class MediaResource final : public TriggerableResource, public ICompletionMedia {
 public:
  static constexpr int32_t kHostType = 0;
  static constexpr int32_t kSoundEffectLayer = 8;

  struct Settings {
    TavUUID sound{};          // the slot key: a sound effect's own slot, nil for the layer's default one
    TavUUID ownerPlaylist{};  // the media bin playlist the media plays for, nil for none
    bool foreground = false;
    bool hasTransition = false;
    int32_t retrigger = 3;  // the effective retrigger setting
    int32_t urlPlatform = 0;  // the rules the media's URL is resolved by
    // Follows the media's playback markers; set only for actions that have markers.
    std::weak_ptr<IInternalSequenceTriggering> markers;
  };

  MediaResource(const ClientContext& owner, std::unique_ptr<rendering::IMedia> media, const Settings& settings,
                std::weak_ptr<rendering::IRenderer> renderer);
  ~MediaResource() override;

  bool Preroll() override { return PrerollAt(0.0); }
  // Once: later calls answer what the first one did. Any thread.
  bool PrerollAt(double start);
  void OnActivated() override;
  void OnDeactivated() override;
  // The player goes at once, or as soon as a preroll still running has made it.
  void OnReleased() override;
  bool Update(ITriggerEngine& engine, const std::weak_ptr<rendering::IRenderer>& renderer) override;

  // ICompletionMedia
  bool IsTransportable() const override { return media_ && media_->IsTimeBased(); }
  bool IsFinished() const override { return media_ && media_->IsFinished(); }
  double Duration() const override { return media_ ? media_->GetDuration() : 0.0; }
  double PlaybackTime() const override;
  bool IsForeground() const override { return settings_.foreground; }
  double StartOffset() const override { return startOffset_; }

  const std::shared_ptr<rendering::IMedia>& RenderMedia() const { return media_; }
  const Settings& GetSettings() const { return settings_; }
  void SetSound(const TavUUID& sound) { settings_.sound = sound; }
  // Whether this media plays for that media bin playlist; media of no playlist play for none.
  bool PlaysFor(const TavUUID& owner) const {
    return settings_.ownerPlaylist != TavUUID{} && settings_.ownerPlaylist == owner;
  }
  bool PrerollSucceeded() const { return prerollDone_.load() && prerollResult_.load(); }
  // The play-once wish of a looping media under a timed slide cue.
  void SetPlayOnce() {
    if (media_) media_->ResetPlaybackBehavior();
  }

  // Foreground coordination with the audio layer.
  bool pausedAudio = false;          // this foreground media paused layer 7 when it started
  bool pausedByForeground = false;   // this audio was paused by a foreground media
  // A resource that a newer one replaced on the same engine slot: leaving the air clears nothing.
  bool replaced = false;
  // A resource exchanged into a kept media's place owns no render media of its own any more.
  void TakeRenderMediaFrom(MediaResource& other) { media_.swap(other.media_); }

 private:
  std::shared_ptr<rendering::IMedia> media_;
  Settings settings_;
  std::weak_ptr<rendering::IRenderer> renderer_;
  std::atomic<bool> prerollDone_{false};
  std::atomic<bool> prerollResult_{false};
  bool endReported_ = false;
  double startOffset_ = 0.0;
  // The preroll (on a job) and the release (on the trigger loop) meet here: whichever comes second
  // lets go of the player.
  std::mutex releaseLock_;
  bool prerollFinished_ = false;
  bool released_ = false;
  void LetGoOfPlayer();
};

// The retrigger setting that rules a media action: 1 always, 2 never, 3 automatic.
int32_t EffectiveRetriggerSetting(const bh::data::Action_MediaType& action);

}  // namespace tav::triggering::resources

namespace tav {
class TriggerEngine;
struct ActionContext;
}  // namespace tav

namespace tav::triggering {
// The media in that slot of a layer; null for none and for another kind of resource.
std::shared_ptr<resources::MediaResource> MediaOnLayerSlot(TriggerEngine& engine, int32_t layer, const TavUUID& key);
// Both went on air by one operation, or by operations linked to one activation time.
bool TriggeredTogether(TriggerEngine& engine, const resources::TriggerableResource& a,
                       const resources::TriggerableResource& b);
// A slide going on air over foreground media of another cue clears that media.
void ClearForegroundMediaUnderSlide(ActionContext& context, const resources::TriggerableResource& slide);
}  // namespace tav::triggering

namespace tav {
using triggering::resources::EffectiveRetriggerSetting;
using triggering::resources::MediaResource;
}  // namespace tav
