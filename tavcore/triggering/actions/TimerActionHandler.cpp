#include "tavcore/triggering/actions/TimerActionHandler.h"

#include "action.pb.h"
#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "tavcore/triggering/engine/TimerResource.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {

using triggering::resources::ResourceKind;
using triggering::resources::TimerResource;

std::shared_ptr<TimerResource> FindTimerResource(TriggerEngine& engine, const TavUUID& id, const std::string& name) {
  auto found = engine.FindResource(TimerResource::kLayer, id, &name);
  return found && found->Kind() == ResourceKind::Timer ? std::static_pointer_cast<TimerResource>(found) : nullptr;
}

ResourceHandle CreateTimerResource(ActionContext& context, const TavUUID& id, const std::string& name,
                                   bool* created) {
  if (auto existing = FindTimerResource(context.engine, id, name)) {
    *created = false;
    return HandleValue(existing->Handle());
  }
  // Another action of this operation (a timer action, a message's token) has made it already: a second
  // resource for the slot would cancel the first, and its step would wait for good.
  if (auto pending = context.engine.FindPendingResource(context.step, TimerResource::kLayer, id);
      pending && pending->Kind() == ResourceKind::Timer) {
    *created = false;
    return HandleValue(pending->Handle());
  }
  *created = true;
  auto resource = std::make_shared<TimerResource>(id, name, context.operation->context);
  context.engine.AddResource(context.step, resource);
  context.engine.AddPendingResource(resource);
  return HandleValue(resource->Handle());
}

void ExecuteTimerAction(ActionContext& context, ResourceHandle handle, const TavUUID& id, bool created,
                        const bh::data::Timer_Configuration& configuration, int32_t action, float increment,
                        const std::string& name) {
  TriggerEngine& engine = context.engine;
  std::shared_ptr<TimerResource> timer;
  if (created) {
    auto resolved = engine.ResolveHandle(handle);
    if (resolved && resolved->Kind() == ResourceKind::Timer) timer = std::static_pointer_cast<TimerResource>(resolved);
  } else {
    timer = FindTimerResource(engine, id, name);
  }
  if (!timer) return;
  const bool changed = action == kTimerStart && timer->ConfigurationChanged(configuration);
  if (created || changed || action == kTimerReset || action == kTimerResetAndStart)
    timer->ApplyConfiguration(configuration);
  timer->SetAction(action);
  switch (action) {
    case kTimerStart:
    case kTimerResetAndStart:
      timer->Start();
      break;
    case kTimerStop:
    case kTimerReset:
      timer->Stop();
      break;
    case kTimerStopAndReset:
      timer->Stop();
      timer->ApplyConfiguration(configuration);
      break;
    case kTimerIncrement:
      timer->IncrementTime(increment);
      break;
    default:
      break;
  }
  if (created) return engine.ActivateResource(timer);
  // The running timer changed: the host hears it again, as the operation's.
  ResourceUpdate update{kUpdateOwnerChanged, 0, reinterpret_cast<uint64_t>(&context.operation->context)};
  engine.Host().ResourceStateChanged(*timer->GetHostRecord(), UPDATED, &update);
  timer->OnActivated();
}

namespace {

bh::analytics::trigger::ActionTimer_Type TimerAnalyticsType(int32_t action) {
  using Type = bh::analytics::trigger::ActionTimer;
  switch (action) {
    case kTimerStop: return Type::STOP;
    case kTimerReset: return Type::RESET;
    case kTimerResetAndStart: return Type::START_SET_CONFIGURATION;
    case kTimerStopAndReset: return Type::STOP_SET_CONFIGURATION;
    case kTimerIncrement: return Type::INCREMENT;
    default: return Type::START;
  }
}

}  // namespace

bool TimerActionHandler::Create(ActionContext& context) {
  if (!context.action || context.action->type() != bh::data::Action::ACTION_TYPE_TIMER) return false;
  const auto& timer = context.action->timer();
  configuration_ = timer.timer_configuration();
  if (!uuid::FromMessage(timer.timer_identification().parameter_uuid(), &timerId_)) return false;
  timerName_ = timer.timer_identification().parameter_name();
  const int32_t action = timer.action_type();
  if (action >= kTimerStart && action <= kTimerIncrement) action_ = action;
  increment_ = static_cast<float>(timer.increment_amount());
  return true;
}

void TimerActionHandler::Preroll(ActionContext& context) {
  TriggerEngine& engine = context.engine;
  if (action_ == kTimerResetAndStart)
    if (auto running = FindTimerResource(engine, timerId_, timerName_)) engine.DeactivateResource(running);
  auto found = std::make_shared<std::optional<bh::data::Timer>>();
  engine.QueueStepJob(
      context.step,
      [found, id = timerId_, name = timerName_, configuration = configuration_, action = action_,
       increment = increment_] {
        *found = PerformTimerAction(id, name, &configuration, action, increment);
        return found->has_value();
      },
      [this, found, &engine, operation = context.operation, step = context.step] {
        configuration_ = (*found)->configuration();
        ActionContext own{engine, operation, step, step->action.get(), nullptr};
        timer_ = CreateTimerResource(own, timerId_, timerName_, &created_);
        if (operation->options.ignore_analytics() || !engine.Analytics()) return;
        bh::analytics::Event event;
        event.mutable_trigger_action_timer()->set_type(TimerAnalyticsType(action_));
        engine.Analytics()(event);
      });
}

void TimerActionHandler::Execute(ActionContext& context) {
  ExecuteTimerAction(context, timer_, timerId_, created_, configuration_, action_, increment_, timerName_);
}

}  // namespace tav
