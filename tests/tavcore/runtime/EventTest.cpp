#include "tavcore/runtime/Event.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <stdexcept>
#include <thread>

#include "support/ThreadState.h"
#include "tavcore/support/LogRecorder.h"

namespace tav_data {
namespace {

struct Recorder {
  std::mutex mutex;
  std::vector<std::string> calls;
  void Add(std::string s) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(s));
  }
};

TEST(Event, DeliversToHandlersInSubscriptionOrderOnAnotherThread) {
  Event<const int&> event;
  Recorder r;
  const auto caller = std::this_thread::get_id();
  bool sameThread = false;
  EventId a = event.Add([&](const int& v) {
    sameThread = std::this_thread::get_id() == caller;
    r.Add("a" + std::to_string(v));
  });
  EventId b = event.Add([&](const int& v) { r.Add("b" + std::to_string(v)); });
  EventId c = event.Add([&](const int& v) { r.Add("c" + std::to_string(v)); });
  event.Raise(1);
  event.Raise(2);
  event.WaitForPendingRaise();
  EXPECT_FALSE(sameThread);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"a1", "b1", "c1", "a2", "b2", "c2"}));
}

TEST(Event, NoSubscribersStartsNothing) {
  tav::TaskPool& pool = tav::TaskPool::Shared();
  Event<const int&> event;
  const uint64_t before = pool.SubmittedCount();
  event.Raise(5);
  event.WaitForPendingRaise();
  EXPECT_EQ(event.SubscriberCount(), 0u);
  EXPECT_EQ(pool.SubmittedCount(), before) << "a delivery was started for nobody";

  // The count does see a delivery: one subscriber, one task.
  EventId id = event.Add([](const int&) {});
  event.Raise(6);
  event.WaitForPendingRaise();
  EXPECT_EQ(pool.SubmittedCount(), before + 1);
}

TEST(Event, RemoveIsIdempotentAndHarmlessAfterTheEvent) {
  EventId late;
  Recorder r;
  {
    Event<const int&> event;
    EventId id = event.Add([&](const int&) { r.Add("x"); });
    late = event.Add([&](const int&) { r.Add("y"); });
    id.Remove();
    id.Remove();
    event.Raise(1);
    event.WaitForPendingRaise();
    EXPECT_EQ(event.SubscriberCount(), 1u);
  }
  late.Remove();  // the event is gone
  EXPECT_EQ(r.calls, std::vector<std::string>{"y"});
}

TEST(Event, ThrowingHandlerIsLoggedAndTheRestStillRun) {
  tav::test::LogRecorder log;
  Event<const int&> event;
  Recorder r;
  EventId a = event.Add([&](const int& v) {
    if (v == 1) throw std::runtime_error("bad value");
    r.Add("a");
  });
  EventId b = event.Add([&](const int&) { r.Add("b"); });
  EventId empty = event.Add(std::function<void(const int&)>());
  event.Raise(1);
  event.Raise(2);
  event.WaitForPendingRaise();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_TRUE(log.Contains("2 Event handler threw an exception: bad value"));
  EXPECT_TRUE(log.Contains("bad_function_call"));
}

TEST(Event, ShutdownSuppressesDeliveriesUntilCleared) {
  Event<const std::string&> event;
  Recorder r;
  EventId a = event.Add([&](const std::string& v) { r.Add(v); });
  SetShuttingDown();
  event.Raise("lost");
  event.WaitForPendingRaise();
  ClearShuttingDown();
  event.Raise("kept");
  event.WaitForPendingRaise();
  EXPECT_EQ(r.calls, std::vector<std::string>{"kept"});
}

TEST(Event, SecondRaiseWaitsForASlowFirstDelivery) {
  Event<const int&> event;
  std::mutex m;
  std::condition_variable cv;
  bool release = false, entered = false;
  Recorder r;
  EventId a = event.Add([&](const int& v) {
    if (v == 1) {
      std::unique_lock lock(m);
      entered = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
    r.Add(std::to_string(v));
  });
  event.Raise(1);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
  }
  std::promise<pid_t> raiserId;
  std::atomic<bool> returned{false};
  std::thread second([&] {
    raiserId.set_value(tavtest::CurrentThreadId());
    event.Raise(2);
    returned = true;
  });
  // The second Raise is held while the first delivery runs, whatever the pace of either thread.
  EXPECT_TRUE(tavtest::WaitUntilSleeping(raiserId.get_future().get()));
  EXPECT_FALSE(returned.load()) << "the second Raise did not wait for the first delivery";
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  second.join();
  event.WaitForPendingRaise();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"1", "2"}));
}

TEST(Event, RemovedHandlerIsNeverCalledAfterRemoveReturns) {
  Event<const int&> event;
  std::atomic<bool> removed{false};
  std::atomic<int> lateCalls{0};
  EventId slow = event.Add([&](const int&) {});
  EventId victim = event.Add([&](const int&) {
    if (removed.load()) ++lateCalls;
  });
  std::thread raiser([&] {
    for (int i = 0; i < 500; ++i) event.Raise(i);
  });
  std::this_thread::yield();
  victim.Remove();
  removed = true;
  raiser.join();
  event.WaitForPendingRaise();
  EXPECT_EQ(lateCalls.load(), 0);
}

TEST(Event, HandlerEndsItsOwnSubscriptionWhileTheNextRaiseWaitsForIt) {
  Event<const int&> event;
  Recorder r;
  std::mutex gate;
  std::unique_lock held(gate);
  std::promise<void> entered;
  EventId once;
  once = event.Add([&](const int& v) {
    r.Add("once" + std::to_string(v));
    entered.set_value();
    std::lock_guard wait(gate);
    once.Remove();
  });
  EventId always = event.Add([&](const int& v) { r.Add("always" + std::to_string(v)); });
  event.Raise(1);
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::promise<pid_t> raiserId;
  std::thread raiser([&] {
    raiserId.set_value(tavtest::CurrentThreadId());
    event.Raise(2);  // waits for the first delivery, whose handler is about to remove itself
  });
  EXPECT_TRUE(tavtest::WaitUntilSleeping(raiserId.get_future().get()));
  held.unlock();
  raiser.join();
  event.WaitForPendingRaise();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"once1", "always1", "always2"}));
}

TEST(Event, BlockedHandlersDoNotStarveOtherEvents) {
  // Many events whose handlers all block at once: the pool must grow rather than deadlock.
  constexpr int kEvents = 24;
  std::vector<std::unique_ptr<Event<const int&>>> events;
  std::vector<EventId> ids;
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  for (int i = 0; i < kEvents; ++i) {
    events.push_back(std::make_unique<Event<const int&>>());
    ids.push_back(events.back()->Add([&](const int&) {
      std::unique_lock lock(m);
      ++arrived;
      cv.notify_all();
      cv.wait(lock, [&] { return arrived >= kEvents; });
    }));
  }
  for (auto& e : events) e->Raise(1);
  for (auto& e : events) e->WaitForPendingRaise();
  EXPECT_EQ(arrived, kEvents);
}

}  // namespace
}  // namespace tav_data
