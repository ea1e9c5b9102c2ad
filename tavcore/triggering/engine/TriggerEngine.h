#pragma once
// The trigger engine: turns cues, actions and internal requests into operations of steps, drives
// their handlers through resolve, preroll and execution, keeps one slot list per layer with the
// pending and active resources, and reports operation and resource states to the host. Everything
// but AcquireTriggerHandle, SetForegroundMediaAudioBehavior and DumpState runs on the loop thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/runtime/EventLoop.h"
#include "tavcore/runtime/INetworkTriggerController.h"
#include "tavcore/triggering/engine/ActionHandler.h"
#include "tavcore/triggering/engine/TriggerAnalytics.h"
#include "tavcore/triggering/engine/TriggerHost.h"
#include "tavcore/triggering/engine/TriggerOperation.h"
#include "tavcore/triggering/engine/TriggerableResource.h"

namespace bh::data {
class Action;
class Action_MacroType;
class CollectionElementType;
class Cue;
class TriggerCue;
class TriggerOptions;
}  // namespace bh::data

namespace tav {
class IRemoteStage;
struct ResourceSlot;
}

namespace tav::triggering {

class IClientChannel;
class IInternalSequenceTriggering;
class ClientChannel;
namespace resources {
class SlideResource;
class RemoteStageSlideData;
class MediaResource;
}

// The face that resources and handlers use.
class ITriggerEngine {
 public:
  virtual ~ITriggerEngine() = default;
  virtual void ActivateResource(std::shared_ptr<resources::TriggerableResource> resource) = 0;
  virtual void DeactivateResource(std::shared_ptr<resources::TriggerableResource> resource) = 0;
  virtual void ClearSlot(int32_t layer, const TavUUID& key, bool cancelPending) = 0;
  virtual double GetCurrentTime() const = 0;
  virtual int64_t GetSystemTime() const = 0;
  virtual bool GetLayerAutoAdvanceFlag(int32_t layer) const = 0;
  virtual std::shared_ptr<resources::TriggerableResource> FindResource(int32_t layer, const TavUUID& key,
                                                                       const std::string* name) = 0;
  virtual bool HasNewStageMessage() const = 0;
  // The host hears a resource's transport status (a TavTransportStatus).
  virtual void ReportTransportStatus(const std::shared_ptr<resources::TriggerableResource>& resource,
                                     const void* status) {
    (void)resource, (void)status;
  }
  // The identity of the cue that last went on air; null before any did.
  virtual const ResourceHostRecord* GetCurrentCueIdentity() const { return nullptr; }
  // The options the operation of the handle was triggered with; null without one.
  virtual const bh::data::TriggerOptions* GetTriggerOptions(uint64_t handle) {
    (void)handle;
    return nullptr;
  }
  virtual void ForEachLayerSlot(int32_t layer, const std::function<void(ResourceSlot&)>& visit) {
    (void)layer, (void)visit;
  }
  // The host record of the playlist library's item on air: the last resource that an operation from
  // the library put in a main slot, until a main-slot resource of that operation leaves. Null while
  // there is none.
  virtual const ResourceHostRecord* GetForegroundLibraryRecord() const { return nullptr; }
  // The handle of the slide whose chord chart is shown; -1 for none.
  virtual int64_t GetChordChartSlideHandle() const { return -1; }
  // Whether the live video input of that index is on air: as the live video layer's media, in a
  // presentation or announcement slide, or in a screen's slide of the look on air.
  virtual bool IsVideoInputInUse(int32_t index) {
    (void)index;
    return false;
  }
};

}  // namespace tav::triggering

namespace tav {

struct ResourceSlot {
  TavUUID key{};
  std::shared_ptr<TriggerableResource> active;
  std::shared_ptr<TriggerableResource> pending;
};

// The render engine controller's faces; any of them may be gone.
struct RenderFaces {
  std::weak_ptr<rendering::IRenderer> renderer;
  std::weak_ptr<rendering::IRenderFactory> factory;
  std::weak_ptr<rendering::IRenderAccess> access;
};

struct DelayedActivation {
  std::shared_ptr<TriggerableResource> resource;
  std::function<bool()> activate;
  std::function<void()> cancel;
};

class TriggerEngine final : public triggering::IInternalTriggering, public triggering::ITriggerEngine {
 public:
  using ReleaseCallback = std::function<void()>;
  static constexpr int64_t kUpdatePeriod = 16'000'000;  // ns

