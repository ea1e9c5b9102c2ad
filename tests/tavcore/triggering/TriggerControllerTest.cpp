// The trigger controller on its own loop with a manual clock: the queue and its hold-back, the
// watchdog, start-up and shut-down, and many host threads queueing at once.
#include "tavcore/triggering/TriggerController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "platform/clock/Clock.h"
#include "tavcore/support/InstanceDoor.h"
#include "tavcore/support/LogRecorder.h"
#include "tavcore/support/ManualLoopClock.h"
#include "tavcore/support/TriggerFixture.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/support/RecordingTriggerHost.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using triggering::TriggerRequest;

using test::Request;

triggering::PrerollAction ClearAction(uint64_t handle) {
  triggering::PrerollAction request;
  request.handle = handle;
  request.action.set_type(bh::data::Action::ACTION_TYPE_CLEAR);
  request.action.mutable_clear()->set_target_layer(bh::data::Action::ClearType::CLEAR_TARGET_LAYER_SLIDE);
  return request;
}

class TriggerControllerTest : public ::testing::Test {
 protected:
  explicit TriggerControllerTest(std::chrono::nanoseconds watchdogPeriod = 10s, int64_t heartbeatPeriod = 3'000'000'000,
                                 std::chrono::nanoseconds drainLimit = 5s)
      : controller(TriggerControllerSeams{clock, heartbeatPeriod, watchdogPeriod, host,
                                          [this] {
                                            if (verdictPending) verdictPending();
                                          },
                                          drainLimit}) {}

  void Start() { ASSERT_EQ(controller.Start(nullptr, ""), 0); }

  // Shut-down waits for the engine's drain, which runs on its 16 ms update: the clock moves until
  // the controller has stopped (bounded).
  TavResult Stop() {
    auto stopped = std::async(std::launch::async, [this] { return controller.Stop(); });
    for (int i = 0; i < 2000 && stopped.wait_for(1ms) != std::future_status::ready; ++i)
      clock->Advance(TriggerEngine::kUpdatePeriod);
    return stopped.get();
  }

  // Runs a function on the loop and waits for it: everything queued before it has run.
  void Drain() {
    controller.Loop()->WaitEvent([] {});
  }

  test::ReportRecorder reports;
  test::LogRecorder log;
  std::shared_ptr<test::ManualLoopClock> clock = std::make_shared<test::ManualLoopClock>();
  std::shared_ptr<test::RecordingTriggerHost> host = std::make_shared<test::RecordingTriggerHost>();
  std::function<void()> verdictPending;
  TriggerController controller;
};

