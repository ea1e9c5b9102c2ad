#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "LogCapture.h"
#include "zeapi/base/zeThread.h"

namespace {

TEST(zeThread, ReturnsAtOnceForAFinishedFunction) {
  LogCapture log;
  std::atomic<int> value{0};
  zeThread thread(
      50, &value, [](void* arg) { static_cast<std::atomic<int>*>(arg)->store(7); }, "quick");
  EXPECT_EQ(thread.WaitForExit(60000), 0);
  EXPECT_EQ(value.load(), 7);
  EXPECT_EQ(log.Lines(), (std::vector<std::pair<int, std::string>>{{1, "[Thread quick] Thread created"}}));
  // Asked again (an owner stopping twice), a finished thread is still finished.
  EXPECT_EQ(thread.WaitForExit(0), 0);
}

// Per-thread teardown runs after the function returned; an owner that goes on (or a process that
// exits) while it runs races the libraries freeing their per-thread data.
TEST(zeThread, DestroyingAFinishedThreadWaitsForItsPerThreadTeardown) {
  static std::atomic<bool> tornDown{false};
  struct SlowTeardown {
    ~SlowTeardown() {
      for (int i = 0; i < 20000; ++i) std::this_thread::yield();
      tornDown.store(true);
    }
  };
  {
    zeThread thread(
        50, nullptr, [](void*) { thread_local SlowTeardown teardown; (void)teardown; }, "teardown");
    ASSERT_EQ(thread.WaitForExit(60000), 0);
  }
  EXPECT_TRUE(tornDown.load());
}

// An owner that goes while its thread still runs waits for it: a detached thread would go on using
// what the owner held. The function is let go only once the owner's destructor has said it waits.
TEST(zeThread, DestroyingARunningThreadWaitsForItsFunction) {
  const std::string warning = "[late] Thread still running as its owner goes; waiting for it";
  auto log = std::make_shared<LogCapture>();
  struct Shared {
    std::atomic<bool> open{false};
    std::atomic<bool> done{false};
  };
  auto shared = std::make_shared<Shared>();
  std::thread opener;
  {
    zeThread thread(
        50, nullptr,
        [shared](void*) {
          while (!shared->open.load()) std::this_thread::yield();
          shared->done.store(true);
        },
        "late");
    // Bounded, so that a destructor that does not wait fails the test instead of hanging it.
    opener = std::thread([shared, log, warning] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (log->Count(2, warning) == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      shared->open.store(true);
    });
  }
  EXPECT_TRUE(shared->done.load());
  opener.join();
  EXPECT_EQ(log->Count(2, warning), 1u);
}

TEST(zeThread, WaitDoublesAndReportsAThreadThatDoesNotEnd) {
  LogCapture log;
  zeCountingEvent release;
  zeThread thread(
      50, &release, [](void* arg) { static_cast<zeCountingEvent*>(arg)->Wait(600000); }, "stuck");
  EXPECT_EQ(thread.WaitForExit(0), 1);
  EXPECT_EQ(thread.WaitForExit(1), 1);
  std::vector<std::string> expected;
  for (int ms : {0, 0, 0, 2, 4, 8}) {
    expected.push_back("[stuck] Thread is taking too long to exit, waiting " + std::to_string(ms) +
                       " ms longer...");
  }
  std::vector<std::string> warnings;
  for (auto& [type, text] : log.Lines()) {
    if (type == 2) warnings.push_back(text);
  }
  EXPECT_EQ(warnings, expected);
  release.Signal();
  EXPECT_EQ(thread.WaitForExit(60000), 0);
}

TEST(zeThread, NamesTheThreadAndMapsItsPriority) {
  struct Result {
    char name[32];
    zeThreadPriorityClass level;
  } result{};
  zeThread thread(
      85, &result,
      [](void* arg) {
        auto* r = static_cast<Result*>(arg);
        pthread_getname_np(pthread_self(), r->name, sizeof r->name);
        r->level = zeThread::GetCurrentThreadPriorityClass();
      },
      "renderHelper:Main-long-name");
  ASSERT_EQ(thread.WaitForExit(60000), 0);
  EXPECT_STREQ(result.name, "renderHelper:Ma");
  EXPECT_EQ(result.level, kThreadPriorityHighest);

  const std::pair<int, zeThreadPriorityClass> table[] = {
      {-5, kThreadPriorityBelowNormal},  {30, kThreadPriorityBelowNormal}, {50, kThreadPriorityNormal},
      {79, kThreadPriorityNormal},       {80, kThreadPriorityHighest},     {99, kThreadPriorityHighest},
      {100, kThreadPriorityTimeCritical}};
  for (auto [priority, level] : table) EXPECT_EQ(zeThread::PriorityClassOf(priority), level) << priority;
}

TEST(zeThread, EmptyNameStillLogsCreation) {
  LogCapture log;
  zeThread thread(
      50, nullptr, [](void*) {}, "");
  EXPECT_EQ(thread.WaitForExit(60000), 0);
  EXPECT_EQ(log.Count(1, "[Thread ] Thread created"), 1u);
}

TEST(zeClock, NeverGoesBack) {
  double last = ze::GetTimeSeconds();
  for (int i = 0; i < 1000; ++i) {
    const double now = ze::GetTimeSeconds();
    ASSERT_GE(now, last);
    last = now;
  }
}

}  // namespace