  // The catalogue makes the handler of each action the engine runs; the remote stage, when there is
  // one, hears the stage message, the timers and the countdown.
  TriggerEngine(ActionCatalogue catalogue, ReleaseCallback release, std::shared_ptr<triggering::ITriggerHost> host,
                std::shared_ptr<event_loop::LoopClock> clock = event_loop::LoopClock::Steady(),
                std::weak_ptr<IRemoteStage> remoteStage = {});
  ~TriggerEngine() override;

  // Any thread; the first handle is 1.
  uint64_t AcquireTriggerHandle() override { return nextHandle_.fetch_add(1); }
  // Any thread, no lock: index 0 is the slides of layer 2, 1 the announcement slides of layer 4.
  void SetForegroundMediaAudioBehavior(int32_t index, int32_t behavior);
  int32_t ForegroundMediaAudioBehavior(int32_t index) const;

  bool Startup(std::shared_ptr<event_loop::IEventLoop> loop);
  // Before start-up. Without faces the engine moves resources through their states and draws nothing.
  void SetRenderFaces(RenderFaces faces);
  const RenderFaces& Faces() const { return faces_; }
  // Where the actions' usage events go; the analytics manager unless a test records them.
  void SetAnalyticsSink(triggering::AnalyticsSink sink) { analytics_ = std::move(sink); }
  const triggering::AnalyticsSink& Analytics() const { return analytics_; }
  std::future<int> Shutdown();
  // The watchdog's dump: the snapshot the loop last published, never live state.
  std::string DumpState() const;

  // Building and submitting operations.
  std::shared_ptr<TriggerOperation> CreateActionOperation(uint64_t handle, const bh::data::Action& action,
                                                          const bh::data::TriggerOptions& options,
                                                          uint64_t clientData);
  std::vector<std::shared_ptr<TriggerOperation>> CreateCueOperations(uint64_t handle, const bh::data::Cue& cue,
                                                                     const bh::data::TriggerOptions& options,
                                                                     uint64_t clientData,
                                                                     std::shared_ptr<const bh::data::TriggerCue> triggerCue = nullptr);
  // Which bin playlists a trigger starts: 0 none, 1 one, 2 one whose layer the trigger also clears.
  struct PlaylistFlags {
    int32_t audio = 0;
    int32_t media = 0;
  };
  static PlaylistFlags ScanPlaylistActions(const std::vector<const bh::data::Action*>& actions);
  // The actions of a cue that get steps: a later presentation slide or macro merges into the first of
  // its type; with the options given (a trigger, not a preroll), videos of the background and foreground
  // layer types stay out when the options suppress the media background; of several props of one
  // single-prop collection only the last runs.
  static std::vector<const bh::data::Action*> CueActionsToStep(const std::vector<const bh::data::Action*>& actions,
                                                               const bh::data::TriggerOptions* options);
  // The operation of the cue the host gives for the bin playlist the action names, tied to main; empty
  // for other actions, a playlist id that does not parse, or no cue.
  std::shared_ptr<TriggerOperation> CreatePairedOperation(const std::shared_ptr<TriggerOperation>& main,
                                                          const ClientContext& context, const bh::data::Action& action,
                                                          const bh::data::TriggerOptions& options, double creationTime,
                                                          PlaylistFlags flags);
  std::shared_ptr<TriggerOperation> CreateInternalOperation(uint64_t handle, const std::string& name,
                                                            int32_t stepCount, bool releaseHeldBack,
                                                            uint64_t clientData);
  // Adds a step with its own handler and runs the create phase at once.
  void AddHandlerStep(const std::shared_ptr<TriggerOperation>& operation, int32_t index, int32_t actionType,
                      std::unique_ptr<ActionHandler> handler);
  void AddActionStep(const std::shared_ptr<TriggerOperation>& operation, int32_t index,
                     const bh::data::Action& action);
  // Steps that a resolving operation takes on (a macro's actions): each is created and resolved at
  // once; an action whose create phase fails adds nothing.
  void AddActionSteps(const std::shared_ptr<TriggerOperation>& operation, const std::vector<bh::data::Action>& actions);
  void SubmitOperation(std::shared_ptr<TriggerOperation> operation) override;
  uint64_t SubmitInternalOperation(std::shared_ptr<TriggerOperation> operation);