// Until the first display settings have executed only activations and workspaces run; then the
// held-back requests run in the order they came.
TEST_F(TriggerControllerTest, RequestsWaitForTheFirstDisplaySettings) {
  Start();
  const uint64_t first = controller.AcquireTriggerHandle();
  const uint64_t second = controller.AcquireTriggerHandle();
  const uint64_t workspace = controller.AcquireTriggerHandle();
  controller.EnqueueRequest(Request(ClearAction(first)));
  controller.EnqueueRequest(Request(ClearAction(second)));
  triggering::Workspace settings;
  settings.handle = workspace;
  controller.EnqueueRequest(Request(std::move(settings)));
  ASSERT_TRUE(host->WaitFor("op 3 1"));
  EXPECT_THAT(host->Lines(), ::testing::Not(::testing::Contains("op 1 0")));
  EXPECT_TRUE(controller.HoldingBack());

  controller.EnqueueRequest(Request(triggering::ActivateHandle{workspace, 0}));
  Drain();
  clock->Advance(TriggerEngine::kUpdatePeriod);
  ASSERT_TRUE(host->WaitFor("op 3 2"));
  ASSERT_TRUE(host->WaitFor("op 2 1"));
  EXPECT_FALSE(controller.HoldingBack());
  const auto lines = host->Lines();
  const auto at = [&](const char* line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  EXPECT_LT(at("op 3 2"), at("op 1 0"));
  EXPECT_LT(at("op 1 0"), at("op 2 0"));

  // A second workspace after the release carries no release of its own.
  triggering::Workspace again;
  again.handle = controller.AcquireTriggerHandle();
  controller.EnqueueRequest(Request(std::move(again)));
  ASSERT_TRUE(host->WaitFor("op 4 1"));
  EXPECT_EQ(Stop(), 0);
}

TEST_F(TriggerControllerTest, ARequestQueuedBeforeStartUpRunsOnceStarted) {
  triggering::Workspace settings;
  settings.handle = 7;
  controller.EnqueueRequest(Request(std::move(settings)));
  Start();
  EXPECT_EQ(controller.AcquireTriggerHandle(), 1u);
  controller.EnqueueRequest(Request(triggering::StageMessage{"", false}));
  ASSERT_TRUE(host->WaitFor("op 7 1"));
  EXPECT_EQ(Stop(), 0);
}

// Nothing else is queued after start-up: the held-back clear must not stop the workspace behind it.
TEST_F(TriggerControllerTest, RequestsQueuedBeforeStartUpRunWithoutAnotherRequest) {
  controller.EnqueueRequest(Request(ClearAction(5)));
  triggering::Workspace settings;
  settings.handle = 7;
  controller.EnqueueRequest(Request(std::move(settings)));
  Start();
  ASSERT_TRUE(host->WaitFor("op 7 1"));
  EXPECT_TRUE(controller.HoldingBack());
  EXPECT_EQ(Stop(), 0);
}

TEST_F(TriggerControllerTest, ShutdownLogsNothingHungAndEndsTheEngine) {
  Start();
  controller.SetStartupComplete();
  clock->Advance(3'000'000'000);  // the heartbeat that starts the watchdog
  Drain();
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(controller.Engine(), nullptr);
  EXPECT_FALSE(reports.SawHandledException("TriggerController event loop is hung."));
}

// Eight host threads at once: every handle is unique and every request reaches the loop.
TEST_F(TriggerControllerTest, ManyHostThreadsQueueAtOnce) {
  Start();
  constexpr int kThreads = 8;
  constexpr int kEach = 1250;
  std::vector<std::vector<uint64_t>> handles(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const uint64_t handle = controller.AcquireTriggerHandle();
        handles[static_cast<size_t>(t)].push_back(handle);
        controller.EnqueueRequest(Request(triggering::ActivateHandle{handle, 0}));
      }
    });
  for (auto& thread : threads) thread.join();
  Drain();
  std::set<uint64_t> unique;
  for (const auto& list : handles) unique.insert(list.begin(), list.end());
  EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(*unique.begin(), 1u);
  EXPECT_EQ(*unique.rbegin(), static_cast<uint64_t>(kThreads * kEach));
  int unknown = 0;
  for (const auto& line : log.Lines()) unknown += line.find("Tried to activate invalid trigger handle") != std::string::npos;
  EXPECT_EQ(unknown, kThreads * kEach);
  EXPECT_EQ(Stop(), 0);
}

// A stop with a long queue of requests behind a busy loop drops them all: none of them runs.
TEST_F(TriggerControllerTest, AStopDropsTheQueuedRequestsUnrun) {
  constexpr int kQueued = 20000;
  Start();
  std::promise<void> open;
  std::promise<void> busy;
  controller.Loop()->Post([&busy, gate = open.get_future().share()] {
    busy.set_value();
    gate.wait();
  });
  busy.get_future().wait();
  for (int i = 0; i < kQueued; ++i)
    controller.EnqueueRequest(Request(triggering::ActivateHandle{controller.AcquireTriggerHandle(), 0}));
  auto stopped = std::async(std::launch::async, [this] { return controller.Stop(); });
  const std::string dropped = "dropping " + std::to_string(kQueued) + " queued and 0 held-back requests";
  for (int i = 0; i < 30000 && !log.Contains(dropped); ++i) std::this_thread::sleep_for(1ms);  // bounded, not pacing
  EXPECT_TRUE(log.Contains(dropped));
  open.set_value();
  for (int i = 0; i < 2000 && stopped.wait_for(1ms) != std::future_status::ready; ++i)
    clock->Advance(TriggerEngine::kUpdatePeriod);
  EXPECT_EQ(stopped.get(), 0);
  EXPECT_FALSE(log.Contains("Tried to activate invalid trigger handle"));
}

