#include "tavcore/runtime/Event.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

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
  Event<const int&> event;
  event.Raise(5);
  event.WaitForPendingRaise();
  EXPECT_EQ(event.SubscriberCount(), 0u);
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
    cv.wait(lock, [&] { return entered; });
  }
  std::thread second([&] { event.Raise(2); });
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

// True once the thread sleeps in the kernel (state S in its stat line).
bool IsSleeping(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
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
  entered.get_future().wait();
  std::atomic<pid_t> raiserId{0};
  std::thread raiser([&] {
    raiserId = static_cast<pid_t>(syscall(SYS_gettid));
    event.Raise(2);  // waits for the first delivery, whose handler is about to remove itself
  });
  while (raiserId.load() == 0 || !IsSleeping(raiserId.load())) std::this_thread::yield();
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
