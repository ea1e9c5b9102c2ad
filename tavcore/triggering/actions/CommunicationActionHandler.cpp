#include "tavcore/triggering/actions/CommunicationActionHandler.h"

#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {

bool CommunicationActionHandler::Create(ActionContext& context) {
  if (!context.action) return false;
  if (context.action->has_communication()) command_ = context.action->communication();
  return true;
}

void CommunicationActionHandler::Preroll(ActionContext& context) {
  if (context.operation->options.ignore_analytics() || !context.engine.Analytics()) return;
  bh::analytics::Event event;
  event.mutable_trigger_action_communications();
  context.engine.Analytics()(event);
}

void CommunicationActionHandler::Execute(ActionContext& context) { context.engine.Host().CommunicationAction(command_); }

}  // namespace tav
