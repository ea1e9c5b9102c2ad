#include "tavcore/triggering/SlideTriggerHelper.h"

#include <algorithm>

namespace tav::triggering {

void SlideTriggerHelper::SetSlide(ResourceHandle slide, const std::optional<zeTransition>& transition,
                                  bool triggerMainSlide) {
  slide_ = slide;
  actionTransition_ = transition;
  triggerMainSlide_ = triggerMainSlide;
}

int32_t SlideTriggerHelper::Trigger(ActionExecuteContext& context, const zeCOLOR* background, bool ignoreBackground,
                                    bool flag) {
  if (triggerMainSlide_) context.TriggerSlide(slide_, actionTransition_, background, ignoreBackground, 0, true);
  const int32_t main = context.GetSlideBuildCount(slide_);
  if (secondary_.empty()) return 0;
  int32_t largest = 0;
  for (const auto& slide : secondary_) {
    largest = std::max(largest, context.GetSlideBuildCount(slide.slide));
    const zeCOLOR own = context.GetSlideBackgroundColor(slide.slide);
    const zeCOLOR* chosen = background != nullptr && !slide.drawsBackground ? background : &own;
    context.TriggerSlide(slide.slide, slide.transition, chosen, ignoreBackground, main, flag);
  }
  return largest;
}

bool SlideTriggerHelper::TriggerBuildIndex(ActionExecuteContext& context, int32_t build, int32_t* reached) {
  bool all = true;
  for (const auto& slide : secondary_) {
    int32_t own = 0;
    all = context.TriggerBuildIndex(slide.slide, build, &own) && all;
    if (reached != nullptr) *reached = std::min(*reached, own);
  }
  return context.TriggerBuildIndex(slide_, build, reached) && all;
}

}  // namespace tav::triggering
