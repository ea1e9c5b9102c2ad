#include <chrono>
#include <cmath>

#include "action.pb.h"
#include "tavApiV1.pb.h"
#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/datalinks/TimerText.h"
#include "tavcore/netapi/Conversions.h"
#include "tavcore/netapi/Handlers.h"
#include "tavcore/netapi/ResourceLookup.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/triggering/ITriggerController.h"
#include "timers.pb.h"

namespace ipc_v1::timer {

using TimerList = google::protobuf::RepeatedPtrField<bh::data::Timer>;

int64_t FindTimer(const std::string& text, const TimerList& timers) {
  bh::data::UUID uuid;
  uuid.set_string(text);
  const bh::data::Timer* found = tav::FindTimer(timers, uuid, text);
  if (found != nullptr) {
    for (int i = 0; i < timers.size(); ++i)
      if (&timers[i] == found) return i;
  }
  if (text.find('/') != std::string::npos) return tav::kNotFound;
  return tav::FindByPositionText(timers, text);
}

void MakeTimerAction(bh::data::Action& action, const bh::data::Timer& timer) {
  TavUUID uuid{};
  tav::uuid::WriteToMessage(*tav::uuid::Create(&uuid), action.mutable_uuid());
  action.set_isenabled(true);
  action.set_type(bh::data::Action::ACTION_TYPE_TIMER);
  auto& timerAction = *action.mutable_timer();
  timerAction.mutable_timer_identification()->set_parameter_name(timer.name());
  timerAction.mutable_timer_identification()->mutable_parameter_uuid()->set_string(timer.uuid().string());
  if (timer.has_configuration()) *timerAction.mutable_timer_configuration() = timer.configuration();
}

bool QueueTimerAction(const std::string& action, const std::string& options) {
  const auto controller = tav::InterfaceRegistry::Current().Get<tav::triggering::ITriggerController>();
  if (!controller) return false;
  const uint64_t handle = controller->AcquireTriggerHandle();
  return controller->TriggerPrerollAction(handle, reinterpret_cast<const uint8_t*>(action.data()),
                                          static_cast<int32_t>(action.size()),
                                          reinterpret_cast<const uint8_t*>(options.data()),
                                          static_cast<int32_t>(options.size()), 0) == 0;
}

namespace {

std::string OptionsAt(int64_t position) {
  bh::data::TriggerOptions options;
  options.mutable_network_identifier()->add_identifiers()->set_index(static_cast<int32_t>(position));
  return options.SerializeAsString();
}

bool ValidOperation(int operation) {
  if (operation >= 0 && operation <= 2) return true;
  tav::LogError("Unexpected timer operation requested %d", operation);
  return false;
}

bh::data::Timer_Format LongFormat(bh::data::Timer_Format_Style hour) {
  bh::data::Timer_Format format;
  format.set_hour(hour);
  format.set_minute(bh::data::Timer_Format::STYLE_LONG);
  format.set_second(bh::data::Timer_Format::STYLE_LONG);
  return format;
}

void FillCurrentTime(const bh::data::Timer& timer, int64_t position, bh::data::API_v1_TimerValue& out) {
  using Configuration = bh::data::Timer_Configuration;
  using TimerAction = bh::data::Action_TimerType;
  FillIdentifier(out.mutable_id(), timer.uuid().string(), position, timer.name());
  double seconds = 0;
  bh::data::API_v1_TimerState state = bh::data::complete;
  RuntimeStateStore::Instance().timer_runtime_states.Read([&](const std::vector<bh::data::TimerRuntimeState>& all) {
    const bh::data::TimerRuntimeState* runtime = nullptr;
    for (const auto& candidate : all)
      if (tav::uuid::Equals(candidate.timer_uuid(), timer.uuid())) {
        runtime = &candidate;
        break;
      }
    const auto type = timer.configuration().TimerType_case();
    if (runtime == nullptr) {
      seconds = type == Configuration::kElapsedTime ? timer.configuration().elapsed_time().end_time() : 0;
      return;
    }
    const bool lastAction = runtime->has_action_type();
    const int kind = runtime->action_type().action_type();
    seconds = runtime->current_time();
    if (type == Configuration::kCountdownToTime && lastAction && kind == TimerAction::ACTION_RESET)
      seconds = timer.configuration().countdown_to_time().time_of_day();
    if (type == Configuration::TIMERTYPE_NOT_SET) {
      tav::LogError("Unexpected timer type %d", 0);
      seconds = 0;
    }
    if (runtime->is_running())
      state = runtime->has_overrun() ? bh::data::overrunning : bh::data::running;
    else if (runtime->has_overrun())
      state = bh::data::overran;
    else if (!lastAction || kind == TimerAction::ACTION_START || kind == TimerAction::ACTION_RESET_AND_START)
      state = bh::data::complete;
    else
      state = bh::data::stopped;
  });
  out.set_time(tav::FormatTimerValue(static_cast<int64_t>(std::trunc(seconds * 1000)),
                                     LongFormat(bh::data::Timer_Format::STYLE_LONG)));
  out.set_state(state);
}

}  // namespace

bool ApplyOperation(const bh::data::Timer& timer, int64_t position, int operation) {
  bh::data::Action action;
  MakeTimerAction(action, timer);
  action.mutable_timer()->set_action_type(static_cast<bh::data::Action_TimerType_TimerAction>(operation));
  return QueueTimerAction(action.SerializeAsString(), OptionsAt(position));
}

bool HandleRequest(const bh::data::API_v1_Timer_Request& request, bh::data::NetworkAPI_v1_Action& response) {
  using Request = bh::data::API_v1_Timer_Request;
  using Error = bh::data::API_v1_Error_Response;
  auto& timers = DocumentStateStore::Instance().timers_document;
  const auto withTimers = [&](const auto& body) {
    timers.Read([&](const bh::data::TimersDocument& document) { body(document.timers()); });
  };
  switch (request.Request_case()) {
    case Request::kTimers:
      withTimers([&](const TimerList& list) {
        auto& out = *response.mutable_timer_response()->mutable_timers();
        for (int i = 0; i < list.size(); ++i) ToApiTimer(*out.add_timers(), list[i], i);
      });
      SetUpdateIdentifier(response, "/v1/timers");
      return true;
    case Request::kCurrentTimes:
      withTimers([&](const TimerList& list) {
        auto& out = *response.mutable_timer_response()->mutable_current_times();
        for (int i = 0; i < list.size(); ++i) FillCurrentTime(list[i], i, *out.add_timers());
      });
      SetUpdateIdentifier(response, "/v1/timers/current");
      return true;
    case Request::kAllTimersOperation: {
      const int operation = request.all_timers_operation().operation();
      if (!ValidOperation(operation)) {
        SetError(response, Error::BAD_REQUEST);
        return true;
      }
      // Without a controller nothing can be queued: said, rather than reported as done.
      if (!tav::InterfaceRegistry::Current().Get<tav::triggering::ITriggerController>()) {
        SetError(response, Error::INTERNAL_ERROR);
        return true;
      }
      withTimers([&](const TimerList& list) {
        for (int i = 0; i < list.size(); ++i) (void)ApplyOperation(list[i], i, operation);
      });
      response.mutable_timer_response()->mutable_all_timers_operation();
      return true;
    }
    case Request::kGetTimer:
      withTimers([&](const TimerList& list) {
        const int64_t found = FindTimer(request.get_timer().id(), list);
        if (found == tav::kNotFound)
          SetError(response, Error::NOT_FOUND);
        else
          ToApiTimer(*response.mutable_timer_response()->mutable_get_timer()->mutable_timer(),
                     list[static_cast<int>(found)], found);
      });
      return true;
    case Request::kTimerOperation: {
      const int operation = request.timer_operation().operation();
      if (!ValidOperation(operation)) {
        SetError(response, Error::BAD_REQUEST);
        return true;
      }
      withTimers([&](const TimerList& list) {
        const int64_t found = FindTimer(request.timer_operation().id(), list);
        if (found == tav::kNotFound)
          SetError(response, Error::NOT_FOUND);
        else if (!ApplyOperation(list[static_cast<int>(found)], found, operation))
          SetError(response, Error::INTERNAL_ERROR);
        else
          response.mutable_timer_response()->mutable_timer_operation();
      });
      return true;
    }
    case Request::kTimerIncrement:
      withTimers([&](const TimerList& list) {
        const int64_t found = FindTimer(request.timer_increment().id(), list);
        if (found == tav::kNotFound) {
          SetError(response, Error::NOT_FOUND);
          return;
        }
        bh::data::Action action;
        MakeTimerAction(action, list[static_cast<int>(found)]);
        action.mutable_timer()->set_action_type(bh::data::Action_TimerType::ACTION_INCREMENT);
        action.mutable_timer()->set_increment_amount(request.timer_increment().amount());
        if (QueueTimerAction(action.SerializeAsString(), OptionsAt(found)))
          response.mutable_timer_response()->mutable_timer_increment();
        else
          SetError(response, Error::INTERNAL_ERROR);
      });
      return true;
    case Request::kSystemTime: {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      response.mutable_timer_response()->mutable_system_time()->set_time(
          static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count()));
      SetUpdateIdentifier(response, "/v1/timer/system_time");
      return true;
    }
    case Request::kVideoCountdown: {
      SetUpdateIdentifier(response, "/v1/timer/video_countdown");
      const auto media = RuntimeStateStore::Instance().presentation_media.Get();
      const int64_t ms = media ? static_cast<int64_t>(std::trunc(static_cast<double>(media->time_remaining()) * 1000)) : 0;
      response.mutable_timer_response()->mutable_video_countdown()->set_time(
          tav::FormatTimerValue(ms, LongFormat(bh::data::Timer_Format::STYLE_SHORT)));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace ipc_v1::timer
