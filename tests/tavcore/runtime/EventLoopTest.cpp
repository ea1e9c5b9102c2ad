#include "tavcore/runtime/EventLoop.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <stdexcept>

#include "tavcore/runtime/HostDoor.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/support/LogRecorder.h"
#include "tavcore/support/ManualLoopClock.h"
#include "support/ThreadState.h"

namespace tav::event_loop {
namespace {

// Records what ran on the loop, in order, and lets the test wait for a number of entries.
class Trace {
 public:
  std::function<void()> Mark(std::string name) {
    return [this, name] { Add(name); };
  }
  void Add(const std::string& name) {
    std::lock_guard lock(mutex_);
    entries_.push_back(name);
    cv_.notify_all();
  }
  std::vector<std::string> WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return entries_.size() >= count; });
    return entries_;
  }
  std::vector<std::string> Now() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> entries_;
};

class EventLoopTest : public ::testing::Test {
 protected:
  std::shared_ptr<test::ManualLoopClock> clock = std::make_shared<test::ManualLoopClock>();
  EventLoop loop{clock};
  Trace trace;

  // Queues a job that holds the worker until the gate, locked by the caller, opens.
  std::shared_ptr<Job> OccupyTheWorker(std::mutex& gate) {
    auto running = std::make_shared<std::promise<void>>();
    auto job = loop.QueueJob([running, &gate] {
      running->set_value();
      std::lock_guard wait(gate);
    }, [](JobStatus) {});
    running->get_future().wait();
    return job;
  }
};

TEST_F(EventLoopTest, PostedFunctionsRunInOrderOnTheLoopThread) {
  loop.Start(0);
  const auto caller = std::this_thread::get_id();
  for (const char* name : {"A", "B", "C"}) loop.Post(trace.Mark(name));
  const bool onOtherThread = loop.WaitEvent([&] { return std::this_thread::get_id() != caller; });
  EXPECT_TRUE(onOtherThread);
  EXPECT_EQ(trace.Now(), (std::vector<std::string>{"A", "B", "C"}));
}

// A loop works for the host its starter works for: its loop thread and its workers are bound to the
// starter's door, whichever thread posts, and whichever door is current meanwhile.
TEST_F(EventLoopTest, TheLoopsThreadsAreBoundToTheDoorOfTheThreadThatStartedIt) {
  HostDoor starters, posters;
  {
    const HostDoorBinding bound(&starters);
    loop.Start(1);
  }
  const HostDoorBinding other(&posters);
  EXPECT_EQ(loop.WaitEvent([] { return BoundHostDoor(); }), &starters);
  std::promise<HostDoor*> worker;
  loop.QueueJob([&] { worker.set_value(BoundHostDoor()); }, [](JobStatus) {});
  EXPECT_EQ(worker.get_future().get(), &starters);
}

TEST_F(EventLoopTest, PostedFunctionRunsBeforeDueTimersInTheirOrder) {
  loop.Start(0);
  // Hold the loop so that the timers and the posted function meet in one pass.
  std::mutex gate;
  std::unique_lock held(gate);
  std::promise<void> holding;
  loop.Post([&] {
    holding.set_value();
    std::lock_guard wait(gate);
  });
  holding.get_future().wait();
  loop.AddTimer(std::make_shared<Timer>(trace.Mark("t1"), 0, 100, true, *clock));
  loop.AddTimer(std::make_shared<Timer>(trace.Mark("t2"), 0, 100, true, *clock));
  loop.Post(trace.Mark("posted"));
  held.unlock();
  EXPECT_EQ(trace.WaitFor(3), (std::vector<std::string>{"posted", "t1", "t2"}));
}

TEST_F(EventLoopTest, TimersKeepAFixedCadenceAfterABusyLoop) {
  loop.Start(0);
  auto timer = loop.CreateTimer(trace.Mark("tick"), 10, false);
  ASSERT_NE(timer, nullptr);
  const int64_t firstDue = timer->DueTime();
  loop.WaitEvent([] {});
  EXPECT_TRUE(trace.Now().empty());  // one interval has not passed
  clock->Advance(35);                // three due times passed while nothing ran
  EXPECT_EQ(trace.WaitFor(3).size(), 3u);
  loop.WaitEvent([] {});
  EXPECT_EQ(trace.Now().size(), 3u);
  EXPECT_EQ(timer->DueTime(), firstDue + 30);
  clock->Advance(5);
  EXPECT_EQ(trace.WaitFor(4).size(), 4u);
}

TEST_F(EventLoopTest, SingleShotTimerFiresOnceAndLeaves) {
  loop.Start(0);
  auto timer = loop.CreateTimer(trace.Mark("once"), 10, true);
  clock->Advance(100);
  trace.WaitFor(1);
  clock->Advance(100);
  loop.WaitEvent([] {});
  EXPECT_EQ(trace.Now().size(), 1u);
  loop.RemoveTimer(timer);  // no longer listed: nothing happens
}

