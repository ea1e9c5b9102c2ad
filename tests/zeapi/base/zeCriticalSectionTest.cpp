#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "zeapi/base/zeCriticalSection.h"

namespace {

bool TryFromOtherThread(zeCriticalSection& lock) {
  return std::async(std::launch::async,
                    [&] {
                      const bool taken = lock.TryLock();
                      if (taken) lock.Unlock();
                      return taken;
                    })
      .get();
}

TEST(zeCriticalSection, ReentryNeedsAsManyReleases) {
  zeCriticalSection lock;
  lock.Lock();
  lock.Lock();
  EXPECT_TRUE(lock.TryLock());
  EXPECT_EQ(lock.HoldCount(), 3);
  for (int held = 3; held > 0; --held) {
    EXPECT_FALSE(TryFromOtherThread(lock)) << held;
    EXPECT_EQ(lock.HoldCount(), held);
    lock.Unlock();
  }
  EXPECT_TRUE(TryFromOtherThread(lock));
  EXPECT_EQ(lock.HoldCount(), 0);
}

TEST(zeCriticalSection, FunctionFormReturnsResultsAndFreesOnThrow) {
  zeCriticalSection lock;
  int value = 4;
  int& ref = lock.Lock([&]() -> int& { return value; });
  EXPECT_EQ(&ref, &value);
  EXPECT_EQ(lock.Lock([] { return 42; }), 42);
  EXPECT_THROW(lock.Lock([]() -> int { throw std::runtime_error("inside"); }), std::runtime_error);
  EXPECT_EQ(lock.HoldCount(), 0);
  EXPECT_TRUE(TryFromOtherThread(lock));
  // Nested use of the function form on one thread re-enters.
  EXPECT_EQ(lock.Lock([&] { return lock.Lock([&] { return lock.HoldCount(); }); }), 2);
  EXPECT_EQ(lock.HoldCount(), 0);
}

TEST(zeCriticalSection, CountsStayBalancedUnderContention) {
  zeCriticalSection lock;
  int shared = 0;
  auto work = [&] {
    for (int i = 0; i < 2000; ++i) {
      if (i % 3 == 0) {
        lock.Lock([&] { ++shared; });
      } else if (i % 3 == 1) {
        lock.Lock();
        ++shared;
        lock.Unlock();
      } else {
        while (!lock.TryLock()) std::this_thread::yield();
        ++shared;
        lock.Unlock();
      }
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(shared, 4000);
  EXPECT_EQ(lock.HoldCount(), 0);
}

}  // namespace
