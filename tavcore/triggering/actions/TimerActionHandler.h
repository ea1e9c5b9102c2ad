#pragma once
// Starts, stops, resets or increments a stored timer. The action reaches the timer's runtime state
// in a worker job before the step executes; execution then carries it out on the timer's resource
// in layer 13, one resource per timer shared by every later action on it.
#include <memory>
#include <string>

#include "timers.pb.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/ActionHandler.h"
#include "tavcore/triggering/engine/ResourceFactory.h"
#include "tavcore/triggering/engine/TimerActions.h"

namespace tav {

namespace triggering::resources {
class TimerResource;
}

// The active resource of the timer in its layer-13 slot, by UUID, else by name.
std::shared_ptr<triggering::resources::TimerResource> FindTimerResource(TriggerEngine& engine, const TavUUID& id,
                                                                        const std::string& name);
// The timer's active resource (created false), else a new one registered with the step (created
// true); kNoResource without an operation.
ResourceHandle CreateTimerResource(ActionContext& context, const TavUUID& id, const std::string& name,
                                   bool* created);
// Applies a timer action to the resource: configuration first where the action asks for it, then
// the action; a new resource goes on air, an existing one is reported again.
void ExecuteTimerAction(ActionContext& context, ResourceHandle handle, const TavUUID& id, bool created,
                        const bh::data::Timer_Configuration& configuration, int32_t action, float increment,
                        const std::string& name);

class TimerActionHandler final : public ActionHandler {
 public:
  int32_t GetExecutionOrder() const override { return 2; }
  bool Create(ActionContext& context) override;
  void Preroll(ActionContext& context) override;
  void Execute(ActionContext& context) override;

  int32_t Action() const { return action_; }
  float Increment() const { return increment_; }

 private:
  TavUUID timerId_{};
  std::string timerName_;
  bh::data::Timer_Configuration configuration_;
  int32_t action_ = kTimerStart;
  float increment_ = 0;
  ResourceHandle timer_ = kNoResource;
  bool created_ = false;
};

}  // namespace tav