// One pump at a time, and none once the queue is empty: after each request the trigger loop comes to
// rest. A pump that scheduled another when it returned normally kept the loop busy for ever, each pump
// posting the next.
TEST_F(TriggerControllerTest, TheLoopComesToRestOnceTheQueueIsEmpty) {
  Start();
  const auto loopThread = controller.Loop()->WaitEvent([] { return std::this_thread::get_id(); });
  for (int i = 0; i < 3; ++i) {
    triggering::Workspace settings;
    settings.handle = controller.AcquireTriggerHandle();
    const std::string ready = "op " + std::to_string(settings.handle) + " 1";
    controller.EnqueueRequest(Request(std::move(settings)));
    ASSERT_TRUE(host->WaitFor(ready));
    const size_t seen = clock->Rests(loopThread);
    controller.Loop()->Post([] {});  // wakes the loop, which rests again once nothing is left for it
    const bool rested = clock->RestsAfter(loopThread, seen, 10s);
    EXPECT_TRUE(rested) << "request " << i;
    if (!rested) break;
  }
  EXPECT_EQ(Stop(), 0);
}

// A preroll job that never ends keeps its operation from the drain: the stop gives the drain up at its
// limit, says so with the engine's dump, and still stops the loop and lets the engine go (the job ends
// once the test lets it, for the loop's workers to be joined).
class TriggerDrainLimitTest : public TriggerControllerTest {
 protected:
  TriggerDrainLimitTest() : TriggerControllerTest(10s, 3'000'000'000, 50ms) {}
};

// Its job says when a worker has taken it: a job still queued when the stop cancels the operation is
// dropped with it, and the drain then ends at once.
class StuckPrerollHandler final : public ActionHandler {
 public:
  StuckPrerollHandler(std::shared_future<void> gate, std::shared_ptr<std::promise<void>> taken)
      : gate_(std::move(gate)), taken_(std::move(taken)) {}
  bool Create(ActionContext&) override { return true; }
  void Resolve(ActionContext&) override {}
  void Preroll(ActionContext& c) override {
    c.engine.QueueStepJob(c.step, [gate = gate_, taken = taken_] {
      taken->set_value();
      gate.wait();
      return true;
    });
  }
  void Execute(ActionContext&) override {}

