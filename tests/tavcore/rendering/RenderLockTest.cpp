// The render lock's hand-over: work handed while another thread holds the lock runs, in the order
// handed, once the holder lets go and before anyone else takes the lock, on a thread of the lock's
// own; the holder's release returns at once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ThreadState.h"
#include "tavcore/rendering/RenderLock.h"

namespace rendering {
namespace {

// Long past any wait that does not hang; a hang fails the test instead of stopping the run.
constexpr auto kPatience = std::chrono::seconds(10);

struct Journal {
  std::mutex mutex;
  std::vector<std::string> entries;
  std::vector<std::thread::id> threads;
  void Note(const std::string& what) {
    std::lock_guard lock(mutex);
    entries.push_back(what);
    threads.push_back(std::this_thread::get_id());
  }
};

// A thread that takes the lock, holds it until let go, then lets it go and runs `afterRelease`.
class Holder {
 public:
  Holder(RenderLock& lock, std::function<void()> afterRelease) {
    std::promise<void> held;
    thread_ = std::thread([&lock, &held, this, afterRelease = std::move(afterRelease)] {
      id_ = std::this_thread::get_id();
      lock.lock();
      held.set_value();
      letGo_.get_future().wait();
      lock.unlock();
      afterRelease();
    });
    held.get_future().wait();
  }
  ~Holder() {
    if (thread_.joinable()) Join();
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  void LetGo() { letGo_.set_value(); }
  void Join() { thread_.join(); }
  std::thread::id Id() const { return id_; }

 private:
  std::promise<void> letGo_;
  std::thread::id id_;
  std::thread thread_;
};

TEST(RenderLock, HandedWorkRunsInOrderOnAThreadOfItsOwnBeforeAnyoneElseTakesTheLock) {
  RenderLock lock;
  Journal journal;
  std::promise<void> goOn, released;
  std::shared_future<void> goOnSeen = goOn.get_future().share();
  Holder holder(lock, [&] { released.set_value(); });
  lock.RunOrHand([&] {
    journal.Note("first");
    goOnSeen.wait();
  });
  lock.RunOrHand([&] { journal.Note("second"); });
  EXPECT_TRUE(journal.entries.empty());

  // A group waiting for the lock when the holder lets go comes after the handed work.
  pid_t waiterTid = 0;
  std::promise<pid_t> waiterStarted;
  std::thread waiter([&] {
    waiterStarted.set_value(tavtest::CurrentThreadId());
    lock.lock();
    journal.Note("group");
    lock.unlock();
  });
  waiterTid = waiterStarted.get_future().get();
  ASSERT_TRUE(tavtest::WaitUntilSleeping(waiterTid));

  holder.LetGo();
  // The holder's release returns while the first handed work still waits.
  const bool returned = released.get_future().wait_for(kPatience) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the thread that let the lock go runs the work handed to it";
  goOn.set_value();
  holder.Join();
  waiter.join();

  ASSERT_EQ(journal.entries, (std::vector<std::string>{"first", "second", "group"}));
  EXPECT_NE(journal.threads[0], holder.Id());
  EXPECT_NE(journal.threads[0], std::this_thread::get_id());
  EXPECT_EQ(journal.threads[1], journal.threads[0]);
}

TEST(RenderLock, WorkRunsAtOnceOnTheCallersThreadWhenTheLockIsFreeOrItsOwn) {
  RenderLock lock;
  Journal journal;
  lock.RunOrHand([&] { journal.Note("free"); });
  lock.lock();
  lock.RunOrHand([&] { journal.Note("own"); });
  lock.unlock();
  ASSERT_EQ(journal.entries, (std::vector<std::string>{"free", "own"}));
  for (const std::thread::id& thread : journal.threads) EXPECT_EQ(thread, std::this_thread::get_id());
  // Free again: another thread takes it at once.
  std::thread other([&] {
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
  });
  other.join();
}

TEST(RenderLock, OnceStoppedTheReleasingThreadRunsWhatWasHandedItself) {
  RenderLock lock;
  Journal journal;
  Holder holder(lock, [&] { journal.Note("released"); });
  lock.RunOrHand([&] { journal.Note("before the stop"); });
  lock.Stop();  // the runner was started and is ended: the holder still holds the lock
  lock.RunOrHand([&] { journal.Note("after the stop"); });
  holder.LetGo();
  holder.Join();
  ASSERT_EQ(journal.entries, (std::vector<std::string>{"before the stop", "after the stop", "released"}));
  EXPECT_EQ(journal.threads[0], holder.Id());
  EXPECT_EQ(journal.threads[1], holder.Id());
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

}  // namespace
}  // namespace rendering