  // By handle.
  void ActivateWithHandle(uint64_t handle, double activationTime, bool force) override;
  void CancelOperation(uint64_t handle) override;
  // Also ends the operation's wait for linked machines.
  void SetAssignedTriggerTime(uint64_t handle, double time);
  void CancelOperation(const std::shared_ptr<TriggerOperation>& operation);
  void CancelAutoAdvance(int32_t layer, bool cancelPending, bool report);
  // Moves every slide of the operation with that resource UUID to the build; the host hears the
  // build reached as UPDATED of kind 0.
  void TriggerBuildIndex(uint64_t handle, const TavUUID& slide, int32_t build) override;
  // The host's build request: an advance of one of its own operations also reaches the linked machines.
  void TriggerHostBuildIndex(uint64_t handle, const TavUUID& slide, int32_t build);

  // The link: what the host prerolls is offered to the network trigger controller, which may hold it.
  void SetNetworkController(std::weak_ptr<triggering::INetworkTriggerController> network) {
    network_ = std::move(network);
  }
  std::shared_ptr<triggering::INetworkTriggerController> Network() const { return network_.lock(); }
  // The actions in order until one is held for the linked machines' answer: one operation makes at
  // most one two-step trigger, as its trigger options name one thing.
  void OfferToLink(TriggerOperation& operation, const std::vector<const bh::data::Action*>& actions);

  // IInternalTriggering: operations their caller activates and follows.
  Operations PrerollCue(const bh::data::Cue& cue, const bh::data::TriggerSource& source, double time,
                        const bh::data::TriggerOptions& options, OperationStateCallback callback,
                        std::shared_ptr<const bh::data::TriggerCue> triggerCue, uint64_t handle,
                        uint64_t clientData) override;
  Operations PrerollAction(const bh::data::Action& action, const bh::data::TriggerSource& source, double time,
                           const bh::data::TriggerOptions& options, OperationStateCallback callback,
                           uint64_t handle, uint64_t clientData) override;
  Operations PrerollActions(const std::vector<bh::data::Action>& actions, const bh::data::TriggerSource& source,
                            double time, const bh::data::TriggerOptions& options,
                            OperationStateCallback callback, uint64_t handle,
                            uint64_t clientData) override;
  void ReportMediaOnLayer(uint64_t handle, int32_t layer) override;
  void LinkPrerollComplete(uint64_t handle, double time) override;

  // The sequence engine, told when a content destination's timed playback must pause.
  void SetSequenceEngine(std::weak_ptr<triggering::IInternalSequenceTriggering> sequences) {
    sequences_ = std::move(sequences);
  }
  void NotifySequenceEngine(uint32_t destination);
  // Whether the macro holds an action of that type, directly or through nested macros; a macro met
  // twice on the way counts as not holding it.
  static bool MacroContainsActionType(int32_t type, std::vector<bh::data::CollectionElementType>& visited,
                                      const bh::data::Action_MacroType& macro);
  // Redraws one element of the operation's first slide with that UUID, when it is on air.
  void SetSlideElementNeedsUpdate(uint64_t handle, const TavUUID& slide, const TavUUID& element);
  void SetStageMessage(const std::string& text, bool shown);
  // While set, presentation and announcement slides show on stage screens only; the host hears each change.
  bool AreSlidesOnStageOnly() const { return slidesOnStageOnly_; }
  void SetSlidesOnStageOnly(bool value);
  // While set (the default), a resource that goes pending on a layer cancels the timed follow-ups
  // (auto-advance, completion targets) of the operations on air there; a new look turns it off
  // while it rearranges the screens.
  void SetCancelLayerTimers(bool value) { cancelLayerTimers_ = value; }
  // The stage slides on air redraw their next-slide elements once in the next period: a cleared
  // presentation shows there.
  void SetStageSlidesCleared(bool value);
  // A looping foreground video in a slide cue that completes after a time plays through once, so
  // that the slide's time, not the loop, decides when the cue goes on.
  void AdjustLoopingMedia(const std::shared_ptr<triggering::resources::MediaResource>& media);

