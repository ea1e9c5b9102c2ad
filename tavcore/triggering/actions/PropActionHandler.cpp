#include "tavcore/triggering/actions/PropActionHandler.h"

#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "cue.pb.h"
#include "propDocument.pb.h"
#include "tavCore.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/triggering/engine/DocumentLookups.h"
#include "tavcore/triggering/engine/ExecuteContext.h"
#include "tavcore/triggering/engine/PropResource.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/actions/SlideTriggerHelper.h"
#include "tavcore/triggering/engine/TriggerAnalytics.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {

using triggering::resources::IsPropsUpdateEnabled;
using triggering::resources::PropResource;
using triggering::resources::ResourceKind;

namespace {

using PropAnalytics = bh::analytics::trigger::ActionProp;

std::shared_ptr<PropResource> ResolvePropHandle(TriggerEngine& engine, ResourceHandle handle) {
  if (handle == kNoResource) return nullptr;
  auto resource = engine.ResolveHandle(handle);
  return resource && resource->Kind() == ResourceKind::Prop ? std::static_pointer_cast<PropResource>(resource)
                                                            : nullptr;
}

std::shared_ptr<PropResource> PropOnAir(TriggerEngine& engine, const TavUUID& prop) {
  auto found = engine.FindResource(TavLayerIndexTimers, prop, nullptr);
  return found && found->Kind() == ResourceKind::Prop ? std::static_pointer_cast<PropResource>(found) : nullptr;
}

// The text layout of each element of the prop's slide, asked of the host under the slide's identity.
void PreparePropSlide(ActionContext& context, ResourceHandle slide, const TavUUID& slideId,
                      const bh::data::Slide& data) {
  std::shared_ptr<triggering::ClientChannel> channel = context.engine.MakeChannel(*context.operation);
  triggering::ElementRenderInfoMap map;
  for (const auto& element : data.elements()) {
    TavUUID elementId{};
    if (uuid::FromMessage(element.element().uuid(), &elementId))
      (void)channel->RequestTextRenderInfo(&slideId, &elementId, context.operation->Handle(), map);
  }
  ResourceFactory(context.engine, context.operation, context.step).UpdateSlide(slide, data, map);
}

std::optional<zeTransition> GlobalPropsTransition() {
  return TransitionFromMessage(DocumentStateStore::Instance().global_props_transition.Get());
}

void RecordPropEvent(ActionContext& context, const std::string& transition, int32_t type, int32_t autoClear) {
  if (context.operation->options.ignore_analytics() || !context.engine.Analytics()) return;
  bh::analytics::Event event;
  auto* prop = event.mutable_trigger_action_prop();
  prop->set_transition(transition);
  prop->set_type(static_cast<PropAnalytics::Type>(type));
  prop->set_auto_clear(static_cast<PropAnalytics::AutoClear>(autoClear));
  context.engine.Analytics()(event);
}

}  // namespace

ResourceHandle CreatePropResource(ActionContext& context, const TavUUID& slideAction, const TavUUID& prop,
                                  const TavUUID& collection, const bh::data::PropSlide& propSlide,
                                  std::optional<double> clearAfter, ResourceHandle* slideHandle) {
  TriggerEngine& engine = context.engine;
  const ResourceHandle slide =
      ResourceFactory(engine, context.operation, context.step)
          .CreateSlideForLayer(propSlide.base_slide(), TavLayerIndexProps, slideAction);
  if (slideHandle) *slideHandle = slide;
  if (slide == kNoResource) return kNoResource;
  auto resource = std::make_shared<PropResource>(slideAction, prop, collection, slide, clearAfter,
                                                 propSlide.auto_clear_enabled(), propSlide.auto_clear_duration(),
                                                 context.operation->context);
  engine.AddResource(context.step, resource);
  if (auto shown = engine.ResolveHandle(slide)) engine.AddPendingResource(shown);
  engine.AddPendingResource(resource);
  return HandleValue(resource->Handle());
}