 private:
  std::shared_future<void> gate_;
  std::shared_ptr<std::promise<void>> taken_;
};

TEST_F(TriggerDrainLimitTest, ADrainThatCannotEndIsGivenUpAndTheStopStillEnds) {
  Start();
  std::promise<void> open;
  auto taken = std::make_shared<std::promise<void>>();
  std::future<void> jobTaken = taken->get_future();
  controller.Loop()->WaitEvent([&] {
    TriggerEngine& engine = *controller.Engine();
    auto operation = engine.CreateInternalOperation(engine.AcquireTriggerHandle(), "stuck", 1, false, 0);
    engine.AddHandlerStep(operation, 0, bh::data::Action::ACTION_TYPE_MEDIA,
                          std::make_unique<StuckPrerollHandler>(open.get_future().share(), taken));
    engine.SubmitOperation(operation);
  });
  for (int i = 0; i < 30000 && jobTaken.wait_for(1ms) != std::future_status::ready; ++i)  // bounded, not pacing
    clock->Advance(TriggerEngine::kUpdatePeriod);
  ASSERT_EQ(jobTaken.wait_for(0s), std::future_status::ready) << "no worker took the preroll job";
  auto stopped = std::async(std::launch::async, [this] { return controller.Stop(); });
  const char* gaveUp = "the trigger engine did not drain within 50 ms";
  for (int i = 0; i < 30000 && !log.Contains(gaveUp); ++i) {  // bounded, not pacing
    clock->Advance(TriggerEngine::kUpdatePeriod);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(log.Contains(gaveUp));
  open.set_value();
  EXPECT_EQ(stopped.get(), 0);
  EXPECT_TRUE(log.Contains("  Operation 0: [Canceled] (1) \"stuck\""));
  EXPECT_EQ(controller.Engine(), nullptr);
}

class TriggerWatchdogTest : public TriggerControllerTest {
 protected:
  TriggerWatchdogTest() : TriggerControllerTest(20ms) {}
};

// The watchdog's periods on a manual clock. The heartbeat comes with the engine's update, so that
// one step of the loop's clock runs both and leaves the loop idle: after a verdict the loop is let
// go, not stopped, and a loop still running a pass would outlive the controller the fixture frees
// (the core keeps a controller whose stop failed).
class TriggerWatchdogClockTest : public TriggerControllerTest {
 protected:
  static constexpr int64_t kPeriod = 10'000'000'000;
  TriggerWatchdogClockTest() : TriggerControllerTest(std::chrono::nanoseconds(kPeriod), TriggerEngine::kUpdatePeriod) {}

  // Starts the watchdog with one heartbeat and returns the watchdog clock's time then; the loop is
  // idle afterwards (nothing is due until the loop's clock moves again).
  int64_t StartWatchdog() {
    Start();
    // The heartbeat due at the start must fire before start-up completes, or it starts the watchdog and
    // the next one wakes it in the middle of its periods.
    Settle();
    controller.SetStartupComplete();
    const int64_t start = watchdogClock->NowNs();
    clock->Advance(TriggerEngine::kUpdatePeriod);  // the heartbeat that starts the watchdog
    Settle();
    return start;
  }
  // Waits until the loop has run what was due: a drain's task runs before the timers of its own pass,
  // the second drain comes after that pass.
  void Settle() {
    Drain();
    Drain();
  }
  // Steps the watchdog through `periods` silent periods from `start`; false when it stopped waiting early.
  bool SilentPeriods(int64_t start, int periods) {
    for (int period = 1; period <= periods; ++period) {
      if (!WatchdogWaitsUntil(start + period * kPeriod)) return false;
      watchdogClock->AdvanceTo(start + period * kPeriod);
    }
    return true;
  }
  // The watchdog waits for the end of its period at `deadline`; false when it never got there.
  bool WatchdogWaitsUntil(int64_t deadline) { return watchdogClock->AwaitWaitersAt(1, deadline, 30000); }
  bool Hung() { return reports.SawHandledException("TriggerController event loop is hung."); }
  // The verdict is the watchdog's last act: its report comes without more time.
  bool AwaitHung() {
    for (int i = 0; i < 30000 && !Hung(); ++i) std::this_thread::sleep_for(1ms);  // bounded, not pacing
    return Hung();
  }
  tavplatform::clock::ScopedManualClock watchdogClock;
};

// No heartbeat comes (the loop's clock stands still): after three silent periods the loop is
// declared hung, the engine's state is dumped and shut-down answers -6 at once.
TEST_F(TriggerWatchdogClockTest, ThreeSilentPeriodsDeclareTheLoopHung) {
  const int64_t start = StartWatchdog();
  ASSERT_TRUE(SilentPeriods(start, 3));
  ASSERT_TRUE(AwaitHung());
  EXPECT_TRUE(log.Contains("Client is ready.  Watchdog starting."));
  EXPECT_TRUE(log.Contains("TriggerController::Watchdog() calling DumpingStateToLog..."));
  EXPECT_TRUE(log.Contains("Operation table: 0 live operations"));
  EXPECT_EQ(controller.Stop(), TriggerController::kLoopHung);
}

// Two instances' doors, each leading to a host record with a log function of its own, the newer one's
// current; the controller is the earlier instance's, started on its thread. The watchdog's own thread
// tells the earlier host what it found, and nothing reaches the newer host.
// The doors first: they outlive the controller and whatever of its threads a hang lets go.
struct TwoInstanceDoors {
  test::InstanceDoor earlier, newer;
};

class TriggerWatchdogOfTheEarlierInstanceTest : protected TwoInstanceDoors, public TriggerWatchdogClockTest {
 protected:
  TriggerWatchdogOfTheEarlierInstanceTest() { SetCurrentHostDoor(&newer.door); }
  ~TriggerWatchdogOfTheEarlierInstanceTest() override { SetCurrentHostDoor(nullptr); }
};

TEST_F(TriggerWatchdogOfTheEarlierInstanceTest, TheWatchdogTellsItsOwnHost) {
  int64_t start = 0;
  {
    const HostDoorBinding binding(&earlier.door);
    start = StartWatchdog();
  }
  ASSERT_TRUE(SilentPeriods(start, 3));
  ASSERT_TRUE(AwaitHung());
  EXPECT_TRUE(earlier.Logged("Client is ready.  Watchdog starting."));
  EXPECT_TRUE(earlier.Logged("TriggerController::Watchdog() calling DumpingStateToLog..."));
  EXPECT_TRUE(earlier.Logged("Operation table: 0 live operations"));
  EXPECT_EQ(controller.Stop(), TriggerController::kLoopHung);
  EXPECT_EQ(newer.Lines(), std::vector<std::string>{});
}

// Three silent periods less a nanosecond bring no verdict, the third period's end brings it.
TEST_F(TriggerWatchdogClockTest, TheThirdSilentPeriodsEndDeclaresTheHang) {
  const int64_t start = StartWatchdog();
  ASSERT_TRUE(SilentPeriods(start, 2));
  ASSERT_TRUE(WatchdogWaitsUntil(start + 3 * kPeriod));
  watchdogClock->AdvanceTo(start + 3 * kPeriod - 1);
  ASSERT_TRUE(WatchdogWaitsUntil(start + 3 * kPeriod));
  EXPECT_FALSE(Hung());
  watchdogClock->AdvanceTo(start + 3 * kPeriod);
  EXPECT_TRUE(AwaitHung());
  EXPECT_EQ(controller.Stop(), TriggerController::kLoopHung);
}

// A verdict on its way when the shut-down begins: the shut-down answers the hang when the verdict
// came first; otherwise the watchdog leaves the stopped loop alone. Never a clean stop together with
// a hang: the core would free a controller whose let-go loop may still run.
class TriggerVerdictMeetsShutDownTest : public TriggerWatchdogClockTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Holds the watchdog between its last silent period and its verdict until opened (at the latest
  // when the test ends, so that the fixture's join never waits on it).
  struct Gate {
    std::shared_ptr<std::promise<void>> reached = std::make_shared<std::promise<void>>();
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    bool isOpen = false;
    void Open() {
      if (!std::exchange(isOpen, true)) open.set_value();
    }
    ~Gate() { Open(); }
  };
};

TEST_P(TriggerVerdictMeetsShutDownTest, EitherTheHangOrNone) {
  const bool verdictFirst = GetParam();
  Gate gate;
  verdictPending = [reached = gate.reached, opened = gate.opened] {
    reached->set_value();
    opened.wait();
  };
  const int64_t start = StartWatchdog();
  ASSERT_TRUE(SilentPeriods(start, 3));
  ASSERT_EQ(gate.reached->get_future().wait_for(30s), std::future_status::ready);
  if (verdictFirst) {
    gate.Open();
    ASSERT_TRUE(AwaitHung());
    EXPECT_EQ(controller.Stop(), TriggerController::kLoopHung);
    return;
  }
  auto stopped = std::async(std::launch::async, [this] { return controller.Stop(); });
  // The shut-down has looked for a verdict once it stopped the loop; its drain runs on the engine's
  // update, so the loop's clock moves meanwhile (bounded).
  for (int i = 0; i < 30000 && controller.Loop()->IsRunning(); ++i) {
    clock->Advance(TriggerEngine::kUpdatePeriod);
    std::this_thread::sleep_for(1ms);
  }
  const bool loopStopped = !controller.Loop()->IsRunning();
  gate.Open();  // before any assertion: the shut-down waits for the watchdog
  ASSERT_TRUE(loopStopped);
  ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(stopped.get(), 0);
  EXPECT_FALSE(Hung());
}

INSTANTIATE_TEST_SUITE_P(Orders, TriggerVerdictMeetsShutDownTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "VerdictFirst" : "ShutDownFirst";
                         });

// A loop declared hung: its controller's stop answers the hang at once, whether the watchdog's report
// has come back or the host still holds it, and the core then keeps the controller for good. Nothing
// of the watchdog is left to join at the process's exit (the thread sanitizer reports a thread that
// nothing joined; here its task must end and its stack be given back, which an unjoined thread keeps),
// and the next controller works. Each case in a process of its own, which exits with the hung
// controller kept.
class TriggerHungControllerKeptTest : public TriggerWatchdogClockTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The host's report callback, which notes the watchdog's thread (its task and an address in its stack)
  // and, when held, holds the hang's report until opened.
  struct HeldReport {
    bool holds = false;
    std::atomic<long> task{0};
    std::atomic<uintptr_t> stack{0};
    std::promise<void> reached;
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
  };
  static bool HoldReport(const std::string& text, void* user) {
    if (text != "TriggerController event loop is hung.") return true;
    auto* held = static_cast<HeldReport*>(user);
    // The thread's own record, which glibc keeps at the top of its stack (a sanitizer's fake frames do not).
    held->stack.store(reinterpret_cast<uintptr_t>(pthread_self()));
    held->task.store(syscall(SYS_gettid));
    held->reached.set_value();
    if (held->holds) held->opened.wait();
    return true;
  }