TEST_F(EventLoopTest, DisabledAndRemovedTimersDoNotFire) {
  loop.Start(0);
  auto disabled = loop.CreateTimer(trace.Mark("disabled"), 10, false);
  disabled->SetEnabled(false);
  auto removed = loop.CreateTimer(trace.Mark("removed"), 10, false);
  loop.RemoveTimer(removed);
  auto kept = loop.CreateTimer(trace.Mark("kept"), 10, true);
  clock->Advance(50);
  EXPECT_EQ(trace.WaitFor(1), std::vector<std::string>{"kept"});
  loop.WaitEvent([] {});
  EXPECT_EQ(trace.Now().size(), 1u);
}

TEST_F(EventLoopTest, StartBoundsWorkersAndIgnoresASecondStart) {
  loop.Start(1000);
  EXPECT_EQ(loop.WorkerCount(), 64u);
  loop.Start(3);
  EXPECT_EQ(loop.WorkerCount(), 64u);
  loop.Stop();
  EXPECT_FALSE(loop.IsRunning());
  loop.Start(2);
  EXPECT_EQ(loop.WorkerCount(), 2u);
}

TEST_F(EventLoopTest, JobsCompleteOnTheLoopThreadEvenWhenTheyThrow) {
  test::ReportRecorder host;
  test::LogRecorder log;
  loop.Start(2);
  std::promise<std::thread::id> loopThread;
  loop.Post([&] { loopThread.set_value(std::this_thread::get_id()); });
  const auto loopId = loopThread.get_future().get();
  std::promise<std::pair<JobStatus, bool>> done;
  auto job = loop.QueueJob([] { throw std::runtime_error("job failed"); },
                           [&](JobStatus s) { done.set_value({s, std::this_thread::get_id() == loopId}); });
  ASSERT_NE(job, nullptr);
  const auto [status, onLoop] = done.get_future().get();
  EXPECT_EQ(status, JobStatus::Complete);
  EXPECT_TRUE(onLoop);
  EXPECT_EQ(job->Status(), JobStatus::Complete);
  EXPECT_TRUE(log.Contains("2 Exception 0xe06d7363 at location 0x"));
  EXPECT_EQ(host.Messages().size(), 1u);
}

TEST_F(EventLoopTest, CancelledJobNeverRunsAndReportsCancelled) {
  loop.Start(1);
  std::mutex gate;
  std::unique_lock held(gate);
  auto blocker = OccupyTheWorker(gate);
  std::atomic<bool> ran{false};
  std::promise<JobStatus> completion;
  auto job = loop.QueueJob([&] { ran = true; }, [&](JobStatus s) { completion.set_value(s); });
  job->Cancel();
  EXPECT_EQ(completion.get_future().get(), JobStatus::Cancelled);
  blocker->Cancel();  // running: no effect
  held.unlock();
  loop.Stop();
  EXPECT_FALSE(ran);
  EXPECT_EQ(job->Status(), JobStatus::Cancelled);
  EXPECT_EQ(blocker->Status(), JobStatus::Complete);
}

// A job's completion commonly holds what holds the job: once the job ran, was cancelled or was
// discarded by a Stop, it must hold neither of its functions, or the two keep each other alive.
TEST_F(EventLoopTest, AJobLetsGoOfItsFunctionsOnceFinished) {
  enum class End { Run, Cancel, Discard };
  for (End end : {End::Run, End::Cancel, End::Discard}) {
    SCOPED_TRACE(static_cast<int>(end));
    loop.Start(1);
    std::mutex gate;
    std::unique_lock held(gate);
    auto blocker = OccupyTheWorker(gate);
    auto workToken = std::make_shared<int>(1);
    auto completionToken = std::make_shared<int>(2);
    std::weak_ptr<int> workSeen = workToken;
    std::weak_ptr<int> completionSeen = completionToken;
    std::promise<void> completed;
    auto job = loop.QueueJob([token = std::move(workToken)] {},
                             [token = std::move(completionToken), &completed](JobStatus status) {
                               if (status == JobStatus::Complete) completed.set_value();
                             });
    if (end == End::Cancel) job->Cancel();
    if (end == End::Discard) {
      std::thread stopper([&] { loop.Stop(); });
      while (loop.IsRunning()) std::this_thread::yield();
      held.unlock();
      stopper.join();
    } else {
      held.unlock();
      if (end == End::Run) completed.get_future().wait();
      loop.Stop();
    }
    EXPECT_EQ(job->Status(), end == End::Run ? JobStatus::Complete : JobStatus::Cancelled);
    EXPECT_TRUE(workSeen.expired());
    EXPECT_TRUE(completionSeen.expired());
  }
}