void TriggerProp(ActionContext& context, ResourceHandle handle, const std::optional<zeTransition>& transition,
                 bool single) {
  TriggerEngine& engine = context.engine;
  auto prop = ResolvePropHandle(engine, handle);
  if (!prop) return;
  std::shared_ptr<PropResource> existing;
  std::vector<TavUUID> leaving;
  bool walking = true;
  engine.ForEachLayerSlot(TavLayerIndexTimers, [&](ResourceSlot& slot) {
    if (!walking || !slot.active || slot.active->Kind() != ResourceKind::Prop) return;
    auto other = std::static_pointer_cast<PropResource>(slot.active);
    if (other->Collection() != prop->Collection()) return;
    if (other->PropId() == prop->PropId()) {
      existing = other;
      walking = single;
    } else if (single) {
      leaving.push_back(other->SlideAction());
    }
  });
  for (const TavUUID& slideAction : leaving) engine.ClearSlot(TavLayerIndexProps, slideAction, false);
  const double now = engine.GetCurrentTime();
  if (existing) {
    existing->InheritTiming(*prop, now);
    // Left pending they would hold the operation open until shut-down.
    engine.ClearStepPendingResources(context.step);
    return;
  }
  prop->StartClock(now);
  ActionExecuteContext(context).TriggerSlide(prop->Slide(), transition, nullptr, false, 0, true);
  engine.ActivateResource(prop);
}

std::string PropTransitionName(TriggerEngine& engine, const TavUUID& prop) {
  if (auto shown = PropOnAir(engine, prop))
    if (auto slide = engine.ResolveSlideHandle(shown->Slide()); slide && slide->Transition())
      return slide->Transition()->name;
  return "default";
}

std::optional<bh::data::SendDataResponse> AnswerPropPause(TriggerEngine& engine,
                                                          const bh::data::PropPauseRequest& request,
                                                          int32_t messageId) {
  TavUUID key{};
  (void)uuid::FromMessage(request.prop_id(), &key);
  auto prop = PropOnAir(engine, key);
  if (!prop) return std::nullopt;
  const double now = engine.GetCurrentTime();
  switch (request.RequestType_case()) {
    case bh::data::PropPauseRequest::kPause: prop->Pause(now); return std::nullopt;
    case bh::data::PropPauseRequest::kResume: prop->Resume(now); return std::nullopt;
    case bh::data::PropPauseRequest::kStatus: break;
    default: return std::nullopt;
  }
  const auto status = prop->GetPauseStatus(now);
  const double total = prop->GetTotalTime();
  bh::data::SendDataResponse response;
  response.set_message_id(messageId);
  auto* answer = response.mutable_prop_pause();
  *answer->mutable_prop_id() = request.prop_id();
  auto* state = answer->mutable_status();
  state->set_paused(status.paused);
  state->set_time_remaining(status.secondsLeft);
  state->set_total_time(total);
  state->set_percentage_complete(total == 0 ? 0 : 1 - status.secondsLeft / total);
  return response;
}

// ---------------------------------------------------------------------------------------------
// Prop actions

bool PropActionHandler::Create(ActionContext& context) {
  if (!context.action || !context.action->has_prop()) return false;
  const bh::data::Action_PropType& action = context.action->prop();
  if (!uuid::FromMessage(action.identification().parameter_uuid(), &propId_)) return false;
  propName_ = action.identification().parameter_name();
  if (!IsPropsUpdateEnabled()) return true;
  clear_ = action.TriggerType_case() == bh::data::Action_PropType::kClear;
  if (auto collection = FindPropCollectionForAction(action)) {
    (void)uuid::FromMessage(collection->uuid(), &collectionId_);
    collectionName_ = collection->name();
    single_ = collection->single_prop_enabled();
  }
  if (clear_) return true;
  const auto& trigger = action.trigger();
  if (trigger.auto_clear_follows_prop_duration()) {
    clearAfter_ = 0;
    autoClearKind_ = PropAnalytics::UNKNOWN;
  } else if (trigger.auto_clear_enabled()) {
    clearAfter_ = trigger.auto_clear_duration();
    autoClearKind_ = PropAnalytics::ENABLED_OVERRIDE;
  } else {
    autoClearKind_ = PropAnalytics::DISABLED_OVERRIDE;
  }
  return true;
}