  // Whether the watchdog's thread is gone for good once the hang is answered: its task has ended, and its
  // stack was given back, as glibc does for a thread that was joined or let go once it ended (with its
  // cache of stacks off, at the next thread's end). One that nothing joins keeps its stack mapped.
  static bool WatchdogGone(const HeldReport& held) {
    const std::string task = "/proc/self/task/" + std::to_string(held.task.load());
    bool ended = false;
    for (int i = 0; i < 30000 && !ended; ++i) {
      std::ifstream status(task + "/status");
      ended = !status.is_open();
      if (!ended) std::this_thread::sleep_for(1ms);
    }
    if (!ended) return false;
    std::thread([] {}).join();  // its end frees the stacks no thread holds
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
      unsigned long long from = 0, to = 0;
      if (std::sscanf(line.c_str(), "%llx-%llx", &from, &to) == 2 && from <= held.stack.load() &&
          held.stack.load() < to)
        return false;
    }
    return true;
  }

  // What the child runs; true when every step went as it should.
  bool HangKeepAndGoOn(bool reportHeld) {
    // The watchdog may still be on its way out of the callback when this returns.
    static HeldReport held;
    held.holds = reportHeld;
    SetHandledExceptionSink(&HoldReport, &held);
    const int64_t start = StartWatchdog();
    if (!SilentPeriods(start, 3)) return false;
    // The report reaches the host either way (this sink in place of the fixture's recorder).
    if (held.reached.get_future().wait_for(30s) != std::future_status::ready) return false;
    auto stopped = std::async(std::launch::async, [this] { return controller.Stop(); });
    const bool answered = stopped.wait_for(30s) == std::future_status::ready;
    held.open.set_value();
    if (!answered || stopped.get() != TriggerController::kLoopHung) return false;
    if (!reportHeld && !log.Contains("Operation table: 0 live operations")) return false;
    if (!WatchdogGone(held)) return false;

    TriggerController next(TriggerControllerSeams{clock, TriggerEngine::kUpdatePeriod,
                                                  std::chrono::nanoseconds(kPeriod), host, nullptr, 5s});
    if (next.Start(nullptr, "") != 0) return false;
    triggering::Workspace settings;
    settings.handle = next.AcquireTriggerHandle();
    const std::string ready = "op " + std::to_string(settings.handle) + " 1";
    next.EnqueueRequest(Request(std::move(settings)));
    if (!host->WaitFor(ready)) return false;
    auto nextStopped = std::async(std::launch::async, [&next] { return next.Stop(); });
    for (int i = 0; i < 2000 && nextStopped.wait_for(1ms) != std::future_status::ready; ++i)
      clock->Advance(TriggerEngine::kUpdatePeriod);
    return nextStopped.get() == 0;
  }
};

TEST_P(TriggerHungControllerKeptTest, LeavesNoWatchdogBehind) {
  const bool reportHeld = GetParam();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Read as the child starts: a stack given back is unmapped, not kept for the next thread.
  setenv("GLIBC_TUNABLES", "glibc.pthread.stack_cache_size=0", 1);
  EXPECT_EXIT(std::exit(HangKeepAndGoOn(reportHeld) ? 0 : 1), ::testing::ExitedWithCode(0),
              ::testing::Not(::testing::HasSubstr("ThreadSanitizer")));
}

INSTANTIATE_TEST_SUITE_P(Reports, TriggerHungControllerKeptTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "HeldByTheHost" : "Returned";
                         });

TEST_F(TriggerWatchdogTest, AKilledWatchdogNeverDeclaresAHang) {
  Start();
  controller.KillWatchdog();
  controller.SetStartupComplete();
  clock->Advance(3'000'000'000);
  Drain();
  EXPECT_EQ(Stop(), 0);
  EXPECT_FALSE(reports.SawHandledException("TriggerController event loop is hung."));
}

}  // namespace
}  // namespace tav
