#include "tavcore/runtime/TaskPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <system_error>

#include "tavcore/runtime/HostDoor.h"

namespace tav {
namespace {

class FlakyPool : public TaskPool {
 public:
  bool failStart = false;

 protected:
  void StartWorker(std::function<void()> body) override {
    if (failStart) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    TaskPool::StartWorker(std::move(body));
  }
};

TEST(TaskPool, ATaskWhoseThreadCannotStartNeverRuns) {
  FlakyPool pool;
  std::atomic<bool> refusedRan{false};
  pool.failStart = true;
  EXPECT_THROW(pool.Submit([&] { refusedRan = true; }), std::system_error);
  EXPECT_EQ(pool.ThreadCount(), 0u);

  // A refused task left in the queue would run first on the next thread.
  pool.failStart = false;
  bool laterRan = false;
  pool.Submit([&] { laterRan = true; }).get();
  EXPECT_TRUE(laterRan);
  EXPECT_FALSE(refusedRan);
  EXPECT_EQ(pool.ThreadCount(), 1u);
}

// A task works for the host its submitter works for: it runs bound to the submitter's door, and a
// task from a thread bound to none runs bound to none.
TEST(TaskPool, ATaskRunsBoundToTheDoorOfItsSubmitter) {
  TaskPool pool;
  HostDoor door;
  HostDoor* seen = nullptr;
  {
    const HostDoorBinding bound(&door);
    pool.Submit([&] { seen = BoundHostDoor(); }).wait();
  }
  EXPECT_EQ(seen, &door);
  pool.Submit([&] { seen = BoundHostDoor(); }).wait();
  EXPECT_EQ(seen, nullptr);
}

}  // namespace
}  // namespace tav
