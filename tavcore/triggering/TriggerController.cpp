#include "tavcore/triggering/TriggerController.h"

#include <cinttypes>
#include <exception>

#include "platform/clock/Clock.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/network/IRemoteStage.h"
#include "tavcore/runtime/ConfigFile.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/HostRequests.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/actions/AudienceLookActionHandler.h"
#include "tavcore/triggering/actions/ClearActionHandler.h"
#include "tavcore/triggering/actions/HandlerCatalogue.h"
#include "tavcore/triggering/actions/PropActionHandler.h"
#include "tavcore/triggering/actions/SlideDestinationActionHandler.h"
#include "tavcore/triggering/actions/TestPatternActionHandler.h"

namespace tav {
namespace {

using namespace triggering;
using ClearLayer = bh::data::Action::ClearType;

constexpr uint32_t kLoopWorkers = 4;
constexpr size_t kDumpedOperations = 64;
constexpr int32_t kInspectorLayer = 11;

// Layers a clear request names that a clear action can express.
bool ClearTarget(int32_t layer, ClearLayer::ClearTargetLayer* target) {
  switch (layer) {
    case 0: *target = ClearLayer::CLEAR_TARGET_LAYER_LIVE_VIDEO; return true;
    case 1: *target = ClearLayer::CLEAR_TARGET_LAYER_BACKGROUND; return true;
    case 2: *target = ClearLayer::CLEAR_TARGET_LAYER_SLIDE; return true;
    case 5: *target = ClearLayer::CLEAR_TARGET_LAYER_PROP; return true;
    case 6: *target = ClearLayer::CLEAR_TARGET_LAYER_MESSAGES; return true;
    case 7: *target = ClearLayer::CLEAR_TARGET_LAYER_AUDIO; return true;
    case 8: *target = ClearLayer::CLEAR_TARGET_LAYER_AUDIO_EFFECTS; return true;
    case kAllLayers: *target = ClearLayer::CLEAR_TARGET_LAYER_ALL; return true;
    default: return false;
  }
}

std::mutex defaultClockMutex;
// Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
// engine's) may reach it.
std::shared_ptr<event_loop::LoopClock>& defaultClock = *new std::shared_ptr<event_loop::LoopClock>;

}  // namespace

std::shared_ptr<event_loop::LoopClock> DefaultTriggerClock() {
  std::lock_guard lock(defaultClockMutex);
  return defaultClock ? defaultClock : event_loop::LoopClock::Steady();
}

void SetDefaultTriggerClock(std::shared_ptr<event_loop::LoopClock> clock) {
  std::lock_guard lock(defaultClockMutex);
  defaultClock = std::move(clock);
}

TriggerController::TriggerController(TriggerControllerSeams seams)
    : Controller(ControllerRole::Trigger, "Trigger"),
      seams_(std::move(seams)),
      registry_(InterfaceRegistry::Current()),
      network_(std::make_shared<NetworkTriggerController>()) {
  if (!seams_.clock) seams_.clock = DefaultTriggerClock();
  if (!seams_.host) seams_.host = SilentTriggerHost();
  registry_.Set<INetworkTriggerController>(network_);
}

TriggerController::~TriggerController() {
  heartbeat_.reset();
  // The watchdog ends by itself once the controller is stopped or the loop declared hung. One that a
  // shut-down let go in the middle of its verdict still uses the controller until it ends.
  std::thread watchdog;
  {
    std::unique_lock lock(watchdogMutex_);
    watchdogCondition_.notify_all();
    if (detachWatchdog_) watchdogCondition_.wait(lock, [this] { return watchdogEnded_; });
    watchdog = std::move(watchdog_);
  }
  if (watchdog.joinable()) watchdog.join();
  if (loop_ && !hung_.load()) loop_->Stop();
  engine_.reset();
}

TavResult TriggerController::OnStartup(const TavCoreInstanceCreateInfo*, const char*) {
  // The render engine controller and the remote stage service register their faces before this
  // controller starts, in this instance's registry: another instance's engine is never found here.
  engine_ = std::make_unique<TriggerEngine>(MakeActionHandler, [this] { ReleaseHeldBack(); }, seams_.host, seams_.clock,
                                            registry_.Get<IRemoteStage>());
  if (auto access = registry_.Get<rendering::IRenderAccess>())
    engine_->SetRenderFaces({registry_.Get<rendering::IRenderer>(), registry_.Get<rendering::IRenderFactory>(), access});
  loop_ = std::make_shared<event_loop::EventLoop>(seams_.clock);
  loop_->Start(kLoopWorkers);
  const bool started = loop_->WaitEvent([this] {
    const bool ok = engine_->Startup(loop_);
    auto sequences = std::make_shared<TriggerSequenceEngine>(engine_.get(), seams_.clock, &engine_->Analytics());
    sequences->Startup(loop_);
    engine_->SetSequenceEngine(sequences);
    {
      std::lock_guard lock(sequencesMutex_);
      sequences_ = std::move(sequences);
    }
    network_->Initialize(engine_.get(), engine_.get(), loop_, seams_.host);
    engine_->SetNetworkController(network_);
    return ok;
  });
  {
    std::lock_guard lock(watchdogMutex_);
    loopAlive_ = started;
  }
  if (!started) {
    loop_->Stop();
    loop_.reset();
    return kEngineDidNotStart;
  }
  heartbeat_ = std::make_shared<event_loop::Timer>([this] { OnHeartbeatTimer(); }, 0, seams_.heartbeatPeriod,
                                                   false, *seams_.clock);
  loop_->AddTimer(heartbeat_);
  captureRequests_ = std::make_shared<triggering::CaptureRequests>(loop_);
  registry_.Set<triggering::CaptureRequests>(captureRequests_);
  testPatternState_ = RuntimeStateStore::Instance().test_pattern_state.changed.Add(
      [this](const std::optional<bh::data::TestPatternState>& state) {
        if (!state) return;
        TestPattern request;
        request.handle = AcquireTriggerHandle();
        request.state = std::make_shared<const bh::data::TestPatternState>(*state);
        EnqueueRequest(std::make_unique<TriggerRequest>(TriggerRequest{std::move(request)}));
      });
  return 0;
}

TavResult TriggerController::OnShutdown() {
  testPatternState_ = {};
  if (captureRequests_) captureRequests_->Close();
  {
    // Read under the lock the verdict is given under: a verdict on its way either is seen here or
    // sees this shut-down (see Watchdog).
    std::unique_lock lock(watchdogMutex_);
    if (hung_.load()) {
      // The core keeps a controller whose loop hung and never frees it: nothing would join the
      // watchdog later. One still giving its verdict (a host's report callback may be what destroys
      // the instance) is not waited for: it lets itself go once it ends.
      if (!watchdogEnded_) {
        detachWatchdog_ = true;
        return kLoopHung;
      }
      std::thread watchdog = std::move(watchdog_);
      lock.unlock();
      if (watchdog.joinable()) watchdog.join();
      return kLoopHung;
    }
  }
  watchdogCondition_.notify_one();
  DropQueuedRequests();
  if (loop_) {
    std::future<int> drained = loop_->WaitEvent([this] {
      network_->Shutdown();
      if (sequences_) sequences_->Shutdown();
      return engine_->Shutdown();
    });
    // The core waits a bounded time for this stop and keeps everything when it ends late: a drain that
    // cannot finish (an operation that never ends) must not keep the core. The loop then stops with
    // the operations left, which go with the engine.
    if (drained.valid() && drained.wait_for(seams_.drainLimit) != std::future_status::ready) {
      const size_t left = loop_->WaitEvent([this] { return engine_->OperationCount(); });
      LogError("TriggerController::OnShutdown: the trigger engine did not drain within %lld ms; stopping without it "
               "(%zu operations left).",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(seams_.drainLimit).count()),
               left);
      // A few operations are dumped; many thousands would hold the stop up with their lines.
      if (left <= kDumpedOperations) (void)loop_->WaitEvent([this] { return engine_->DumpState(); });
    }
    loop_->Stop();
  }
  if (watchdog_.joinable()) watchdog_.join();
  {
    std::lock_guard lock(sequencesMutex_);
    sequences_.reset();
  }
  engine_.reset();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The queue

uint64_t TriggerController::AcquireTriggerHandle() { return engine_ ? engine_->AcquireTriggerHandle() : 0; }

void TriggerController::SetForegroundMediaAudioBehavior(int32_t index, int32_t behavior) {
  if (engine_) engine_->SetForegroundMediaAudioBehavior(index, behavior);
}

void TriggerController::EnqueueRequest(std::unique_ptr<TriggerRequest> request) {
  {
    std::lock_guard lock(queueMutex_);
    requests_.push_back(std::move(request));
  }
  SchedulePump();
}

// One pump at a time on the loop: it runs every request queued until it finds the queue empty, so
// a request that comes while one is scheduled needs none of its own. A post per request left the
// loop one function per request to run, ahead of the shut-down, however fast the pump emptied the queue.
void TriggerController::SchedulePump() {
  if (!IsStarted() || !loop_) return;
  {
    std::lock_guard lock(queueMutex_);
    if (std::exchange(pumpScheduled_, true)) return;
  }
  loop_->Post([this] { ProcessRequests(); });
}

// A stopping controller runs no more requests: whatever is still queued or held back goes unrun.
void TriggerController::DropQueuedRequests() {
  std::deque<std::unique_ptr<TriggerRequest>> dropped;
  std::deque<std::unique_ptr<TriggerRequest>> held;
  {
    std::lock_guard lock(queueMutex_);
    dropped.swap(requests_);
    held.swap(heldBack_);
  }
  if (!dropped.empty() || !held.empty())
    LogInfo("TriggerController: dropping %zu queued and %zu held-back requests at shut-down", dropped.size(),
            held.size());
}

bool TriggerController::MergeIntoQueued(const std::function<bool(TriggerRequest&)>& merge) {
  std::lock_guard lock(queueMutex_);
  for (auto queued = requests_.rbegin(); queued != requests_.rend(); ++queued)
    if (merge(**queued)) return true;
  return false;
}

TavTimedPlaybackStatus TriggerController::GetTimedPlaybackSessionStatus(uint64_t session) {
  std::shared_ptr<TriggerSequenceEngine> sequences;
  {
    std::lock_guard lock(sequencesMutex_);
    sequences = sequences_;
  }
  if (!sequences) return {};
  const TimedPlaybackTime time = sequences->GetTimedPlaybackStatus(session);
  return {time.time, time.state, 0, time.frameRate};
}

// Requests queued before start-up had nobody to run them.
void TriggerController::OnStarted() { SchedulePump(); }

bool TriggerController::HoldingBack() {
  std::lock_guard lock(queueMutex_);
  return holdBack_;
}

void TriggerController::ProcessRequests() {
  // A request that throws ends this pump (the loop's guard reports it); the queue must not wait for
  // a pump that is no longer coming, so another is scheduled for the rest.
  struct Resume {
    TriggerController& controller;
    const int exceptions = std::uncaught_exceptions();
    ~Resume() {
      if (std::uncaught_exceptions() <= exceptions) return;
      {
        std::lock_guard lock(controller.queueMutex_);
        controller.pumpScheduled_ = false;
      }
      try {
        controller.SchedulePump();
      } catch (...) {
        // Nothing more can be done while unwinding; the next request schedules a pump again.
      }
    }
  } resume{*this};
  while (IsStarted()) {
    std::unique_ptr<TriggerRequest> request;
    {
      std::lock_guard lock(queueMutex_);
      if (requests_.empty()) {
        pumpScheduled_ = false;
        return;
      }
      request = std::move(requests_.front());
      requests_.pop_front();
      const int32_t kind = request->Kind();
      // The rest of the queue may hold the workspace that ends the hold.
      if (holdBack_ && kind != ActivateHandle::kKind && kind != Workspace::kKind) {
        heldBack_.push_back(std::move(request));
        continue;
      }
    }
    Run(std::move(request));
  }
}

void TriggerController::ReleaseHeldBack() {
  bool pending = false;
  {
    std::lock_guard lock(queueMutex_);
    while (!heldBack_.empty()) {
      requests_.push_back(std::move(heldBack_.front()));
      heldBack_.pop_front();
    }
    holdBack_ = false;
    pending = !requests_.empty();
  }
  if (pending) SchedulePump();
}

TavResult TriggerController::TriggerCue(std::shared_ptr<bh::data::TriggerCue> message) {
  PrerollCue request;
  request.handle = message->trigger_handle();
  request.clientContext = message->client_data();
  request.options.Swap(message->mutable_trigger_options());
  request.cue.Swap(message->mutable_cue());
  request.shared = std::move(message);
  EnqueueRequest(std::make_unique<TriggerRequest>(TriggerRequest{std::move(request)}));
  return kOk;
}

TavResult TriggerController::PauseProp(const bh::data::PropPauseRequest& message, int32_t messageId) {
  const auto& flags = DocumentStateStore::Instance().feature_flags.Get();
  if (!flags.props_update_enabled()) return -1;
  TavUUID key{};
  if (!uuid::FromMessage(message.prop_id(), &key)) return -1;
  triggering::PropPause request;
  request.request = message;
  request.messageId = messageId;
  EnqueueRequest(std::make_unique<TriggerRequest>(TriggerRequest{std::move(request)}));
  return kOk;
}

// ---------------------------------------------------------------------------------------------
// Running the records

void TriggerController::Run(std::unique_ptr<TriggerRequest> request) {
  TriggerEngine& engine = *engine_;
  std::visit(
      [&](auto& record) {
        using T = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<T, ActivateHandle>) {
          engine.ActivateWithHandle(record.handle, record.time, false);
        } else if constexpr (std::is_same_v<T, PrerollAction>) {
          HandlePrerollAction(record);
        } else if constexpr (std::is_same_v<T, PrerollCue>) {
          HandlePrerollCue(record);
        } else if constexpr (std::is_same_v<T, TestPattern>) {
          HandleTestPattern(record);
        } else if constexpr (std::is_same_v<T, Clear>) {
          HandleClear(record);
        } else if constexpr (std::is_same_v<T, Logo>) {
          HandleLogo(record);
        } else if constexpr (std::is_same_v<T, SlidesOnStageOnly>) {
          HandleSlidesOnStageOnly(record);
        } else if constexpr (std::is_same_v<T, Workspace>) {
          HandleWorkspace(record);
        } else if constexpr (std::is_same_v<T, StageMessage>) {
          engine.SetStageMessage(record.text, record.show);
        } else if constexpr (std::is_same_v<T, CancelAutoAdvance>) {
          engine.CancelAutoAdvance(record.layer, true, true);
        } else if constexpr (std::is_same_v<T, triggering::PropPause>) {
          HandlePropPause(record);
        } else if constexpr (std::is_same_v<T, BuildIndex>) {
          engine.TriggerHostBuildIndex(record.handle, record.slide, record.buildIndex);
        } else if constexpr (std::is_same_v<T, SlideElementUpdate>) {
          engine.SetSlideElementNeedsUpdate(record.handle, record.first, record.second);
        } else if constexpr (std::is_same_v<T, CreateTimedPlayback>) {
          sequences_->AddSequenceHandler(record.session,
                                         std::make_unique<bh::data::TimedPlayback>(std::move(record.playback)));
        } else if constexpr (std::is_same_v<T, DestroyTimedPlayback>) {
          sequences_->RemoveSequenceHandler(record.session, kSessionLayer);
        } else if constexpr (std::is_same_v<T, UpdateTimedPlayback>) {
          sequences_->UpdateTimedPlayback(record.session, record.update);
        } else if constexpr (std::is_same_v<T, MediaPlaybackMarkers>) {
          sequences_->UpdatePlaybackMarkers(record.handle, record.value, record.markers);
        }
      },
      request->payload);
}

