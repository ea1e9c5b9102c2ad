// The sequel of a call into the host (a render view's last word after its frame callback): let in through an
// open door, and behind a closed one while a closer on another thread still waits for the call in progress,
// which then waits for the sequel too; refused once that closer gave up, and once a close has returned, on
// its own thread or while a later close waits (a destroy asked for inside a callback lets its host go at once,
// and the rest of the destruction closes the door again).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/Log.h"

namespace tav {
namespace {

// A thread inside a call through `door` that, once the door is closed, tries its sequel there and holds it
// `holdMs`; what it got, and whether it has left the sequel.
struct SequelCaller {
  std::promise<void> inside;
  std::promise<void> go;
  std::atomic<bool> staying{false}, leftSequel{false};
  std::thread thread;

  SequelCaller(HostDoor& door, int holdMs) {
    thread = std::thread([this, &door, holdMs] {
      const HostCall call(door);
      EXPECT_TRUE(static_cast<bool>(call));
      inside.set_value();
      go.get_future().wait();
      if (StayInHostCall(door)) {
        staying = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        leftSequel = true;
        LeaveHostCall();
      }
    });
    inside.get_future().wait();
  }
};

TEST(HostCallSequel, BehindAClosedDoorOnlyWhileAnotherThreadsCloserWaits) {
  HostDoor door;
  {
    // The closer waits for the call and its sequel.
    SequelCaller caller(door, 50);
    auto closed = std::async(std::launch::async, [&] { return door.Close(std::chrono::seconds(60)); });
    while (door.IsOpen()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    caller.go.set_value();
    EXPECT_TRUE(closed.get());
    caller.thread.join();
    EXPECT_TRUE(caller.staying.load());
    EXPECT_TRUE(caller.leftSequel.load());
  }
  {
    // The closer gave up: no sequel, and none on a door opened and closed again until it is opened.
    door.Open();
    SequelCaller caller(door, 0);
    EXPECT_FALSE(door.Close(std::chrono::milliseconds(20)));
    caller.go.set_value();
    caller.thread.join();
    EXPECT_FALSE(caller.staying.load());
  }
  {
    // The closer's own thread, once its close has returned.
    door.Open();
    const HostCall outer(door);
    ASSERT_TRUE(static_cast<bool>(outer));
    EXPECT_TRUE(door.Close(std::chrono::milliseconds(0)));
    EXPECT_FALSE(StayInHostCall(door));
  }
  {
    // A call that closed the door itself, as a destroy asked for inside it does; a later close on another
    // thread waits for it, and lets no sequel in meanwhile.
    door.Open();
    std::promise<void> closedHere, tried;
    std::atomic<bool> staying{false};
    std::thread deferred([&] {
      const HostCall call(door);
      EXPECT_TRUE(static_cast<bool>(call));
      EXPECT_TRUE(door.Close(std::chrono::milliseconds(0)));
      closedHere.set_value();
      // Time for the later close to begin waiting (it cannot return while this call is in progress); refused
      // whichever comes first.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (StayInHostCall(door)) {
        staying = true;
        LeaveHostCall();
      }
      tried.set_value();
    });
    closedHere.get_future().wait();
    auto later = std::async(std::launch::async, [&] { return door.Close(std::chrono::seconds(60)); });
    tried.get_future().wait();
    deferred.join();
    EXPECT_TRUE(later.get());
    EXPECT_FALSE(staying.load());
  }
  // No call in progress on this thread: a closed door lets nothing in.
  EXPECT_FALSE(StayInHostCall(door));
  door.Open();
  ASSERT_TRUE(StayInHostCall(door));
  LeaveHostCall();
}

}  // namespace
}  // namespace tav
