#include "tavcore/runtime/DocumentStateStore.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "platform/clock/Clock.h"
#include "tavCore.pb.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/MessagesEqual.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/triggering/engine/TimerActions.h"
#include "tavcore/triggering/engine/TimerResource.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav::triggering::resources {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

bool DiffersOrNan(double a, double b) { return std::isnan(a) || std::isnan(b) || a != b; }

}  // namespace

double LocalSecondsOfDay() {
  const int64_t ticks = tavplatform::clock::WallTicks();
  const time_t seconds = static_cast<time_t>(ticks / 10'000'000);
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return static_cast<double>(seconds % 86400);
  const int64_t millis = (int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 +
                         ticks % 10'000'000 / 10'000;
  return static_cast<double>(millis) / 1000.0;
}

TimerResource::TimerResource(const TavUUID& timer, std::string name, const ClientContext& owner)
    : TriggerableResource(ResourceKind::Timer, ResourceHostRecord{timer, kHostType, kLayer, timer, owner}),
      name_(std::move(name)) {}

bool TimerResource::ConfigurationChanged(const bh::data::Timer_Configuration& configuration) const {
  if (hasStarted_) return false;
  switch (configuration.TimerType_case()) {
    case bh::data::Timer_Configuration::kElapsedTime:
      return DiffersOrNan(startValue_, configuration.elapsed_time().start_time()) ||
             DiffersOrNan(endValue_, configuration.elapsed_time().end_time());
    case bh::data::Timer_Configuration::kCountdownToTime:
      return true;
    case bh::data::Timer_Configuration::kCountdown:
      return DiffersOrNan(total_, configuration.countdown().duration());
    default:
      return allowsOverrun_ != configuration.allows_overrun();
  }
}

void TimerResource::ApplyConfiguration(const bh::data::Timer_Configuration& configuration) {
  ApplyConfigurationAt(configuration, LocalSecondsOfDay());
}

void TimerResource::ApplyConfigurationAt(const bh::data::Timer_Configuration& configuration, double secondsOfDay) {
  startStamp_ = -1.0;
  total_ = 0;
  running_ = false;
  elapsedNow_ = 0;
  banked_ = 0;
  allowsOverrun_ = configuration.allows_overrun();
  type_ = kCountdown;
  hasStarted_ = false;
  // A timer that ran out and is set up again runs again.
  ended_ = false;
  switch (configuration.TimerType_case()) {
    case bh::data::Timer_Configuration::kElapsedTime: {
      const auto& elapsed = configuration.elapsed_time();
      type_ = kElapsed;
      countingUp_ = !elapsed.has_end_time() || elapsed.end_time() > elapsed.start_time();
      startValue_ = elapsed.start_time();
      endValue_ = elapsed.has_end_time() ? elapsed.end_time() : kInfinity;
      total_ = elapsed.has_end_time() ? std::abs(elapsed.end_time() - elapsed.start_time()) : kInfinity;
      break;
    }
    case bh::data::Timer_Configuration::kCountdownToTime: {
      const auto& toTime = configuration.countdown_to_time();
      type_ = kCountdownToTime;
      double target = toTime.time_of_day();
      if (toTime.period() == bh::data::Timer_Configuration_TimerTypeCountdownToTime::TIME_PERIOD_PM) target += 43200;
      total_ = secondsOfDay < target ? target - secondsOfDay : 86400 + target - secondsOfDay;
      break;
    }
    case bh::data::Timer_Configuration::kCountdown:
      total_ = configuration.countdown().duration();
      break;
    default:
      break;
  }
  Publish([&](bh::data::TimerRuntimeState& state) {
    const bool flagsChanged = state.is_running() != running_ || state.has_overrun() != hasOverrun_;
    state.set_current_time(GetCurrentValue(0));
    state.set_is_running(running_);
    state.set_has_overrun(hasOverrun_);
    bool replaced = false;
    if (!tav_data::MessagesEqual(state.action_type().timer_configuration(), configuration)) {
      *state.mutable_action_type()->mutable_timer_configuration() = configuration;
      replaced = true;
    }
    return flagsChanged || replaced;
  });
}

void TimerResource::SetAction(int32_t action) {
  action_ = action;
  const auto schemaAction = ToTimerAction(action);
  Publish([&](bh::data::TimerRuntimeState& state) {
    state.set_current_time(GetCurrentValue(0));
    if (state.action_type().action_type() == schemaAction) return false;
    state.mutable_action_type()->set_action_type(schemaAction);
    return true;
  });
}

void TimerResource::Start() {
  running_ = true;
  hasStarted_ = true;
  Publish([&](bh::data::TimerRuntimeState& state) {
    const bool changed = !state.is_running();
    state.set_current_time(GetCurrentValue(0));
    state.set_is_running(true);
    state.set_has_started(true);
    return changed;
  });
}

void TimerResource::Stop() {
  if ((action_ == kTimerStop || action_ == kTimerStopAndReset) && running_) banked_ = elapsedNow_;
  startStamp_ = -1.0;
  elapsedNow_ = 0;
  running_ = false;
  if (action_ == kTimerReset || action_ == kTimerStopAndReset) actionAtLastUpdate_ = 6;
  Publish([&](bh::data::TimerRuntimeState& state) {
    const bool changed = state.is_running();
    state.set_current_time(GetCurrentValue(0));
    state.set_is_running(false);
    return changed;
  });
}

void TimerResource::IncrementTime(float amount) {
  banked_ -= amount;
  Publish([&](bh::data::TimerRuntimeState& state) {
    const double wide = static_cast<double>(amount);
    const bool changed = DiffersOrNan(state.action_type().increment_amount(), wide);
    state.set_current_time(GetCurrentValue(0));
    state.mutable_action_type()->set_increment_amount(wide);
    return changed;
  });
}

double TimerResource::ElapsedSoFar(double now) const {
  if (!running_) return banked_;
  // Started but not yet counted by an update: the time banked so far.
  if (startStamp_ < 0) return banked_;
  return now != 0 ? now - startStamp_ + banked_ : elapsedNow_;
}

double TimerResource::GetCurrentValue(double now) const {
  const double elapsed = ElapsedSoFar(now);
  switch (type_) {
    case kCountdown:
    case kCountdownToTime: {
      const double left = total_ - elapsed;
      return !allowsOverrun_ && left < 0 ? 0 : left;
    }
    case kElapsed:
      if (countingUp_) return startValue_ + elapsed;
      return ended_ ? endValue_ : startValue_ - elapsed;
  }
  return 0;
}

bool TimerResource::Update(ITriggerEngine& engine, const std::weak_ptr<rendering::IRenderer>&) {
  needsRedraw_ = action_ != actionAtLastUpdate_ || banked_ != bankedAtLastUpdate_;
  actionAtLastUpdate_ = action_;
  bankedAtLastUpdate_ = banked_;
  if (running_ && !ended_) {
    const double now = engine.GetCurrentTime();
    if (now < 0) return false;
    if (startStamp_ < 0) startStamp_ = now;
    elapsedNow_ = now - startStamp_ + banked_;
    const bool overrun = elapsedNow_ > total_;
    if (overrun && !allowsOverrun_) ended_ = true;
    hasOverrun_ = overrun;
    Publish([&](bh::data::TimerRuntimeState& state) {
      const bool changed = state.has_overrun() != overrun;
      state.set_current_time(GetCurrentValue(0));
      state.set_has_overrun(overrun);
      return changed;
    });
  } else if (running_) {
    // Readers go on seeing the end, not the time before the run.
    banked_ = elapsedNow_;
    running_ = false;
    Publish([&](bh::data::TimerRuntimeState& state) {
      const bool changed = state.is_running();
      state.set_current_time(type_ == kElapsed ? endValue_ : 0);
      state.set_is_running(false);
      state.set_has_started(hasStarted_);
      return changed;
    });
    // Last: leaving the air takes the runtime state with it, which a later publication would bring back.
    engine.DeactivateResource(shared_from_this());
  }
  return false;
}

void TimerResource::Publish(const std::function<bool(bh::data::TimerRuntimeState&)>& edit) {
  if (idText_.empty()) idText_ = uuid::ToMessage(GetHostRecord()->resource).string();
  RuntimeStateStore::Instance().timer_runtime_states.Change([&](std::vector<bh::data::TimerRuntimeState>& states) {
    // Every period: where the record was last time, else the same text, before the full find.
    bh::data::TimerRuntimeState* state = nullptr;
    if (stateIndex_ < states.size() && states[stateIndex_].timer_uuid().string() == idText_)
      state = &states[stateIndex_];
    for (size_t i = 0; state == nullptr && i < states.size(); ++i)
      if (states[i].timer_uuid().string() == idText_) state = &states[i];
    bh::data::UUID id;
    id.set_string(idText_);
    if (state == nullptr) state = FindTimerRuntimeState(states, id, name_);
    const bool created = state == nullptr;
    if (created) {
      state = &states.emplace_back();
      *state->mutable_timer_uuid() = id;
      state->set_timer_name(name_);
    }
    stateIndex_ = static_cast<size_t>(state - states.data());
    return edit(*state) || created;
  });
}

void TimerResource::Notify(int32_t state) const {
  auto found = FindStoredTimer(GetHostRecord()->resource, name_);
  if (!found) return;
  auto* update = found->mutable_timer_state();
  update->clear_state();
  if (state < PREROLLING || state > RELEASED) {
    ReportHandledException("Unknown resource state");
    state = DEACTIVATED;
  }
  update->mutable_state()->set_state(static_cast<bh::data::TimerRuntimeState_ResourceState>(state));
  SendDataResponseToHost(*found);
}

void TimerResource::OnActivated() { Notify(ACTIVATED); }

void TimerResource::OnDeactivated() {
  Notify(DEACTIVATED);
  RuntimeStateStore::Instance().RemoveTimerRuntimeState(uuid::ToMessage(GetHostRecord()->resource), name_);
}

}  // namespace tav::triggering::resources