void TriggerController::HandlePrerollAction(PrerollAction& request) {
  if (auto operation =
          engine_->CreateActionOperation(request.handle, request.action, request.options, request.clientContext)) {
    engine_->OfferToLink(*operation, {&request.action});
    engine_->SubmitOperation(operation);
  }
}

void TriggerController::HandlePrerollCue(PrerollCue& request) {
  const auto operations =
      engine_->CreateCueOperations(request.handle, request.cue, request.options, request.clientContext, request.shared);
  if (!operations.empty()) {
    std::vector<const bh::data::Action*> actions;
    for (const auto& action : request.cue.actions()) actions.push_back(&action);
    engine_->OfferToLink(*operations.front(), actions);
  }
  for (const auto& operation : operations) engine_->SubmitOperation(operation);
}

void TriggerController::HandleTestPattern(TestPattern& request) {
  auto operation = engine_->CreateInternalOperation(request.handle, "Test Pattern", 1, false, request.clientContext);
  if (!operation) return;
  engine_->AddHandlerStep(operation, 0, bh::data::Action::ACTION_TYPE_UNKNOWN,
                          std::make_unique<TestPatternActionHandler>(std::move(request.state)));
  engine_->SubmitOperation(operation);
}

void TriggerController::HandleClear(Clear& request) {
  if (request.layer == kInspectorLayer) ReportHandledException("should use RenderEngineController::ClearInspector()");
  ClearLayer::ClearTargetLayer target{};
  if (request.item == uuid::Null() && ClearTarget(request.layer, &target)) {
    bh::data::Action action;
    action.set_type(bh::data::Action::ACTION_TYPE_CLEAR);
    action.mutable_clear()->set_target_layer(target);
    // Only 1 names the announcement layers, here as in the handler's own fields.
    action.mutable_clear()->set_content_destination(request.contentDestination == 1
                                                        ? bh::data::Action::CONTENT_DESTINATION_ANNOUNCEMENTS
                                                        : bh::data::Action::CONTENT_DESTINATION_GLOBAL);
    if (auto operation = engine_->CreateActionOperation(request.handle, action, {}, 0))
      engine_->SubmitOperation(operation);
    return;
  }
  auto operation = engine_->CreateInternalOperation(request.handle, "Clear", 1, false, 0);
  engine_->AddHandlerStep(operation, 0, bh::data::Action::ACTION_TYPE_CLEAR,
                          std::make_unique<ClearActionHandler>(request.layer, request.layer == kAllLayers,
                                                               request.item, request.contentDestination, -1));
  engine_->SubmitOperation(operation);
}

