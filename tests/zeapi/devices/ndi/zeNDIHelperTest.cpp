// The engine's one NDI source search on the loopback runtime and a manual clock: nothing is searched
// until a handler listens; removals come before arrivals; settings recreate the search; another
// caller's fetch hides nothing from the handler.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/clock/Clock.h"
#include "platform/ndi/NdiRuntime.h"
#include "zeapi/devices/ndi/zeNDIHelper.h"

namespace {

using zeNDIHelper::DeviceChange;

class Changes : public zeNDIHelper::IHandleDeviceChange {
 public:
  void HandleDeviceChange(const std::vector<DeviceChange>& changes) override {
    std::lock_guard lock(mutex_);
    batches_.push_back(changes);
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return batches_.size();
  }
  std::vector<DeviceChange> Batch(size_t i) {
    std::lock_guard lock(mutex_);
    return batches_.at(i);
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<DeviceChange>> batches_;
};

class NDIFindInstanceTest : public testing::Test {
 protected:
  // Moves time to the loop's next deadline until the handler has heard `count` batches.
  bool StepUntil(Changes& changes, size_t count) {
    for (int i = 0; i < 200 && changes.Count() < count; ++i) {
      if (clock->AwaitWaiters(1, 100)) clock->AdvanceToNextDeadline();
    }
    return changes.Count() >= count;
  }
  tavplatform::clock::ScopedManualClock clock;
};

TEST_F(NDIFindInstanceTest, ReportsAsTheSourcesComeAndGoOnceAHandlerListens) {
  NDIlib_send_instance_t a = tavplatform::ndi::CreateSender("find.a", "", true, true);
  NDIlib_send_instance_t b = tavplatform::ndi::CreateSender("find.b", "", true, true);
  auto finder = std::make_unique<zeNDIHelper::FindInstance>();
  EXPECT_TRUE(finder->GetCurrentSources().empty()) << "no search without a handler";
  ASSERT_TRUE(clock->AwaitWaiters(1));
  clock->AdvanceMs(100);
  EXPECT_FALSE(finder->HasFindHandle());
  Changes changes;
  EXPECT_FALSE(finder->SetDeviceChangeHandler(nullptr));
  EXPECT_TRUE(finder->SetDeviceChangeHandler(&changes));
  Changes second;
  EXPECT_FALSE(finder->SetDeviceChangeHandler(&second));
  ASSERT_TRUE(StepUntil(changes, 1));
  EXPECT_TRUE(finder->HasFindHandle());
  EXPECT_EQ(changes.Batch(0), (std::vector<DeviceChange>{{0, "find.a"}, {0, "find.b"}}));

  // Another caller's fetch between two passes sees the change first; the handler still hears it,
  // removals first. Both changes are made once the loop waits afresh (a wait begun at this time):
  // a wait the clock already ran out would fetch at once, between the two.
  ASSERT_TRUE(clock->AwaitWaitersAt(1, clock->NowNs() + zeNDIHelper::FindInstance::kWaitMs * 1'000'000LL));
  NDIlib_send_destroy(a);
  NDIlib_send_instance_t c = tavplatform::ndi::CreateSender("find.c", "", true, true);
  const std::vector<zeNDIHelper::Source> now = finder->GetCurrentSources();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0].name, "find.b");
  EXPECT_EQ(now[0].address.rfind("127.0.0.1:", 0), 0u);
  ASSERT_TRUE(StepUntil(changes, 2));
  EXPECT_EQ(changes.Batch(1), (std::vector<DeviceChange>{{1, "find.a"}, {0, "find.c"}}));

  // The same settings change nothing; a group of its own hides the public sources.
  finder->SetFindSettings(true, nullptr, "");
  finder->SetFindSettings(true, "booth", nullptr);
  ASSERT_TRUE(StepUntil(changes, 3));
  EXPECT_EQ(changes.Batch(2), (std::vector<DeviceChange>{{1, "find.b"}, {1, "find.c"}}));

  EXPECT_TRUE(finder->ClearDeviceChangeHandler());
  EXPECT_FALSE(finder->ClearDeviceChangeHandler());
  // The loop may be waiting for sources on the clock: time moves until it has ended.
  std::atomic<bool> gone{false};
  std::thread ending([&] {
    finder.reset();
    gone = true;
  });
  while (!gone) {
    if (clock->AwaitWaiters(1, 10)) clock->AdvanceToNextDeadline();
  }
  ending.join();
  EXPECT_EQ(changes.Count(), 3u);
  NDIlib_send_destroy(b);
  NDIlib_send_destroy(c);
}

}  // namespace
