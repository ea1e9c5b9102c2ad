#pragma once
// The render lock: recursive, and held by a render group across a whole activation (every step's
// drawing), so that a caller may wait long for it. What must run under it but must not keep its caller
// waiting (identification asked for on the host's thread) is handed to it instead: run at once when
// the lock is free, else by the holder as it lets the lock go, in the order handed.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace rendering {

class RenderLock {
 public:
  void lock();
  bool try_lock();
  void unlock();

  // Runs `work` under the lock: now on this thread when the lock is free or this thread holds it,
  // else on the holding thread before it releases the lock. Returns at once either way.
  void RunOrHand(std::function<void()> work);

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  std::thread::id owner_;
  int depth_ = 0;  // 0: free
  std::deque<std::function<void()>> handed_;
};

}  // namespace rendering
