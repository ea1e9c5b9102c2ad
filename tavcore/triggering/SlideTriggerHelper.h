#pragma once
// Triggers a slide together with the slides that go with it on other screens (alternate, CCLI
// and secondary copies), each with its own transition and background, and moves all of them to a
// build index together.
#include <optional>
#include <vector>

#include "tavCore.pb.h"
#include "tavcore/triggering/ExecuteContext.h"

namespace tav::triggering {

struct SecondarySlide {
  ResourceHandle slide = kNoResource;
  bool drawsBackground = false;
  std::optional<zeTransition> transition;
};

class SlideTriggerHelper {
 public:
  void SetDestination(int32_t destination) { destination_ = destination; }
  void SetSlideState(const std::optional<bh::data::TriggerTransferRenderState_SlideState>& state) { state_ = state; }
  void SetSlide(ResourceHandle slide, const std::optional<zeTransition>& transition, bool triggerMainSlide);
  void AddSecondarySlide(SecondarySlide slide) { secondary_.push_back(std::move(slide)); }

  // Returns the largest build count of the slides triggered.
  int32_t Trigger(ActionExecuteContext& context, const zeCOLOR* background, bool ignoreBackground, bool flag);
  // True only when every slide accepted the index; reached ends at the smallest index reported.
  bool TriggerBuildIndex(ActionExecuteContext& context, int32_t build, int32_t* reached);

  int32_t Destination() const { return destination_; }

 private:
  int32_t destination_ = 0;
  ResourceHandle slide_ = kNoResource;
  std::optional<zeTransition> actionTransition_;
  std::vector<SecondarySlide> secondary_;
  bool triggerMainSlide_ = true;
  std::optional<bh::data::TriggerTransferRenderState_SlideState> state_;
};

}  // namespace tav::triggering