void TriggerController::HandleLogo(Logo& request) {
  auto operation = engine_->CreateInternalOperation(request.handle, "Logo", 2, false, 0);
  engine_->AddHandlerStep(operation, 0, bh::data::Action::ACTION_TYPE_CLEAR,
                          std::make_unique<ClearActionHandler>(1, true, uuid::Null(), 0, 1));
  engine_->AddActionStep(operation, 1, request.action);
  engine_->SubmitOperation(operation);
}

void TriggerController::HandleSlidesOnStageOnly(SlidesOnStageOnly& request) {
  auto operation = engine_->CreateInternalOperation(request.handle, "Slides on Stage Only", 1, false, 0);
  engine_->AddHandlerStep(operation, 0, bh::data::Action::ACTION_TYPE_SLIDE_DESTINATION,
                          std::make_unique<SlideDestinationActionHandler>(request.on));
  engine_->SubmitOperation(operation);
}

void TriggerController::HandleWorkspace(Workspace& request) {
  bool release = false;
  {
    std::lock_guard lock(queueMutex_);
    release = holdBack_;
  }
  auto operation = engine_->CreateInternalOperation(request.handle, "Update Display Settings", 1, release,
                                                    request.clientContext);
  engine_->AddHandlerStep(operation, 0, bh::data::Action::ACTION_TYPE_AUDIENCE_LOOK,
                          std::make_unique<AudienceLookActionHandler>(std::move(request.workspace)));
  engine_->SubmitOperation(operation);
}