  // Timed events of an operation: their follow-up runs on the loop once they fire, only while the
  // operation is alive; each is fired or cancelled once, and the operation lives until its posted
  // functions have run.
  std::shared_ptr<TimedEvent> AtAbsoluteTime(const std::shared_ptr<TriggerOperation>& operation, double time,
                                             std::function<void()> followUp);
  std::shared_ptr<TimedEvent> AfterCurrentTime(const std::shared_ptr<TriggerOperation>& operation, double delay,
                                               std::function<void()> followUp);
  // The playback forms follow a media resource (one that is an ICompletionMedia).
  std::shared_ptr<TimedEvent> AfterPlaybackTime(const std::shared_ptr<TriggerOperation>& operation,
                                                const std::shared_ptr<TriggerableResource>& media, double time,
                                                std::function<void()> followUp);
  std::shared_ptr<TimedEvent> AfterPlaybackComplete(const std::shared_ptr<TriggerOperation>& operation,
                                                    const std::shared_ptr<TriggerableResource>& media,
                                                    std::function<void()> followUp);
  void FireTimedEvent(const std::shared_ptr<TimedEvent>& event);
  void CancelTimedEvent(const std::shared_ptr<TimedEvent>& event);

  // Phase work of handlers.
  // A wait for the delivery of a state change a step published. During an activation it runs once
  // the render group has closed, so a subscriber that reaches the render side cannot lock us up.
  void AwaitDelivery(std::function<void()> wait);
  void CompleteStep(const std::shared_ptr<TriggerStep>& step, bool success);
  void UpdateOperation(std::shared_ptr<TriggerOperation> operation);
  // Queues work for the loop's workers on behalf of a step; the step settles when its jobs finish.
  // done runs on the loop after work succeeded, unless the operation moved on meanwhile; jobs it
  // queues for the same step keep the step waiting.
  void QueueStepJob(const std::shared_ptr<TriggerStep>& step, std::function<bool()> work,
                    std::function<void()> done = {});

