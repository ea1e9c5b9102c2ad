#pragma once
// An operation is one cue, action list or internal request on its way through resolve, preroll,
// activation and completion; it holds one step per action. Both live on the trigger loop only.
#include <cstdint>
#include <forward_list>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "action.pb.h"
#include "tavCore.pb.h"
#include "tavcore/runtime/EventLoop.h"
#include "tavcore/triggering/TriggerTypes.h"
#include "tavcore/triggering/TriggerableResource.h"

namespace tav {

class ActionHandler;
struct TriggerOperation;

// A follow-up that waits for its moment: fired or cancelled once (done), its function then posted
// to the loop. The functions hold the event weakly: one nobody holds any more does nothing.
struct TimedEvent {
  std::function<void()> fire;
  std::function<void()> cancel;
  std::weak_ptr<TriggerOperation> operation;
  bool done = false;
  double time = 0;
  std::function<void()> followUp;
};

struct TriggerStep {
  std::weak_ptr<TriggerOperation> operation;
  std::vector<std::shared_ptr<triggering::resources::TriggerableResource>> resources;
  std::vector<int32_t> resourceStates;
  int32_t index = 0;
  std::string name;
  TavUUID actionId{};
  int32_t actionType = 0;
  ActionHandler* handler = nullptr;  // owned by the operation
  std::shared_ptr<const bh::data::Action> action;  // none for internal steps
  TriggerState state = TriggerState::Initialized;
  int32_t pendingResources = 0;
  int32_t activeResources = 0;
  std::vector<std::shared_ptr<event_loop::Job>> runningJobs;
  int32_t jobsRequested = 0;
  int32_t jobsFinished = 0;
  int32_t errors = 0;
  double holdTime = 0;
  double delay = 0;
  bool required = false;
};

using OperationStateCallback = std::function<void(uint64_t handle, int32_t state)>;

struct TriggerOperation {
  ClientContext context;
  double creationTime = 0;
  std::string name;
  std::vector<std::unique_ptr<ActionHandler>> handlers;
  std::vector<std::shared_ptr<TriggerStep>> steps;
  TriggerState state = TriggerState::Initialized;
  bh::data::TriggerOptions options;
  // The whole request of a cue trigger: where the cue stands in its presentation and playlist.
  std::shared_ptr<const bh::data::TriggerCue> triggerCue;
  int32_t completionTargetType = 0;
  int32_t completionActionType = 1;
  double completionTime = 0;
  int32_t autoAdvanceLayer = -1;
  int32_t stepCount = 0;
  int32_t createdSteps = 0;
  int32_t settledSteps = 0;
  int32_t canceledSteps = 0;
  int32_t failedSteps = 0;
  int32_t completedSteps = 0;
  bool bypassExecuteQueue = false;
  bool releaseHeldBack = false;
  double assignedTriggerTime = 0;
  double buildTime = 0;
  double activationTime = 0;
  std::vector<std::shared_ptr<event_loop::Job>> scheduledJobs;
  int32_t outstandingJobs = 0;
  int32_t postedEventFunctions = 0;
  std::forward_list<std::shared_ptr<TimedEvent>> timedEvents;  // newest first
  OperationStateCallback stateCallback;
  bool managedByCaller = false;
  bool waitsForNetwork = false;
  bool prerollReported = false;
  bool woundUp = false;  // a failed operation tells the host its end once here, once at destruction
  std::vector<std::weak_ptr<TriggerOperation>> pairedOperations;
  std::weak_ptr<TriggerOperation> mainOperation;

  uint64_t Handle() const { return context.triggerHandle; }
};

}  // namespace tav
