#pragma once
// The trigger controller: the single entrance to triggering. Every request becomes a record in
// one queue; a pump on the controller's own loop runs the records in arrival order. Until the
// host's first display settings have executed, all but activations and workspaces are held back.
// A watchdog thread declares the loop hung when its heartbeat stays away for three periods.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "tavcore/runtime/Controller.h"
#include "tavcore/runtime/Event.h"
#include "tavcore/runtime/EventLoop.h"
#include "tavcore/triggering/actions/CaptureRequests.h"
#include "tavcore/triggering/ITriggerController.h"
#include "tavcore/triggering/link/NetworkTriggerController.h"
#include "tavcore/triggering/sequence/SequenceEngine.h"
#include "tavcore/triggering/engine/TriggerEngine.h"
#include "tavcore/triggering/engine/TriggerHost.h"

namespace tav {

using triggering::NetworkTriggerController;

// The clock the controller's loop uses unless its seams name one; a host that steps time by hand
// installs its own before the core starts.
std::shared_ptr<event_loop::LoopClock> DefaultTriggerClock();
void SetDefaultTriggerClock(std::shared_ptr<event_loop::LoopClock> clock);

// What tests replace: the loop's clock, the two periods, the host that hears the states and the drain limit.
struct TriggerControllerSeams {
  std::shared_ptr<event_loop::LoopClock> clock = DefaultTriggerClock();
  int64_t heartbeatPeriod = 3'000'000'000;  // ns of the loop clock
  std::chrono::nanoseconds watchdogPeriod = std::chrono::seconds(10);  // of the engine's clock
  std::shared_ptr<triggering::ITriggerHost> host;
  // Runs on the watchdog after its last silent period, before it gives its verdict.
  std::function<void()> verdictPending = nullptr;
  // How long the shut-down waits for the engine to drain (steady time): well inside the core's limit
  // for a controller's stop, so that the rest of the stop still fits.
  std::chrono::nanoseconds drainLimit = std::chrono::seconds(5);
};

class InterfaceRegistry;

class TriggerController final : public Controller, public triggering::ITriggerController {
 public:
  static constexpr TavResult kEngineDidNotStart = -1000000000;
  static constexpr TavResult kLoopHung = -6;

  // Makes the network trigger controller and registers it in the interface registry.
  explicit TriggerController(TriggerControllerSeams seams = {});
  ~TriggerController() override;

  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override;
  TavResult OnShutdown() override;
  void OnStarted() override;

  void KillWatchdog() override { watchdogKilled_.exchange(true); }
  void SuspendWatchdog() override { ++watchdogSuspended_; }
  void ResumeWatchdog() override { --watchdogSuspended_; }
  // The watchdog counts missed periods only while this holds.
  bool WatchdogWatching() const { return !watchdogKilled_.load() && watchdogSuspended_.load() == 0; }
  void SetStartupComplete() override { startupComplete_.exchange(true); }

  uint64_t AcquireTriggerHandle() override;
  void EnqueueRequest(std::unique_ptr<triggering::TriggerRequest> request) override;
  bool MergeIntoQueued(const std::function<bool(triggering::TriggerRequest&)>& merge) override;
  TavTimedPlaybackStatus GetTimedPlaybackSessionStatus(uint64_t session) override;
  void SetForegroundMediaAudioBehavior(int32_t index, int32_t behavior) override;
  TavResult TriggerCue(std::shared_ptr<bh::data::TriggerCue> cue) override;
  std::shared_ptr<triggering::ITriggerHost> Host() override { return seams_.host; }
  TavResult PauseProp(const bh::data::PropPauseRequest& request, int32_t messageId) override;

  // Lets the held-back requests run, in the order they came; the engine calls it once the first
  // display settings have executed.
  void ReleaseHeldBack();

  // For tests: the engine (null before start-up and after shut-down) and the loop.
  TriggerEngine* Engine() { return engine_.get(); }
  // Null before start-up; loop thread only.
  triggering::TriggerSequenceEngine* Sequences() { return sequences_.get(); }
  std::shared_ptr<event_loop::EventLoop> Loop() { return loop_; }
  bool HoldingBack();

 private:
  void SchedulePump();
  void DropQueuedRequests();
  void ProcessRequests();
  void Run(std::unique_ptr<triggering::TriggerRequest> request);
  void HandlePrerollAction(triggering::PrerollAction& request);
  void HandlePrerollCue(triggering::PrerollCue& request);
  void HandleTestPattern(triggering::TestPattern& request);
  void HandleClear(triggering::Clear& request);
  void HandleLogo(triggering::Logo& request);
  void HandleSlidesOnStageOnly(triggering::SlidesOnStageOnly& request);
  void HandleWorkspace(triggering::Workspace& request);
  void HandlePropPause(triggering::PropPause& request);
  void OnHeartbeatTimer();
  void Watchdog();
  // The watchdog thread's last act.
  void EndWatchdog();

  TriggerControllerSeams seams_;
  std::shared_ptr<event_loop::EventLoop> loop_;
  std::mutex queueMutex_;
  std::deque<std::unique_ptr<triggering::TriggerRequest>> requests_;
  std::deque<std::unique_ptr<triggering::TriggerRequest>> heldBack_;
  bool holdBack_ = true;
  bool pumpScheduled_ = false;  // under queueMutex_: a pump is posted and has not yet found the queue empty
  std::unique_ptr<TriggerEngine> engine_;
  // Made on the loop at start-up; the status query reads it from host threads.
  std::shared_ptr<triggering::TriggerSequenceEngine> sequences_;
  mutable std::mutex sequencesMutex_;
  // The registry of the instance this controller belongs to (the one current where it is made): its
  // faces are registered and its renderer found there only, whichever thread starts it.
  InterfaceRegistry& registry_;
  std::shared_ptr<NetworkTriggerController> network_;

  int64_t secondsWaitedForClient_ = 0;
  std::thread watchdog_;
  std::mutex watchdogMutex_;
  std::condition_variable watchdogCondition_;
  bool loopAlive_ = false;  // under watchdogMutex_
  int32_t silentPeriods_ = 0;
  std::atomic<bool> hung_{false};
  bool watchdogEnded_ = false;   // under watchdogMutex_
  bool detachWatchdog_ = false;  // under watchdogMutex_: a shut-down after the verdict left it running
  std::shared_ptr<event_loop::Timer> heartbeat_;
  std::atomic<bool> watchdogKilled_{false};
  std::atomic<int> watchdogSuspended_{0};
  std::atomic<bool> startupComplete_{false};
  // The host's current test-pattern state, shown as it changes.
  tav_data::EventId testPatternState_;
  // The capture questions of this instance, answered by the host.
  std::shared_ptr<triggering::CaptureRequests> captureRequests_;
};

}  // namespace tav
