#pragma once
// The media action: a video, image, live video input, tune or sound effect made as a media resource
// on the layer its action names, prerolled with its transition and start position, put on air with
// the rules for what already plays there, and published into the runtime state store.
#include <optional>
#include <vector>

#include "action.pb.h"
#include "analyticsEvent.pb.h"
#include "tavcore/triggering/engine/ActionHandler.h"
#include "tavcore/triggering/engine/ResourceFactory.h"

namespace tav {

class MediaActionHandler final : public ActionHandler {
 public:
  int32_t GetExecutionOrder() const override { return 3; }
  bool Create(ActionContext& context) override;
  void Preroll(ActionContext& context) override;
  void Execute(ActionContext& context) override;

  int32_t Layer() const { return layer_; }
  ResourceHandle Media() const { return media_; }

 private:
  ResourceHandle media_ = kNoResource;
  std::optional<zeTransition> transition_;
  std::vector<zeEffect> effects_;
  int32_t layer_ = 1;
  bool foreground_ = false;
  bool autoStart_ = true;
  bool forceRetrigger_ = false;
  double startPosition_ = 0.0;
  bh::data::Action_MediaType action_;
  TavUUID playlist_{};
  std::string playlistName_;
  bh::data::UUID cueId_;
  std::optional<int32_t> playlistItemIndex_;
  std::optional<bh::analytics::Event> analytics_;
};

namespace triggering {

// The media resource of an action on that layer; kNoResource when the render side makes no media,
// or when the layer's media already plays for the owner playlist and the action may not retrigger.
ResourceHandle CreateMediaResource(TriggerEngine& engine, const std::shared_ptr<TriggerOperation>& operation,
                                   const std::shared_ptr<TriggerStep>& step, const bh::data::Action_MediaType& action,
                                   int32_t layer, const TavUUID& sound, const TavUUID& ownerPlaylist, bool foreground,
                                   bool hasTransition);
// Prerolls the media of the handle in its slot on a worker: the step settles with the outcome.
void PrerollMediaResource(ActionContext& context, ResourceHandle media, double start);
// Puts the media of the handle on its layer beside the slide and audio already there, or keeps the
// same media playing when it may not start again.
void TriggerMediaResource(ActionContext& context, ResourceHandle media, const std::optional<zeTransition>& transition,
                          const std::vector<zeEffect>& effects, bool autoStart, bool forceRetrigger);
// Request 4: the host's effective transition of a layer; its reply is not used.
void RequestEffectiveTransition(ActionContext& context, int32_t layer);

}  // namespace triggering

}  // namespace tav
