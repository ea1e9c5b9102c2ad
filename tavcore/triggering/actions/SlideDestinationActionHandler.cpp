#include "tavcore/triggering/actions/SlideDestinationActionHandler.h"

#include "action.pb.h"
#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {

bool SlideDestinationActionHandler::Create(ActionContext& context) {
  if (!context.action) return stageOnly_.has_value();
  using Target = bh::data::Action_StageLayoutType;
  const int32_t target = context.action->has_slide_destination() ? context.action->slide_destination().slide_target()
                                                                  : Target::SLIDE_TARGET_NO_CHANGE;
  switch (target) {
    case Target::SLIDE_TARGET_ALL:
      stageOnly_ = false;
      break;
    case Target::SLIDE_TARGET_STAGE_ONLY:
      stageOnly_ = true;
      break;
    case Target::SLIDE_TARGET_NO_CHANGE:
      break;
    default:
      ReportHandledException("Unknown slide target value");
      break;
  }
  return true;
}

void SlideDestinationActionHandler::Preroll(ActionContext& context) {
  if (context.operation->options.ignore_analytics() || !context.engine.Analytics()) return;
  using Change = bh::analytics::trigger::ActionSlideDestination;
  bh::analytics::Event event;
  event.mutable_trigger_action_slide_destination()->set_change_slide_destination(
      !stageOnly_ ? Change::NO_CHANGE : *stageOnly_ ? Change::STAGE_ONLY : Change::STAGE_AUDIENCE);
  context.engine.Analytics()(event);
}

void SlideDestinationActionHandler::Execute(ActionContext& context) {
  if (stageOnly_) context.engine.SetSlidesOnStageOnly(*stageOnly_);
}

}  // namespace tav
