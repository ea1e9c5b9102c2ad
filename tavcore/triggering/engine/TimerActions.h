#pragma once
// Timer actions on the stored timers and their runtime states, from any thread: the timer action's
// preroll work, the network trigger controller and the network API all come here. Each lookup
// copies under the shared lock; the document lock is never held while the runtime states are.
#include <cstdint>
#include <optional>
#include <string>

#include "tavcore/runtime/Uuid.h"

namespace bh::data {
enum Action_TimerType_TimerAction : int;
class NetworkIdentifier;
class SendDataResponse;
class Timer;
class TimerRuntimeState;
class Timer_Configuration;
}  // namespace bh::data

namespace tav {

// Numbered like the schema's TimerAction.
enum TavTimerActionType : int32_t {
  kTimerStart = 0,
  kTimerStop = 1,
  kTimerReset = 2,
  kTimerResetAndStart = 3,
  kTimerStopAndReset = 4,
  kTimerIncrement = 5,
};

struct TimerActionRecord {
  const bh::data::Timer_Configuration* configuration = nullptr;
  float increment = 0;
  int32_t action = kTimerStart;
};

// Values 0 to 5 unchanged; anything else is reported and becomes a reset.
bh::data::Action_TimerType_TimerAction ToTimerAction(int32_t action);
// True when the state changed.
bool ApplyTimerActionToState(const TimerActionRecord& record, bh::data::TimerRuntimeState& state);
// Records the action in the stored timer's runtime state (made on first use) and returns a copy of
// the stored timer; a reset with a configuration gives the copy that configuration. Empty when no
// timer has that UUID or name: then nothing changes.
std::optional<bh::data::Timer> PerformTimerAction(const TavUUID& id, const std::string& name,
                                                  const bh::data::Timer_Configuration* configuration,
                                                  int32_t action, float increment);
std::optional<bh::data::SendDataResponse> FindStoredTimer(const TavUUID& id, const std::string& name);
bh::data::SendDataResponse MakeTimerStateResponse(const bh::data::Timer& timer, bool withRuntimeState);
std::optional<bh::data::Timer> FindStoredTimerByIdentifier(const bh::data::NetworkIdentifier& identifier);
// Replaces the named timer's configuration in the timers document; the copy of the changed timer.
std::optional<bh::data::Timer> ConfigureStoredTimer(const bh::data::NetworkIdentifier& identifier,
                                                    const bh::data::Timer_Configuration& configuration);

}  // namespace tav