  // Resources.
  // A resource the step keeps but that takes no slot and never counts as unsettled or reaches the host.
  std::shared_ptr<TriggerableResource> AddPassiveResource(const std::shared_ptr<TriggerStep>& step,
                                                          std::shared_ptr<TriggerableResource> resource);
  std::shared_ptr<TriggerableResource> AddResource(const std::shared_ptr<TriggerStep>& step,
                                                   std::shared_ptr<TriggerableResource> resource);
  void AddPendingResource(const std::shared_ptr<TriggerableResource>& resource);
  void AddDelayedActivation(DelayedActivation activation);
  std::shared_ptr<ResourceSlot> GetSlot(const TriggerableResource& resource, int* index, bool create);
  void CancelSlot(const std::shared_ptr<ResourceSlot>& slot);
  void ClearSlot(int32_t layer, const std::shared_ptr<ResourceSlot>& slot, bool cancelPending);
  void ClearLayer(int32_t layer);
  void ClearLayersExcept(int32_t keep);
  void ClearAllLayers();
  void ClearPendingResources(const std::shared_ptr<TriggerOperation>& operation);
  void ClearStepPendingResources(const std::shared_ptr<TriggerStep>& step);
  void ClearActiveResources(const std::shared_ptr<TriggerOperation>& operation);
  void ClearStepActiveResources(const std::shared_ptr<TriggerStep>& step);
  void RemoveActiveResource(const std::shared_ptr<TriggerableResource>& resource);
  std::pair<std::shared_ptr<TriggerOperation>, std::shared_ptr<TriggerStep>> FindResourceOwner(
      const TriggerableResource& resource);
  std::shared_ptr<TriggerOperation> FindOperationById(uint64_t id);
  // The pending resource of a slot when it belongs to the step's operation; with no step, whatever is pending.
  std::shared_ptr<TriggerableResource> FindPendingResource(const std::shared_ptr<TriggerStep>& step, int32_t layer,
                                                           const TavUUID& key);
  // A resource of a step by its handle value; null when the operation, step or place is gone.
  std::shared_ptr<TriggerableResource> ResolveHandle(int64_t handle);
  std::shared_ptr<triggering::resources::SlideResource> ResolveSlideHandle(int64_t handle);
  std::shared_ptr<triggering::resources::RemoteStageSlideData> ResolveRemoteStageSlideDataHandle(int64_t handle);
  // Handed to the engine when it was made; may be gone.
  std::shared_ptr<IRemoteStage> RemoteStage() const { return remoteStage_.lock(); }
  // The slide whose chord chart remote stage clients see.
  void SetChordChartSlide(int64_t slide) { chordChartSlide_ = slide; }
  int64_t ChordChartSlide() const { return chordChartSlide_; }
  // A channel speaking for the operation, knowing the slide on air in layer 2's main slot.
  std::shared_ptr<triggering::ClientChannel> MakeChannel(const TriggerOperation& operation);
  void NotifyResourceStateChanged(bool flag, int32_t layer, const std::shared_ptr<TriggerOperation>& operation);
  void ForEachLayerSlot(int32_t layer, const std::function<void(ResourceSlot&)>& visit) override;

  // ITriggerEngine
  void ActivateResource(std::shared_ptr<TriggerableResource> resource) override;
  void DeactivateResource(std::shared_ptr<TriggerableResource> resource) override;
  void ClearSlot(int32_t layer, const TavUUID& key, bool cancelPending) override;
  double GetCurrentTime() const override { return currentTime_; }
  int64_t GetSystemTime() const override { return systemTime_; }
  bool GetLayerAutoAdvanceFlag(int32_t layer) const override;
  std::shared_ptr<TriggerableResource> FindResource(int32_t layer, const TavUUID& key,
                                                    const std::string* name) override;
  bool HasNewStageMessage() const override { return newStageMessage_; }
  void ReportTransportStatus(const std::shared_ptr<TriggerableResource>& resource, const void* status) override;
  const ResourceHostRecord* GetForegroundLibraryRecord() const override;
  int64_t GetChordChartSlideHandle() const override { return chordChartSlide_; }
  bool IsVideoInputInUse(int32_t index) override;

  // Media on the layers.
  std::shared_ptr<triggering::resources::MediaResource> ResolveMediaHandle(int64_t handle);
  // Whether the layer's media on air plays for that media bin playlist.
  bool IsMediaActiveOnLayer(int32_t layer, const TavUUID* owner);
  const bh::data::TriggerOptions* GetTriggerOptions(uint64_t handle) override;
  const ResourceHostRecord* GetCurrentCueIdentity() const override;
  // An operation of a cue going on air makes that cue the current one.
  void RecordCurrentCue(const TriggerOperation& operation);
  // Told of media actions with playback markers.
  std::weak_ptr<triggering::IInternalSequenceTriggering> SequenceEngine() const { return sequences_; }

  // The periodic update; public for tests that drive it by hand.
  void Update();
  size_t OperationCount() const { return operations_.size(); }
  size_t SlotCount(int32_t layer) const { return slots_.at(static_cast<size_t>(layer)).size(); }

  triggering::ITriggerHost& Host() { return *host_; }

 private:
  struct QueueEntry {
    double time;
    uint64_t handle;
    bool operator>(const QueueEntry& other) const { return time > other.time; }
  };

