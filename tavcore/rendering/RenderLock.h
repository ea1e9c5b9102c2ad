#pragma once
// The render lock: recursive, and held by a render group across a whole activation (every step's
// drawing), so that a caller may wait long for it. What must run under it but must not keep its caller
// waiting (identification asked for on the host's thread) is handed to it instead: run at once when
// the lock is free, else once the holder lets it go. Handed work runs on a thread of the lock's own:
// the thread that lets the lock go passes it on, still held, and returns, so that no caller ever runs
// work another handed over.
//
// Handed work comes in two sorts. Ordered work runs in the order handed, before anyone else takes the
// lock. Work of a kind redraws what its kind's state says when it runs: a later one of the same kind
// takes the place of one still queued (so a caller that asks faster than the lock drains queues no
// more than one of each kind), and before each, a thread waiting for the lock goes first, so that a
// render group never waits behind more than the one piece under way.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tav {
class HostDoor;
}

namespace rendering {

class RenderLock {
 public:
  RenderLock() = default;
  RenderLock(const RenderLock&) = delete;
  RenderLock& operator=(const RenderLock&) = delete;
  // Ends the runner (see Stop).
  ~RenderLock();

  void lock();
  bool try_lock();
  void unlock();

  // Runs `work` under the lock: now on this thread when the lock is free or this thread holds it,
  // else on the lock's runner, as the holder lets go. Returns once it ran or was handed over.
  void RunOrHand(std::function<void()> work);
  // The same for work of a kind (any number but kOrdered): handed while one of its kind is still
  // queued, it replaces that one in its place in the queue.
  void RunOrHandLatest(int kind, std::function<void()> work);

  // How much handed work waits to run (not counting the piece under way).
  size_t Queued();

  // Waits for the runner to finish what it was passed and ends it; before what handed work reaches
  // is destroyed. Work handed later runs on the thread that lets the lock go.
  void Stop();

  static constexpr int kOrdered = -1;

 private:
  struct Handed {
    std::function<void()> work;
    tav::HostDoor* door;  // the requester's: what the work tells the host goes through it
    int kind;
  };
  void Hand(int kind, std::function<void()> work);
  void Release(std::unique_lock<std::mutex>& guard);
  void RunHanded(std::unique_lock<std::mutex>& guard, bool giveWay);
  void RunPassed();
  // Under mutex_:
  bool GivesWay() const;
  void SetFree();

  std::mutex mutex_;
  std::condition_variable free_;
  std::condition_variable passed_;  // the runner's: the lock was passed to it
  std::thread::id owner_;
  int depth_ = 0;    // 0: free
  int waiting_ = 0;  // threads in lock() until they hold it
  std::deque<Handed> handed_;
  std::thread runner_;  // started with the first work handed over
  bool runnerHolds_ = false;
  bool stopping_ = false;
};

}  // namespace rendering