void TriggerController::HandlePropPause(triggering::PropPause& request) {
  // The host gets no answer for a prop that is not on air, nor for a pause or resume.
  if (auto answer = AnswerPropPause(*engine_, request.request, request.messageId)) SendDataResponseToHost(*answer);
}

// ---------------------------------------------------------------------------------------------
// Heartbeat and watchdog

void TriggerController::OnHeartbeatTimer() {
  if (!startupComplete_.load()) {
    const int64_t waited = secondsWaitedForClient_;
    secondsWaitedForClient_ += seams_.heartbeatPeriod / 1'000'000'000;
    if (waited >= 57) {
      LogError("Client is taking a long time to start!  Watchdog waiting...");
      secondsWaitedForClient_ = 0;
    }
  } else {
    bool starting = false;
    {
      std::lock_guard lock(watchdogMutex_);
      // A loop let go after the verdict may come back to its timers: the watchdog that gave the
      // verdict is the shut-down's, and no second one starts.
      if (hung_.load()) return;
      if (!watchdog_.joinable()) {
        starting = true;
        // Started on the loop: what it finds goes to the host of the instance the loop works for.
        watchdog_ = std::thread([this, door = BoundHostDoor()] {
          {
            const HostDoorBinding binding(door);
            Watchdog();
          }
          EndWatchdog();
        });
      } else {
        loopAlive_ = true;
      }
    }
    if (starting) LogInfo("Client is ready.  Watchdog starting.");
  }
  watchdogCondition_.notify_one();
}

