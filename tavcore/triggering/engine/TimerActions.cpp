#include "tavcore/triggering/engine/TimerActions.h"

#include <cmath>

#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/MessagesEqual.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/triggering/engine/DocumentLookups.h"

namespace tav {
namespace {

const bh::data::Timer* FindTimerIn(const bh::data::TimersDocument& document, const bh::data::UUID& id,
                                   const std::string& name) {
  for (const auto& timer : document.timers())
    if (uuid::Equals(timer.uuid(), id)) return &timer;
  for (const auto& timer : document.timers())
    if (timer.name() == name) return &timer;
  return nullptr;
}

bh::data::Timer* SelectTimerByIdentifier(bh::data::TimersDocument& document,
                                         const bh::data::NetworkIdentifier& identifier) {
  const auto* found = SelectByIndexOrName(*document.mutable_timers(), &identifier.identifiers(0),
                                          [](const bh::data::Timer& timer) { return timer.name(); });
  return const_cast<bh::data::Timer*>(found);
}

}  // namespace

bh::data::Action_TimerType_TimerAction ToTimerAction(int32_t action) {
  if (action >= kTimerStart && action <= kTimerIncrement) return static_cast<bh::data::Action_TimerType_TimerAction>(action);
  ReportHandledException("Unknown timer action");
  return bh::data::Action_TimerType::ACTION_RESET;
}

bool ApplyTimerActionToState(const TimerActionRecord& record, bh::data::TimerRuntimeState& state) {
  bool changed = false;
  const auto action = ToTimerAction(record.action);
  if (state.action_type().action_type() != action) {
    state.mutable_action_type()->set_action_type(action);
    changed = true;
  }
  if (record.configuration != nullptr) {
    if (!tav_data::MessagesEqual(state.action_type().timer_configuration(), *record.configuration)) {
      *state.mutable_action_type()->mutable_timer_configuration() = *record.configuration;
      changed = true;
    }
  } else if (state.has_action_type() && state.action_type().has_timer_configuration()) {
    state.mutable_action_type()->clear_timer_configuration();
    changed = true;
  }
  if (record.action == kTimerIncrement) {
    const double amount = static_cast<double>(record.increment);
    const double kept = state.action_type().increment_amount();
    if (std::isnan(amount) || std::isnan(kept) || kept != amount) {
      state.mutable_action_type()->set_increment_amount(amount);
      changed = true;
    }
  }
  return changed;
}

std::optional<bh::data::Timer> PerformTimerAction(const TavUUID& id, const std::string& name,
                                                  const bh::data::Timer_Configuration* configuration,
                                                  int32_t action, float increment) {
  const bh::data::UUID wanted = uuid::ToMessage(id);
  auto result = DocumentStateStore::Instance().timers_document.Read(
      [&](const bh::data::TimersDocument& document) -> std::optional<bh::data::Timer> {
        const bh::data::Timer* timer = FindTimerIn(document, wanted, name);
        if (timer == nullptr) return std::nullopt;
        bh::data::Timer copy = *timer;
        if ((action == kTimerResetAndStart || action == kTimerStopAndReset) && configuration != nullptr)
          *copy.mutable_configuration() = *configuration;
        return copy;
      });
  if (!result) return result;
  const TimerActionRecord record{configuration, increment, action};
  RuntimeStateStore::Instance().timer_runtime_states.Change([&](std::vector<bh::data::TimerRuntimeState>& states) {
    if (bh::data::TimerRuntimeState* state = FindTimerRuntimeState(states, wanted, name))
      return ApplyTimerActionToState(record, *state);
    auto& created = states.emplace_back();
    *created.mutable_timer_uuid() = wanted;
    created.set_timer_name(name);
    (void)ApplyTimerActionToState(record, created);
    return true;
  });
  return result;
}

bh::data::SendDataResponse MakeTimerStateResponse(const bh::data::Timer& timer, bool withRuntimeState) {
  bh::data::SendDataResponse response;
  auto* update = response.mutable_timer_state();
  *update->mutable_timer() = timer;
  if (withRuntimeState)
    RuntimeStateStore::Instance().timer_runtime_states.Read([&](const std::vector<bh::data::TimerRuntimeState>& states) {
      for (const auto* pass : {&timer.uuid(), static_cast<const bh::data::UUID*>(nullptr)})
        for (const auto& state : states)
          if (pass ? uuid::Equals(state.timer_uuid(), *pass) : state.timer_name() == timer.name()) {
            *update->mutable_state() = state;
            return;
          }
    });
  return response;
}

std::optional<bh::data::SendDataResponse> FindStoredTimer(const TavUUID& id, const std::string& name) {
  const bh::data::UUID wanted = uuid::ToMessage(id);
  return DocumentStateStore::Instance().timers_document.Read(
      [&](const bh::data::TimersDocument& document) -> std::optional<bh::data::SendDataResponse> {
        const bh::data::Timer* timer = FindTimerIn(document, wanted, name);
        if (timer == nullptr) return std::nullopt;
        return MakeTimerStateResponse(*timer, true);
      });
}

std::optional<bh::data::Timer> FindStoredTimerByIdentifier(const bh::data::NetworkIdentifier& identifier) {
  if (identifier.identifiers().empty()) return std::nullopt;
  return DocumentStateStore::Instance().timers_document.Read(
      [&](const bh::data::TimersDocument& document) -> std::optional<bh::data::Timer> {
        const auto* found = SelectByIndexOrName(document.timers(), &identifier.identifiers(0),
                                                [](const bh::data::Timer& timer) { return timer.name(); });
        if (found == nullptr) return std::nullopt;
        return *found;
      });
}

std::optional<bh::data::Timer> ConfigureStoredTimer(const bh::data::NetworkIdentifier& identifier,
                                                    const bh::data::Timer_Configuration& configuration) {
  if (identifier.identifiers().empty()) return std::nullopt;
  std::optional<bh::data::Timer> result;
  DocumentStateStore::Instance().timers_document.Change([&](bh::data::TimersDocument& document) {
    bh::data::Timer* timer = SelectTimerByIdentifier(document, identifier);
    if (timer == nullptr) return false;
    *timer->mutable_configuration() = configuration;
    result = *timer;
    return true;
  });
  return result;
}

}  // namespace tav