  bool OnLoopThread() const;
  // False, logged with where, when the render side is gone.
  bool OpenRenderGroup(std::optional<rendering::RenderGroup>& group, const char* where);
  void CheckThread() const;
  std::shared_ptr<TriggerOperation> MakeOperation(const ClientContext& context, const std::string& name,
                                                  int32_t stepCount);
  // What a caller that follows its operations adds to a cue's build.
  struct CuePreroll {
    const bh::data::TriggerSource* source = nullptr;
    double time = 0;
    OperationStateCallback callback;
  };
  Operations BuildCueOperations(uint64_t handle, const bh::data::Cue& cue, const bh::data::TriggerOptions& options,
                                uint64_t clientData, std::shared_ptr<const bh::data::TriggerCue> triggerCue,
                                const CuePreroll* preroll);
  // Steps for the actions in order; the clear rule leaves out clears that a started bin playlist of
  // that layer makes redundant. The actions without a step are returned for the paired operations.
  std::vector<const bh::data::Action*> CreateSteps(const bh::data::Cue* cue,
                                                   const std::vector<const bh::data::Action*>& actions,
                                                   const std::shared_ptr<TriggerOperation>& operation,
                                                   PlaylistFlags& flags, bool clearRule);
  Operations PrerollActionList(const std::vector<const bh::data::Action*>& actions,
                               const bh::data::TriggerSource& source, double time,
                               const bh::data::TriggerOptions& options, OperationStateCallback callback,
                               uint64_t handle, uint64_t clientData, bool asList);
  void AppendPairedOperations(Operations& result, const std::shared_ptr<TriggerOperation>& operation,
                              const std::vector<const bh::data::Action*>& kept, PlaylistFlags flags,
                              bool managedByCaller, const OperationStateCallback& callback);
  std::shared_ptr<TriggerStep> CreateStep(const bh::data::Cue* cue, const bh::data::Action& action,
                                          const std::shared_ptr<TriggerOperation>& operation, int32_t index);
  void AddStep(const std::shared_ptr<TriggerOperation>& operation, int32_t index,
               std::shared_ptr<TriggerStep> step, bool runCreate);
  void BeginResolve(const std::shared_ptr<TriggerOperation>& operation);
  void BeginPreroll(const std::shared_ptr<TriggerOperation>& operation);
  void SettleIfIdle(const std::shared_ptr<TriggerStep>& step);
  void JudgeStepOutcomes(const std::shared_ptr<TriggerOperation>& operation);
  void OnPrerolled(const std::shared_ptr<TriggerOperation>& operation);
  void OnActive(const std::shared_ptr<TriggerOperation>& operation);
  void ReleasePending(TriggerStep& step, TriggerableResource& resource);
  void CompleteOperation(const std::shared_ptr<TriggerOperation>& operation);
  void FailOperation(const std::shared_ptr<TriggerOperation>& operation);
  void WindUp(const std::shared_ptr<TriggerOperation>& operation);
  void CancelJobs(TriggerOperation& operation);
  void PostTimedEventFunction(const std::shared_ptr<TimedEvent>& event, const std::function<void()>& function);
  void FinishTimedEvent(const std::shared_ptr<TimedEvent>& event);
  void FireDueTimedEvents();
  bool TimedEventDue(const TimedEvent& event) const;
  // A cue's completion target: asked of the host about a second before the cue is complete and
  // submitted when it is.
  void EvaluateCompletionTarget(const std::shared_ptr<TriggerOperation>& operation);
  void EvaluateCompletionTargetAfterTime(const std::shared_ptr<TriggerOperation>& operation,
                                         const std::shared_ptr<TriggerableResource>& media,
                                         const std::shared_ptr<TriggerStep>& mediaStep);
  void AfterTimeNoForegroundMedia(const std::shared_ptr<TriggerOperation>& operation, bool builds,
                                  const std::shared_ptr<rendering::ISlide>& slide, double delay);
  void AfterTimeForegroundTransportableMedia(const std::shared_ptr<TriggerableResource>& media,
                                             const std::shared_ptr<rendering::ISlide>& slide, bool builds);
  void AfterMediaCompletion(const std::shared_ptr<TriggerableResource>& media, double remaining, double threshold);
  void TriggerGotoNextBuild(const std::shared_ptr<TriggerOperation>& operation,
                            const std::shared_ptr<rendering::ISlide>& slide, bool adjust);
  void PrepareAndSubmitCompletionTarget(const std::shared_ptr<TriggerOperation>& operation, double due);
  std::vector<std::shared_ptr<TriggerOperation>> PrepareCompletionTarget(
      const std::shared_ptr<TriggerOperation>& operation);
  void ActivateReadyOperation(const std::shared_ptr<TriggerOperation>& operation);
  // Whether a slide of the operation moved.
  bool MoveToBuild(uint64_t handle, const TavUUID& slide, int32_t build);
  void ReportLayer(int32_t layer, uint32_t kind, uint32_t value);
  // The timed events of the operations whose resources are on air in the layer are cancelled.
  void CancelLayerTimedEvents(int32_t layer);
  // A library operation's main-slot resource becomes the playlist item on air; the operation of
  // the item before it and the library's other targets are no longer from the library.
  void HandOverForegroundLibrary(const TriggerableResource& resource, TriggerOperation& owner);
  void RunUpdate();
  void Transition(TriggerOperation& operation, std::initializer_list<TriggerState> from, TriggerState to);
  void RunExecuteQueue();
  void RunDelayedActivations();
  void UpdateActiveResources();
  void FeedRemoteStage(int64_t previousSystemTime);
  void RemoveEmptySlots();
  void DestroyFinishedOperations();
  void PublishSnapshot();
  std::string ActionList(const TriggerOperation& operation) const;