void TriggerController::EndWatchdog() {
  std::lock_guard lock(watchdogMutex_);
  watchdogEnded_ = true;
  if (detachWatchdog_ && watchdog_.joinable()) watchdog_.detach();
  watchdogCondition_.notify_all();
}

void TriggerController::Watchdog() {
  while (IsStarted()) {
    std::unique_lock lock(watchdogMutex_);
    const int64_t deadline = tavplatform::clock::DeadlineAfterNs(seams_.watchdogPeriod.count());
    tavplatform::clock::WaitUntil(lock, watchdogCondition_, deadline, [this] { return loopAlive_ || !IsStarted(); });
    if (!IsStarted() || watchdogKilled_.load()) return;
    // A stack walk or a debugger holds the loop up on purpose: that is no hang.
    if (loopAlive_ || IsDebuggerAttached() || watchdogSuspended_.load() > 0) {
      loopAlive_ = false;
      silentPeriods_ = 0;
      continue;
    }
    if (silentPeriods_ >= 2) break;
    ++silentPeriods_;
  }
  if (!IsStarted()) return;
  if (seams_.verdictPending) seams_.verdictPending();
  {
    // A shut-down that began meanwhile has stopped or is stopping the loop and will free the
    // controller: the loop is then left to it. Otherwise the shut-down must answer the hang, so that
    // the core keeps the controller the detached loop may still use.
    std::lock_guard lock(watchdogMutex_);
    if (!IsStarted()) return;
    // Marked first: from the report on, a shut-down must not wait for the loop.
    hung_.store(true);
  }
  LogError("TriggerController::Watchdog() calling DumpingStateToLog...");
  if (engine_) (void)engine_->DumpState();
  ReportHandledException("TriggerController event loop is hung.");
  loop_->StopAndDetach();
}

}  // namespace tav
