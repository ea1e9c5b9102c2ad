#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "zeapi/gfx/zeGfxObjectGarbageCollector.h"

namespace {

// Records what the collector asks of it; ready after a number of questions.
struct Probe : zeGfxGarbageCollectable {
  Probe(std::vector<std::string>* log, int readyAfter) : log(log), readyAfter(readyAfter) {}
  ~Probe() override { log->push_back("deleted"); }
  void SetIsInGarbageCollection() override { log->push_back("in"); }
  void ReleaseGfxResources() override { log->push_back("gfx"); }
  void ReleaseResources() override { log->push_back("res"); }
  bool IsReadyForRelease() override { return --readyAfter <= 0; }
  std::vector<std::string>* log;
  int readyAfter;
};

TEST(zeGfxObjectGarbageCollector, DeletesWhenReady) {
  std::vector<std::string> log;
  zeGfxObjectGarbageCollector collector;
  collector.Add(nullptr);
  EXPECT_EQ(collector.GetCount(), 0u);
  auto* probe = new Probe(&log, 3);
  collector.Add(probe);
  collector.Add(probe);
  EXPECT_EQ(collector.GetCount(), 1u);
  EXPECT_TRUE(collector.IsWaiting(probe));
  collector.ReleaseAllGfxResources();
  collector.Collect();
  collector.Collect();
  EXPECT_TRUE(collector.IsWaiting(probe));
  collector.Collect();
  EXPECT_EQ(collector.GetCount(), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"in", "in", "gfx", "res", "res", "res", "deleted"}));
  EXPECT_FALSE(collector.IsWaiting(nullptr));
}

TEST(zeGfxObjectGarbageCollector, DestructionDeletesWithoutAsking) {
  std::vector<std::string> log;
  {
    zeGfxObjectGarbageCollector collector;
    collector.Add(new Probe(&log, 100));
    collector.Collect();  // now releasing
    collector.Add(new Probe(&log, 100));
    EXPECT_EQ(collector.GetCount(), 2u);
    log.clear();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"deleted", "deleted"}));
}

TEST(zeGfxObjectGarbageCollector, BusyPendingLockDefersNewObjects) {
  std::vector<std::string> log;
  zeGfxObjectGarbageCollector collector;
  collector.Add(new Probe(&log, 2));
  collector.Collect();  // releasing, not ready yet
  collector.PendingLock().Lock();
  collector.Add(new Probe(&log, 1));
  log.clear();
  std::async(std::launch::async, [&] { collector.Collect(); }).get();
  EXPECT_EQ(log, (std::vector<std::string>{"res", "deleted"}));
  collector.PendingLock().Unlock();
  EXPECT_EQ(collector.GetCount(), 1u);
  collector.Collect();
  EXPECT_EQ(collector.GetCount(), 0u);
}

// A destructor that waits for another thread asking the collector (an audio input stopping its
// driver's thread, which the display thread's count may be waiting behind): the collector's lock is
// free while it deletes. The guard ends the wait only when it is not, so the test fails, not hangs.
TEST(zeGfxObjectGarbageCollector, DeletesWithoutHoldingItsLock) {
  struct Asking {
    std::thread asker;
    std::promise<size_t> count;
    bool countedMeanwhile = false;
    size_t counted = 99;
  } asking;
  struct Waiter : zeGfxGarbageCollectable {
    Waiter(zeGfxObjectGarbageCollector* collector, Asking* asking) : collector(collector), asking(asking) {}
    ~Waiter() override {
      asking->asker = std::thread([this] { asking->count.set_value(collector->GetCount()); });
      auto count = asking->count.get_future();
      asking->countedMeanwhile = count.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
      if (asking->countedMeanwhile) asking->counted = count.get();
    }
    void SetIsInGarbageCollection() override {}
    void ReleaseGfxResources() override {}
    void ReleaseResources() override {}
    bool IsReadyForRelease() override { return true; }
    zeGfxObjectGarbageCollector* collector;
    Asking* asking;
  };
  std::vector<std::string> log;
  {
    zeGfxObjectGarbageCollector collector;
    collector.Add(new Waiter(&collector, &asking));
    collector.Add(new Probe(&log, 100));
    collector.Collect();
    if (asking.asker.joinable()) asking.asker.join();
  }
  EXPECT_TRUE(asking.countedMeanwhile) << "the collector's lock was held while it deleted";
  EXPECT_EQ(asking.counted, 1u) << "the deleted object is out of the count, the other is in";
}

}  // namespace
