#include "tavcore/runtime/JThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace common {
namespace {

TEST(JThread, DestructionStopsAWaitingThread) {
  std::atomic<bool> stoppedEarly{false};
  {
    jthread t([&](stop_token token) { stoppedEarly = token.wait_for(3600); });
  }  // would take an hour unless the stop request wakes the wait
  EXPECT_TRUE(stoppedEarly);
}

TEST(JThread, WaitWithoutTimeReturnsTheFlag) {
  jthread t([](stop_token) {});
  stop_token token = t.get_stop_token();
  EXPECT_FALSE(token.wait_for(0));
  EXPECT_FALSE(token.wait_for(-5));
  t.request_stop();
  EXPECT_TRUE(token.wait_for(0));
  EXPECT_TRUE(token.wait_for(1000));
}

TEST(JThread, CallbacksRunOnceAndLateOnesRunAtRegistration) {
  jthread t([](stop_token) {});
  int early = 0, late = 0, removed = 0;
  stop_callback a(t.get_stop_token(), [&] { ++early; });
  { stop_callback gone(t.get_stop_token(), [&] { ++removed; }); }
  t.request_stop();
  t.request_stop();
  EXPECT_EQ(early, 1);
  EXPECT_EQ(removed, 0);
  stop_callback b(t.get_stop_token(), [&] { ++late; });
  EXPECT_EQ(late, 1);
  EXPECT_EQ(t.get_stop_token().state()->callbacks.size(), 1u);
}

TEST(JThread, PassesArgumentsAndDetaches) {
  std::atomic<int> sum{0};
  { jthread t([&](int a, int b) { sum = a + b; }, 2, 3); }
  EXPECT_EQ(sum, 5);
  // The detached thread outlives its jthread; what it reports lives as long as it needs.
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> stoppedEarly = done->get_future();
  jthread detached([done](stop_token token) { done->set_value(token.wait_for(3600)); });
  stop_token token = detached.get_stop_token();
  detached.detach();
  EXPECT_FALSE(detached.joinable());
  // The detached thread still shares the stop state: a stop through the token's state ends it.
  {
    std::lock_guard lock(token.state()->mutex);
    token.state()->stopped = true;
    token.state()->condition.notify_all();
  }
  ASSERT_EQ(stoppedEarly.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the detached thread was not ended by the stop";
  EXPECT_TRUE(stoppedEarly.get());
}

// A thread works for the host its starter works for: it is bound to the starter's door, with or
// without a stop token; one started from a thread bound to none is bound to none.
TEST(JThread, TheThreadIsBoundToTheDoorOfItsStarter) {
  tav::HostDoor door;
  std::promise<tav::HostDoor*> withToken, withArgument, unbound;
  {
    const tav::HostDoorBinding bound(&door);
    jthread([&](stop_token) { withToken.set_value(tav::BoundHostDoor()); }).join();
    jthread([&](int) { withArgument.set_value(tav::BoundHostDoor()); }, 1).join();
  }
  jthread([&] { unbound.set_value(tav::BoundHostDoor()); }).join();
  EXPECT_EQ(withToken.get_future().get(), &door);
  EXPECT_EQ(withArgument.get_future().get(), &door);
  EXPECT_EQ(unbound.get_future().get(), nullptr);
}

}  // namespace
}  // namespace common
