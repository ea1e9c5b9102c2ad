#include "tavcore/triggering/actions/MessageActionHandler.h"

#include <limits>

#include "analyticsEvent.pb.h"
#include "analyticsTrigger.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/triggering/engine/DocumentLookups.h"
#include "tavcore/triggering/engine/ExecuteContext.h"
#include "tavcore/triggering/engine/MessageResource.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/actions/SlideTriggerHelper.h"
#include "tavcore/triggering/actions/TimerActionHandler.h"
#include "tavcore/triggering/engine/TimerActions.h"
#include "tavcore/triggering/engine/TimerResource.h"
#include "tavcore/triggering/engine/TriggerAnalytics.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {

using triggering::resources::MessageResource;
using triggering::resources::ResourceKind;
using triggering::resources::SlideResource;

namespace {

constexpr int32_t kMessagesAnalyticsLayer = 5;

std::shared_ptr<MessageResource> ResolveMessage(TriggerEngine& engine, ResourceHandle handle) {
  if (handle == kNoResource) return nullptr;
  auto resource = engine.ResolveHandle(handle);
  return resource && resource->Kind() == ResourceKind::Message ? std::static_pointer_cast<MessageResource>(resource)
                                                               : nullptr;
}

// Resets and starts the stored timer of one timer token; once done, the message follows its resource.
void QueueTokenTimer(ActionContext& context, const std::shared_ptr<MessageResource>& message, const TavUUID& timer,
                     const std::string& name, const bh::data::Timer_Configuration& configuration) {
  auto found = std::make_shared<std::optional<bh::data::Timer>>();
  TriggerEngine& engine = context.engine;
  engine.QueueStepJob(
      context.step,
      [found, timer, name, configuration] {
        *found = PerformTimerAction(timer, name, &configuration, kTimerResetAndStart, 0);
        return found->has_value();
      },
      [&engine, operation = context.operation, step = context.step, message, timer, name, configuration] {
        ActionContext own{engine, operation, step, step->action.get(), nullptr};
        MessageResource::TimerEntry entry;
        entry.timer = CreateTimerResource(own, timer, name, &entry.created);
        entry.id = timer;
        entry.name = name;
        entry.configuration = configuration;
        message->Timers().push_back(std::move(entry));
      });
}

// Where the slide resource keeps the element's record; -1 when it has none.
int32_t ElementRecordIndex(TriggerEngine& engine, ResourceHandle slide, const TavUUID& element) {
  auto resource = engine.ResolveSlideHandle(slide);
  if (!resource) return -1;
  for (size_t i = 0; i < resource->ElementCount(); ++i) {
    const auto& record = resource->ElementRecord(i);
    if (record->element && record->element->GetUUID() && *record->element->GetUUID() == element)
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t PrecisionOf(const bh::data::Timer_Format& format) {
  if (format.millisecond() != bh::data::Timer_Format::STYE_NONE) return 4;
  if (format.second() != bh::data::Timer_Format::STYE_NONE) return 3;
  if (format.minute() != bh::data::Timer_Format::STYE_NONE) return 2;
  if (format.hour() != bh::data::Timer_Format::STYE_NONE) return 1;
  return 0;
}

}  // namespace

ResourceHandle CreateMessageResource(ActionContext& context, const bh::data::Slide& slide, const TavUUID& message,
                                     const bh::data::Message& data, ResourceHandle* slideHandle) {
  if (slideHandle == nullptr) return kNoResource;
  TriggerEngine& engine = context.engine;
  ResourceFactory factory(engine, context.operation, context.step);
  *slideHandle = factory.CreateSlideForLayer(slide, TavLayerIndexMessages, message);
  if (*slideHandle == kNoResource) return kNoResource;
  auto resource = std::make_shared<MessageResource>(message, *slideHandle, data, context.operation->context);
  engine.AddResource(context.step, resource);
  if (auto shown = engine.ResolveHandle(*slideHandle)) engine.AddPendingResource(shown);
  engine.AddPendingResource(resource);
  bool clock = false, timer = false;
  for (const auto& token : data.tokens()) {
    if (token.has_clock()) clock = true;
    if (!token.has_timer()) continue;
    TavUUID timerId{}, tokenId{};
    if (!uuid::FromMessage(token.timer().timer_uuid(), &timerId) || !uuid::FromMessage(token.uuid(), &tokenId))
      continue;
    timer = true;
    for (const auto& value : data.token_values()) {
      TavUUID valueId{};
      if (value.has_timer() && uuid::FromMessage(value.token_id(), &valueId) && valueId == tokenId)
        QueueTokenTimer(context, resource, timerId, token.timer().name(), value.timer().configuration());
    }
  }
  resource->SetTokenFlags(clock, timer);
  switch (data.clear_type()) {
    case bh::data::Message::CLEAR_TYPE_MANUAL:
      break;
    case bh::data::Message::CLEAR_TYPE_AFTER_TIME:
      resource->SetClear(1, data.time_to_remove());
      break;
    case bh::data::Message::CLEAR_TYPE_AFTER_TIMERS:
      resource->SetClear(2, 0);
      break;
    default:
      if (data.clear_type() == std::numeric_limits<int32_t>::min() ||
          data.clear_type() == std::numeric_limits<int32_t>::max())
        ReportHandledException("unexpected case!");
      break;
  }
  return HandleValue(resource->Handle());
}

void PrepareMessageTokenUpdates(ActionContext& context, ResourceHandle message, int32_t element,
                                const bh::data::Message& data) {
  auto resource = ResolveMessage(context.engine, message);
  if (!resource || (!resource->HasClockToken() && !resource->HasTimerToken())) return;
  auto slide = context.engine.ResolveSlideHandle(resource->Slide());
  if (!slide || slide->IsElementTimerLinked(element)) return;
  int32_t best = 0;
  const bh::data::Message_Token* chosen = nullptr;
  for (const auto& value : data.token_values()) {
    if (!value.has_timer()) continue;
    const int32_t precision = PrecisionOf(value.timer().format());
    if (precision <= best) continue;
    for (const auto& token : data.tokens())
      if (uuid::Equals(token.uuid(), value.token_id())) chosen = &token;
    best = precision;
  }
  using Rate = SlideResource::TimerUpdateRate;
  if (resource->HasClockToken() && best < 3)
    slide->LinkElementToClock(element);
  else if (chosen)
    slide->LinkElementToTimerToken(element, *chosen, static_cast<Rate>(std::max(best, 1)));
}

void TriggerMessage(ActionContext& context, ResourceHandle message, const std::optional<zeTransition>& transition) {
  TriggerEngine& engine = context.engine;
  auto resource = ResolveMessage(engine, message);
  if (!resource) return;
  resource->MakeClearTimeAbsolute(engine.GetCurrentTime());
  engine.ClearSlot(TavLayerIndexMessages, resource->MessageId(), false);
  ActionExecuteContext execute(context);
  execute.TriggerSlide(resource->Slide(), transition, nullptr, false, 0, true);
  for (const auto& entry : resource->Timers())
    ExecuteTimerAction(context, entry.timer, entry.id, entry.created, entry.configuration, kTimerResetAndStart, 0,
                       entry.name);
  engine.ActivateResource(resource);
}

bool MessageActionHandler::Create(ActionContext& context) {
  if (context.action && context.action->has_message()) action_ = context.action->message();
  return uuid::FromMessage(action_.message_identificaton().parameter_uuid(), &messageId_);
}

void MessageActionHandler::Preroll(ActionContext& context) {
  transition_ = TransitionFromMessage(DocumentStateStore::Instance().global_messages_transition.Get());
  struct Reply {
    bh::data::Slide slide;
    bh::data::Message message;
  };
  auto reply = std::make_shared<Reply>();
  std::shared_ptr<triggering::ClientChannel> channel = context.engine.MakeChannel(*context.operation);
  context.engine.QueueStepJob(
      context.step, [reply, channel, action = action_] {
        return channel->RequestMessage(action, &reply->slide, &reply->message);
      },
      [this, reply, engine = &context.engine, operation = context.operation, step = context.step] {
        ActionContext own{*engine, operation, step, step->action.get(), nullptr};
        OnReply(own, reply->slide);
      });
}

void MessageActionHandler::OnReply(ActionContext& context, const bh::data::Slide& reply) {
  TriggerEngine& engine = context.engine;
  bh::data::Slide slide = reply;
  auto message = FindMessageForAction(action_);
  if (!message) return LogWarning("MessageActionHandler could not find the proto for the message");
  const bool recorded = !context.operation->options.ignore_analytics();
  if (recorded) triggering::RecordSlideAnalytics(engine.Analytics(), slide, kMessagesAnalyticsLayer);

  // The text element is chosen before the slide is made, so that its element record takes the
  // message's data link with the rest.
  std::shared_ptr<triggering::ClientChannel> channel = engine.MakeChannel(*context.operation);
  triggering::ElementRenderInfoMap map;
  int32_t textElement = -1;
  TavUUID slideId{};
  (void)uuid::FromMessage(slide.uuid(), &slideId);
  for (int32_t i = 0; i < slide.elements_size(); ++i) {
    TavUUID element{};
    if (!uuid::FromMessage(slide.elements(i).element().uuid(), &element)) continue;
    bool hasText = false;
    (void)channel->ElementHasText(&element, "", &hasText);
    (void)channel->RequestTextRenderInfo(&slideId, &element, context.operation->Handle(), map);
    const bool textInfo = (slide.elements(i).info() & bh::data::Slide_Element::INFO_IS_TEXT_ELEMENT) != 0;
    if (textElement < 0 && (textInfo || hasText)) textElement = i;
  }
  if (textElement >= 0)
    *slide.mutable_elements(textElement)->add_data_links()->mutable_message_text() = *message;
  message_ = CreateMessageResource(context, slide, messageId_, *message, &slide_);
  ResourceFactory(engine, context.operation, context.step).UpdateSlide(slide_, slide, map);
  TavUUID chosen{};
  if (textElement >= 0) (void)uuid::FromMessage(slide.elements(textElement).element().uuid(), &chosen);
  PrepareMessageTokenUpdates(context, message_, textElement < 0 ? -1 : ElementRecordIndex(engine, slide_, chosen),
                             *message);
  triggering::PrerollSlide(context, slide_, {});

  if (!recorded || !engine.Analytics()) return;
  bh::analytics::Event event;
  auto* counts = event.mutable_trigger_action_message();
  for (const auto& value : action_.content()) {
    switch (value.TokenValueType_case()) {
      case bh::data::Message_TokenValue::kText: counts->set_text_token_count(counts->text_token_count() + 1); break;
      case bh::data::Message_TokenValue::kTimer: counts->set_timer_token_count(counts->timer_token_count() + 1); break;
      case bh::data::Message_TokenValue::kClock: counts->set_clock_token_count(counts->clock_token_count() + 1); break;
      default:
        ReportHandledException("invalid enum");
        return;
    }
  }
  counts->set_token_count(counts->text_token_count() + counts->timer_token_count() + counts->clock_token_count());
  int32_t showing = 0;
  engine.ForEachLayerSlot(TavLayerIndexMessages, [&](ResourceSlot& slot) {
    if (slot.active && slot.active->Kind() == ResourceKind::Slide) ++showing;
  });
  counts->set_showing_count(showing + 1);
  engine.Analytics()(event);
}

void MessageActionHandler::Execute(ActionContext& context) { TriggerMessage(context, message_, transition_); }

}  // namespace tav
