#include "tavcore/triggering/SlideDestinationActionHandler.h"

#include "tavcore/triggering/TriggerEngine.h"

namespace tav {

void SlideDestinationActionHandler::Execute(ActionContext& context) {
  if (apply_) context.engine.SetSlidesOnStageOnly(stageOnly_);
}

}  // namespace tav
