#include <gtest/gtest.h>

#include <future>
#include <string>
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

}  // namespace
