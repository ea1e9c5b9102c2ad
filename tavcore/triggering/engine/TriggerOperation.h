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
#include "tavcore/triggering/engine/TriggerTypes.h"
#include "tavcore/triggering/engine/TriggerableResource.h"

namespace bh::data {
class Cue;
class TriggerCue;
class TriggerSource;
}  // namespace bh::data

namespace tav {

class ActionHandler;
struct TriggerOperation;

// A follow-up that waits for its moment: fired or cancelled once (done), its function then posted
// to the loop. The functions hold the event weakly: one nobody holds any more does nothing.
struct TimedEvent {
  enum Kind : int32_t { kPlaybackTime = 0, kPlaybackComplete = 1, kEngineTime = 2 };
  std::function<void()> fire;
  std::function<void()> cancel;
  std::weak_ptr<TriggerOperation> operation;
  bool done = false;
  double time = 0;  // engine time, or the media's playback time
  std::function<void()> followUp;
  Kind kind = kEngineTime;
  std::weak_ptr<triggering::resources::TriggerableResource> media;  // the playback forms
  std::function<void()> onCancel;  // before the event is finished, when it is cancelled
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
  double completionDueTime = 0;  // engine time at which the completion target is submitted
  double completionOffset = 0;
  std::weak_ptr<triggering::resources::TriggerableResource> completionMedia;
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
  // The render time the linked machines agreed on (seconds of the render clock); 0 for none.
  double linkActivationTime = 0;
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

namespace tav::triggering {

// What a cue's completion reads of its media resource; media resources implement it beside
// TriggerableResource.
class ICompletionMedia {
 public:
  virtual ~ICompletionMedia() = default;
  virtual bool IsTransportable() const = 0;
  virtual bool IsFinished() const = 0;
  virtual double Duration() const = 0;
  virtual double PlaybackTime() const = 0;
  // Media that took the foreground when it was made.
  virtual bool IsForeground() const = 0;
  virtual double StartOffset() const = 0;
};

// Trigger-transfer request 8: the host names the cue that follows a completing one. Both byte
// blocks are the host's (tavDataTransferAlloc); the engine frees them.
struct CompletionTargetTransfer {
  uint32_t operation = 8;
  uint32_t unused = 0;
  uint64_t handle = 0;  // for the target's operation
  int32_t cueSize = 0;
  int32_t unused2 = 0;
  void* cue = nullptr;  // a serialized TriggerCue
  uint64_t clientValue = 0;
  int32_t optionsSize = 0;
  int32_t unused3 = 0;
  void* options = nullptr;  // serialized TriggerOptions, or none
};
static_assert(sizeof(CompletionTargetTransfer) == 56);

// The face of the controllers that start and steer operations themselves (timed sequences, linked
// machines). Operations from the preroll calls are the caller's: they activate only when it says so.
class IInternalTriggering {
 public:
  using Operations = std::vector<std::shared_ptr<TriggerOperation>>;

  virtual ~IInternalTriggering() = default;
  virtual uint64_t AcquireTriggerHandle() = 0;
  // A handle of 0 takes a new one. The state callback hears the first operation's states.
  virtual Operations PrerollCue(const bh::data::Cue& cue, const bh::data::TriggerSource& source, double time,
                                const bh::data::TriggerOptions& options, OperationStateCallback callback,
                                std::shared_ptr<const bh::data::TriggerCue> triggerCue, uint64_t handle,
                                uint64_t clientData) = 0;
  virtual Operations PrerollAction(const bh::data::Action& action, const bh::data::TriggerSource& source, double time,
                                   const bh::data::TriggerOptions& options, OperationStateCallback callback,
                                   uint64_t handle, uint64_t clientData) = 0;
  virtual Operations PrerollActions(const std::vector<bh::data::Action>& actions, const bh::data::TriggerSource& source,
                                    double time, const bh::data::TriggerOptions& options,
                                    OperationStateCallback callback, uint64_t handle, uint64_t clientData) = 0;
  virtual void ActivateWithHandle(uint64_t handle, double activationTime, bool force) = 0;
  virtual void SubmitOperation(std::shared_ptr<TriggerOperation> operation) = 0;
  virtual void CancelOperation(uint64_t handle) = 0;
  virtual void TriggerBuildIndex(uint64_t handle, const TavUUID& slide, int32_t build) = 0;
  // Tells the host again about the media of that operation on that layer.
  virtual void ReportMediaOnLayer(uint64_t handle, int32_t layer) = 0;
  virtual void LinkPrerollComplete(uint64_t handle, double time) = 0;
};

}  // namespace tav::triggering
