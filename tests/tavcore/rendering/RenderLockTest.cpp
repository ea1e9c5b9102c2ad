// The render lock's hand-over: work handed while another thread holds the lock runs once the holder
// lets go, on a thread of the lock's own; the holder's release returns at once. Ordered work runs in
// the order handed, before anyone else takes the lock; work of a kind keeps one of its kind queued and
// lets a thread waiting for the lock in first.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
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
  std::condition_variable noted;
  std::vector<std::string> entries;
  std::vector<std::thread::id> threads;
  void Note(const std::string& what) {
    std::lock_guard lock(mutex);
    entries.push_back(what);
    threads.push_back(std::this_thread::get_id());
    noted.notify_all();
  }
  // False when fewer came within the patience.
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex);
    return noted.wait_for(lock, kPatience, [&] { return entries.size() >= count; });
  }
};

// A piece of handed work that says when it is under way and holds its thread until opened.
struct Gate {
  std::promise<void> underWay, open;
  std::shared_future<void> opened = open.get_future().share();
  std::function<void()> Piece(Journal& journal, std::string name) {
    return [this, &journal, name = std::move(name)] {
      journal.Note(name);
      underWay.set_value();
      (void)opened.wait_for(kPatience);
    };
  }
  bool WaitUnderWay() { return underWay.get_future().wait_for(kPatience) == std::future_status::ready; }
};

// A thread that waits for the lock, notes "group" once it has it and lets it go.
class Group {
 public:
  Group(RenderLock& lock, Journal& journal) {
    thread_ = std::thread([&lock, &journal, this] {
      started_.set_value(tavtest::CurrentThreadId());
      lock.lock();
      journal.Note("group");
      lock.unlock();
    });
    waiting_ = tavtest::WaitUntilSleeping(started_.get_future().get());
  }
  ~Group() { thread_.join(); }
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  bool Waiting() const { return waiting_; }
  std::thread::id Id() const { return thread_.get_id(); }

 private:
  std::promise<pid_t> started_;
  std::thread thread_;
  bool waiting_ = false;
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

// A host asking again and again while the lock is busy: what is still queued serves the later asks
// of its kind, wherever it stands in the queue; one asked while its kind is under way waits for it.
TEST(RenderLock, WorkOfAKindHandedWhileOneIsQueuedTakesItsPlace) {
  RenderLock lock;
  Journal journal;
  Gate gate;
  constexpr int kScreens = 0, kLook = 1;
  Holder holder(lock, [] {});
  lock.RunOrHandLatest(kScreens, [&] { journal.Note("screens 1"); });
  lock.RunOrHandLatest(kLook, [&] { journal.Note("look 1"); });
  lock.RunOrHandLatest(kScreens, gate.Piece(journal, "screens 2"));
  lock.RunOrHand([&] { journal.Note("ordered"); });
  lock.RunOrHandLatest(kLook, [&] { journal.Note("look 2"); });
  EXPECT_EQ(lock.Queued(), 3u);

  holder.LetGo();
  ASSERT_TRUE(gate.WaitUnderWay());
  // Under way, it serves no later ask: the next one is queued behind the rest, once.
  lock.RunOrHandLatest(kScreens, [&] { journal.Note("screens 3"); });
  lock.RunOrHandLatest(kScreens, [&] { journal.Note("screens 4"); });
  EXPECT_EQ(lock.Queued(), 3u);
  gate.open.set_value();
  ASSERT_TRUE(journal.WaitFor(4));
  holder.Join();

  EXPECT_EQ(journal.entries, (std::vector<std::string>{"screens 2", "look 2", "ordered", "screens 4"}));
  for (const std::thread::id& thread : journal.threads) {
    EXPECT_EQ(thread, journal.threads[0]);
    EXPECT_NE(thread, holder.Id());
    EXPECT_NE(thread, std::this_thread::get_id());
  }
  EXPECT_EQ(lock.Queued(), 0u);
  // The lock's own thread lets it go once the last piece returned.
  auto taken = std::async(std::launch::async, [&lock] { const std::lock_guard again(lock); });
  EXPECT_EQ(taken.wait_for(kPatience), std::future_status::ready);
}

// A render group that waits for the lock while work of a kind is queued waits for no more than the
// piece under way; what is still queued runs after it, on the lock's own thread. Ordered work keeps
// its place before the group.
TEST(RenderLock, AThreadWaitingForTheLockGetsInAfterAtMostThePieceUnderWay) {
  enum class Comes { WhileHeld, WhileTheFirstIsDrawn };
  struct Case {
    const char* name;
    std::vector<int> kinds;  // of the pieces handed while the lock is held
    Comes comes;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"kinds, while held", {0, 1}, Comes::WhileHeld, {"group", "piece 0", "piece 1"}},
      {"kinds, while the first is drawn", {0, 1, 2}, Comes::WhileTheFirstIsDrawn,
       {"piece 0", "group", "piece 1", "piece 2"}},
      {"ordered, while held", {RenderLock::kOrdered, RenderLock::kOrdered}, Comes::WhileHeld,
       {"piece 0", "piece 1", "group"}},
      {"ordered then a kind, while the first is drawn", {RenderLock::kOrdered, RenderLock::kOrdered, 0},
       Comes::WhileTheFirstIsDrawn, {"piece 0", "piece 1", "group", "piece 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderLock lock;
    Journal journal;
    Gate gate;
    Holder holder(lock, [] {});
    for (size_t i = 0; i < c.kinds.size(); ++i) {
      const std::string name = "piece " + std::to_string(i);
      std::function<void()> piece = i == 0 ? gate.Piece(journal, name) : [&journal, name] { journal.Note(name); };
      if (c.kinds[i] == RenderLock::kOrdered)
        lock.RunOrHand(std::move(piece));
      else
        lock.RunOrHandLatest(c.kinds[i], std::move(piece));
    }
    std::optional<Group> group;
    if (c.comes == Comes::WhileHeld) {
      group.emplace(lock, journal);
      gate.open.set_value();
      holder.LetGo();
    } else {
      holder.LetGo();
      ASSERT_TRUE(gate.WaitUnderWay());
      group.emplace(lock, journal);
      gate.open.set_value();
    }
    EXPECT_TRUE(group->Waiting());
    const bool all = journal.WaitFor(c.order.size());
    const std::thread::id groupThread = group->Id();
    group.reset();
    holder.Join();
    ASSERT_TRUE(all) << journal.entries.size();
    EXPECT_EQ(journal.entries, c.order);
    std::vector<std::thread::id> pieces;
    for (size_t i = 0; i < journal.entries.size(); ++i)
      if (journal.entries[i] != "group") pieces.push_back(journal.threads[i]);
    for (const std::thread::id& thread : pieces) {
      EXPECT_EQ(thread, pieces[0]) << "a piece after the group runs on the lock's own thread";
      EXPECT_NE(thread, groupThread);
      EXPECT_NE(thread, holder.Id());
    }
  }
}

}  // namespace
}  // namespace rendering