  ActionCatalogue catalogue_;
  ReleaseCallback release_;
  std::shared_ptr<triggering::ITriggerHost> host_;
  std::shared_ptr<event_loop::LoopClock> clock_;
  std::atomic<uint64_t> nextHandle_{1};
  std::array<std::atomic<int32_t>, 2> foregroundAudio_{};
  std::vector<std::shared_ptr<TriggerOperation>> operations_;
  std::priority_queue<QueueEntry, std::vector<QueueEntry>, std::greater<>> executeQueue_;
  std::array<bool, kLayerCount> autoAdvance_{};
  std::array<std::vector<std::shared_ptr<ResourceSlot>>, kLayerCount> slots_;
  std::vector<DelayedActivation> delayed_;
  std::shared_ptr<event_loop::IEventLoop> loop_;
  std::shared_ptr<event_loop::Timer> updateTimer_;
  std::thread::id loopThread_;
  double currentTime_ = 0;
  int64_t systemTime_ = 0;
  bool newStageMessage_ = false;
  std::shared_ptr<TriggerOperation> currentOperation_;
  std::weak_ptr<rendering::IRenderer> renderer_;
  RenderFaces faces_;
  std::weak_ptr<IRemoteStage> remoteStage_;
  std::weak_ptr<triggering::INetworkTriggerController> network_;
  double lastRemoteStageMediaTime_ = -1.0;  // the foreground media's remaining time last sent, -1 for none
  int64_t chordChartSlide_ = -1;
  triggering::AnalyticsSink analytics_;
  std::weak_ptr<triggering::IInternalSequenceTriggering> sequences_;
  ResourceHostRecord currentCue_{};
  bool hasRenderFaces_ = false;
  bool slidesOnStageOnly_ = false;
  bool cancelLayerTimers_ = true;
  // Its owner's cue UUID is nil while no library item is on air.
  ResourceHostRecord foregroundLibrary_{};
  // Completion targets built from the library, until they go on air or away.
  std::vector<std::weak_ptr<TriggerOperation>> libraryOperations_;
  std::vector<std::function<void()>> deliveryWaits_;
  bool activating_ = false;
  // Absolute-time events the update fires once their time has come.
  std::vector<std::weak_ptr<TimedEvent>> timedWatch_;
  std::atomic<bool> shutdownRequested_{false};
  bool operationsCancelled_ = false;
  std::promise<int> shutdownPromise_;
  bool shutdownFulfilled_ = false;
  // Lines that log once per queue entry and reason, not once per period.
  std::set<std::pair<uint64_t, int>> queueNotes_;

  mutable std::mutex snapshotMutex_;
  std::string snapshot_;
};

}  // namespace tav