TEST_F(EventLoopTest, InvalidArgumentsAreReportedToTheHost) {
  test::ReportRecorder host;
  EXPECT_EQ(loop.CreateTimer([] {}, 10, false), nullptr);  // not running
  loop.Start(0);
  EXPECT_EQ(loop.QueueJob([] {}, [](JobStatus) {}), nullptr);
  loop.Post(nullptr);
  loop.WaitEvent([] {});
  EXPECT_TRUE(host.SawHandledException("Must call Start() with a non-zero thread count"));
  EXPECT_TRUE(host.SawHandledException("Must have valid a function pointer"));
  EXPECT_EQ(host.Messages().size(), 3u);  // the third: the empty function failing when run
}

TEST_F(EventLoopTest, WaitEventReturnsOnAStoppedLoopOrAFailingFunction) {
  test::ReportRecorder host;
  EXPECT_EQ(loop.WaitEvent([] { return 7; }), 0);
  EXPECT_TRUE(host.SawHandledException("Event loop must be running"));
  loop.Start(0);
  EXPECT_EQ(loop.WaitEvent([] { return 7; }), 7);
  EXPECT_EQ(loop.WaitEvent([]() -> int { throw std::runtime_error("x"); }), 0);
  EXPECT_EQ(loop.WaitEvent([] { return 8; }), 8);  // the loop went on
}

TEST_F(EventLoopTest, StopDiscardsQueuedWork) {
  loop.Start(1);
  std::mutex gate;
  std::unique_lock held(gate);
  loop.Post([&] { std::lock_guard wait(gate); });
  loop.Post(trace.Mark("never"));
  auto timer = loop.CreateTimer(trace.Mark("never timer"), 1, false);
  std::thread stopper([&] { loop.Stop(); });
  while (loop.IsRunning()) std::this_thread::yield();
  held.unlock();
  stopper.join();
  EXPECT_TRUE(trace.Now().empty());
  loop.Start(0);
  EXPECT_EQ(loop.WaitEvent([] { return 1; }), 1);
}

// A loop stopped while a long queue waits behind a busy function runs none of it: the posted functions
// go unrun, every queued job is cancelled unrun (its completion, which would run on the stopped loop,
// too), and a thread waiting for its own function in the queue is let go with an empty result.
TEST_F(EventLoopTest, StopWithALongQueueRunsNoneOfItAndLetsItsWaitersGo) {
  constexpr int kPosted = 100000;
  constexpr int kJobs = 2000;
  loop.Start(1);
  std::mutex gate;
  std::unique_lock held(gate);
  const auto busyJob = OccupyTheWorker(gate);
  std::promise<void> busy;
  loop.Post([&] {
    busy.set_value();
    std::lock_guard wait(gate);
  });
  busy.get_future().wait();
  std::atomic<int> ran{0};
  for (int i = 0; i < kPosted; ++i) loop.Post([&] { ++ran; });
  std::vector<std::shared_ptr<Job>> jobs;
  for (int i = 0; i < kJobs; ++i) jobs.push_back(loop.QueueJob([&] { ++ran; }, [&](JobStatus) { ++ran; }));
  std::atomic<pid_t> waiterId{0};
  int waited = -1;
  std::thread waiter([&] {
    waiterId = tavtest::CurrentThreadId();
    waited = loop.WaitEvent([] { return 5; });
  });
  while (waiterId.load() == 0) std::this_thread::yield();
  ASSERT_TRUE(tavtest::WaitUntilSleeping(waiterId.load()));  // its function is queued: it waits for it
  std::thread stopper([&] { loop.Stop(); });
  while (loop.IsRunning()) std::this_thread::yield();
  held.unlock();
  stopper.join();
  waiter.join();
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(waited, 0);
  int cancelled = 0;
  for (const auto& job : jobs) cancelled += job->Status() == JobStatus::Cancelled;
  EXPECT_EQ(cancelled, kJobs);
  EXPECT_EQ(busyJob->Status(), JobStatus::Complete);
}

// Work whose copy blocks, once armed, until released: it holds QueueJob between its running test and
// the queue while the test stops the loop.
struct StallingCopy {
  struct Gate {
    std::atomic<bool> armed{false};
    std::promise<void> entered;
    std::promise<void> release;
  };
  StallingCopy(std::shared_ptr<Gate> g, std::function<void()> f) : gate(std::move(g)), work(std::move(f)) {}
  StallingCopy(StallingCopy&&) = default;
  StallingCopy(const StallingCopy& other) : gate(other.gate), work(other.work) {
    if (gate->armed.exchange(false)) {
      gate->entered.set_value();
      gate->release.get_future().wait();
    }
  }
  void operator()() const { work(); }
  std::shared_ptr<Gate> gate;
  std::function<void()> work;
};