void PropActionHandler::Preroll(ActionContext& context) {
  std::shared_ptr<triggering::ClientChannel> channel = context.engine.MakeChannel(*context.operation);
  context.engine.QueueStepJob(
      context.step,
      [channel, prop = propId_, name = propName_] {
        bh::data::Cue reply;
        return channel->RequestPropCue(&prop, name, 0, &reply, nullptr);
      },
      [this, engine = &context.engine, operation = context.operation, step = context.step] {
        ActionContext own{*engine, operation, step, step->action.get(), nullptr};
        OnCue(own);
      });
}

void PropActionHandler::OnCue(ActionContext& context) {
  auto cue = FindPropCue(uuid::ToMessage(propId_));
  if (!cue) {
    LogWarning("PropActionHandler could not find the proto for the prop's cue: %s (%s)", propName_.c_str(),
               uuid::ToString(propId_).c_str());
    return;
  }
  if (cue->actions_size() > 0) {
    const bh::data::Action& first = cue->actions(0);
    if (!uuid::FromMessage(first.uuid(), &slideAction_)) return;
    if (clear_) {
      autoClearKind_ = PropAnalytics::CLEAR_ACTION;
      RecordPropEvent(context, PropTransitionName(context.engine, propId_), PropAnalytics::CLEAR, autoClearKind_);
      return;
    }
    const bh::data::PropSlide propSlide = first.slide().has_prop() ? first.slide().prop() : bh::data::PropSlide();
    prop_ = CreatePropResource(context, slideAction_, propId_, collectionId_, propSlide, clearAfter_, &slide_);
    if (autoClearKind_ == PropAnalytics::UNKNOWN)
      autoClearKind_ = propSlide.auto_clear_enabled() ? PropAnalytics::DEFAULT_ENABLED : PropAnalytics::DEFAULT_DISABLED;
    PreparePropSlide(context, slide_, slideAction_, propSlide.base_slide());
    if (propSlide.has_transition()) transition_ = TransitionFromMessage(propSlide.transition());
  }
  PrerollShown(context);
}

void PropActionHandler::PrerollShown(ActionContext& context) {
  if (!transition_) transition_ = GlobalPropsTransition();
  triggering::PrerollSlide(context, slide_, {});
  RecordPropEvent(context, transition_->name, PropAnalytics::TRIGGER, autoClearKind_);
}

void PropActionHandler::Execute(ActionContext& context) {
  if (clear_) return ActionExecuteContext(context).ClearLayerSlot(TavLayerIndexProps, slideAction_, false, true);
  TriggerProp(context, prop_, transition_, single_);
}

// ---------------------------------------------------------------------------------------------
// Prop slide actions

bool PropSlideActionHandler::Create(ActionContext& context) {
  if (!context.action || !uuid::FromMessage(context.action->uuid(), &slideId_)) return false;
  auto propId = FindPropCueIdOfAction(context.action->uuid());
  TavUUID prop{}, collection{};
  if (!propId || !uuid::FromMessage(*propId, &prop)) return false;
  if (IsPropsUpdateEnabled())
    if (auto found = FindPropCollectionOfProp(*propId)) {
      (void)uuid::FromMessage(found->uuid(), &collection);
      single_ = found->single_prop_enabled();
    }
  const bh::data::PropSlide propSlide =
      context.action->slide().has_prop() ? context.action->slide().prop() : bh::data::PropSlide();
  autoClear_ = propSlide.auto_clear_enabled();
  prop_ = CreatePropResource(context, slideId_, prop, collection, propSlide, 0.0, &slide_);
  PreparePropSlide(context, slide_, slideId_, propSlide.base_slide());
  if (propSlide.has_transition()) transition_ = TransitionFromMessage(propSlide.transition());
  if (!context.operation->options.ignore_analytics())
    triggering::RecordSlideAnalytics(context.engine.Analytics(), propSlide.base_slide(), 4);
  return true;
}

void PropSlideActionHandler::Preroll(ActionContext& context) {
  if (!transition_) transition_ = GlobalPropsTransition();
  triggering::PrerollSlide(context, slide_, {});
  RecordPropEvent(context, transition_->name, PropAnalytics::TRIGGER_FROM_PROP_BIN,
                  autoClear_ ? PropAnalytics::ENABLED : PropAnalytics::DISABLED);
}

void PropSlideActionHandler::Execute(ActionContext& context) { TriggerProp(context, prop_, transition_, single_); }

}  // namespace tav
