#pragma once
// Puts a presentation slide on the presentation or announcement slide layer: makes the slide
// resource, works out where the slide stands in its cue order, prerolls it with its transition
// and triggers it with the slides that go with it.
#include <optional>

#include "tavcore/triggering/engine/ActionHandler.h"
#include "tavcore/triggering/engine/ResourceFactory.h"
#include "tavcore/triggering/actions/SlideTriggerHelper.h"

namespace bh::data {
class TriggerCue;
class TriggerTransferRenderState_SlideState;
class UUID;
}  // namespace bh::data

namespace tav {

class SlideActionHandler final : public ActionHandler, public BuildStepHandler {
 public:
  int32_t GetExecutionOrder() const override { return 4; }
  bool Create(ActionContext& context) override;
  void Resolve(ActionContext& context) override;
  void Preroll(ActionContext& context) override;
  void Execute(ActionContext& context) override;

  bool TriggerBuildIndex(int32_t build, int32_t* reached, ActionExecuteContext& context) override;

  ResourceHandle Slide() const { return slide_; }
  int32_t Destination() const { return destination_; }
  const std::optional<bh::data::TriggerTransferRenderState_SlideState>& SlideState() const { return slideState_; }

 private:
  void BuildSlideState(std::optional<bh::data::TriggerTransferRenderState_SlideState>& state) const;

  ResourceHandle slide_ = kNoResource;
  std::optional<zeTransition> transition_;
  bool ignoreBackground_ = false;
  ResourceHandle remoteStage_ = kNoResource;
  bool hasChordChart_ = false;
  bool resetChordChart_ = false;
  int32_t destination_ = 0;
  std::optional<zeCOLOR> background_;
  bh::data::UUID currentCue_;
  bh::data::UUID nextCue_;
  double autoAdvanceTime_ = 0;
  bool autoAdvanceActive_ = false;
  int32_t currentCueIndex_ = 0;
  int32_t currentPlaylistIndex_ = 0;
  bool isCurrentPosition_ = false;
  int32_t triggerSource_ = 0;
  std::shared_ptr<const bh::data::TriggerCue> triggerCue_;
  triggering::SlideTriggerHelper helper_;
  std::optional<bh::data::TriggerTransferRenderState_SlideState> slideState_;
};

}  // namespace tav