TEST_F(EventLoopTest, WorkQueuedWhileTheLoopStopsDoesNotOutliveTheStop) {
  test::ReportRecorder host;
  loop.Start(1);
  auto gate = std::make_shared<StallingCopy::Gate>();
  const std::function<void()> stale = StallingCopy(gate, trace.Mark("stale"));
  gate->armed = true;
  std::shared_ptr<Job> staleJob;
  std::thread queuer([&] { staleJob = loop.QueueJob(stale, [](JobStatus) {}); });
  gate->entered.get_future().wait();
  loop.Stop();
  gate->release.set_value();
  queuer.join();
  EXPECT_EQ(staleJob, nullptr);
  EXPECT_TRUE(host.SawHandledException("Must call Start() with a non-zero thread count"));

  // One worker takes jobs in queue order: a stale job would run before this one.
  loop.Start(1);
  std::promise<void> fresh;
  loop.QueueJob(trace.Mark("fresh"), [&](JobStatus) { fresh.set_value(); });
  fresh.get_future().wait();
  EXPECT_EQ(trace.Now(), std::vector<std::string>{"fresh"});
}

TEST_F(EventLoopTest, StopOnItsOwnThreadIsRefusedYetEndsTheLoop) {
  for (const uint32_t workers : {0u, 2u}) {
    auto own = std::make_unique<EventLoop>(clock);
    own->Start(workers);
    std::promise<std::error_code> refused;
    own->Post([&] {
      try {
        own->Stop();
      } catch (const std::system_error& e) {
        refused.set_value(e.code());
      }
    });
    EXPECT_EQ(refused.get_future().get(), std::errc::resource_deadlock_would_occur);
    EXPECT_FALSE(own->IsRunning());
    own->Start(1);  // no thread of the refused Stop is left behind to trip over
    EXPECT_EQ(own->WaitEvent([] { return 5; }), 5);
    // Destroyed on its own loop thread, as the last owner may be.
    std::promise<void> destroyed;
    own->Post([&] {
      own.reset();
      destroyed.set_value();
    });
    destroyed.get_future().wait();
  }
}

struct LetGoThread {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
  bool ranLaterWork = false;
  void Set(bool LetGoThread::*flag) {
    std::lock_guard lock(mutex);
    this->*flag = true;
    changed.notify_all();
  }
};

// Tells the test when the thread that first ran it ends.
struct EndOfThread {
  LetGoThread* watch = nullptr;
  ~EndOfThread() {
    if (watch) watch->Set(&LetGoThread::ended);
  }
};

TEST_F(EventLoopTest, ThreadLetGoByStopAndDetachDoesNotServeTheNextStart) {
  LetGoThread letGo;
  std::mutex firstGate, secondGate;
  std::unique_lock firstHeld(firstGate), secondHeld(secondGate);
  loop.Start(0);
  std::promise<void> hung;
  loop.Post([&] {
    thread_local EndOfThread end;
    end.watch = &letGo;
    hung.set_value();
    std::lock_guard wait(firstGate);
  });
  hung.get_future().wait();
  loop.StopAndDetach();

  loop.Start(0);
  std::promise<void> busy;
  loop.Post([&] {
    busy.set_value();
    std::lock_guard wait(secondGate);
  });
  busy.get_future().wait();  // the new loop thread is held; later work waits behind it
  loop.Post([&] { letGo.Set(&LetGoThread::ranLaterWork); });
  firstHeld.unlock();  // the detached thread comes back from its function
  {
    std::unique_lock lock(letGo.mutex);
    letGo.changed.wait(lock, [&] { return letGo.ended || letGo.ranLaterWork; });
    EXPECT_TRUE(letGo.ended);
    EXPECT_FALSE(letGo.ranLaterWork);
  }
  secondHeld.unlock();
  loop.WaitEvent([] {});
  std::lock_guard lock(letGo.mutex);
  EXPECT_TRUE(letGo.ranLaterWork);
}

TEST(EventLoopSteady, IdleLoopWaitsWithoutADeadlineAndStillWakes) {
  EventLoop loop;
  loop.Start(1);
  EXPECT_EQ(loop.WaitEvent([] { return 3; }), 3);
  std::promise<void> fired;
  auto timer = loop.CreateTimer([&] { fired.set_value(); }, 1'000'000, true);  // 1 ms
  fired.get_future().wait();
  loop.StopAndDetach();
  EXPECT_FALSE(loop.IsRunning());
}

}  // namespace
}  // namespace tav::event_loop
