#include "tavcore/rendering/RenderLock.h"

#include <pthread.h>

#include <exception>
#include <utility>

#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/Log.h"

namespace rendering {
namespace {

// Handed work runs on another thread than its requester's: its fault must not leave the lock held.
void RunGuarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    tav::ReportHandledException(e.what());
  } catch (...) {
    tav::ReportHandledException("unknown exception in work run under the render lock");
  }
}

}  // namespace

RenderLock::~RenderLock() { Stop(); }

void RenderLock::lock() {
  std::unique_lock guard(mutex_);
  const std::thread::id self = std::this_thread::get_id();
  if (depth_ > 0 && owner_ == self) {
    ++depth_;
    return;
  }
  ++waiting_;
  free_.wait(guard, [this] { return depth_ == 0; });
  --waiting_;
  owner_ = self;
  depth_ = 1;
}

bool RenderLock::try_lock() {
  std::lock_guard guard(mutex_);
  const std::thread::id self = std::this_thread::get_id();
  if (depth_ > 0 && owner_ != self) return false;
  owner_ = self;
  ++depth_;
  return true;
}

void RenderLock::unlock() {
  std::unique_lock guard(mutex_);
  if (depth_ > 1) {
    --depth_;
    return;
  }
  Release(guard);
}

bool RenderLock::GivesWay() const { return waiting_ > 0 && !handed_.empty() && handed_.front().kind != kOrdered; }

// The last level let go. Ordered work handed meanwhile takes the lock before anyone waiting: passed on
// held to the runner. Work of a kind lets a waiting thread go first; its release passes the lock on.
// Once the runner is stopped, the releasing thread runs what is handed itself.
void RenderLock::Release(std::unique_lock<std::mutex>& guard) {
  if (!handed_.empty() && runner_.joinable() && !stopping_) {
    if (GivesWay()) {
      SetFree();
      guard.unlock();
      return;
    }
    owner_ = runner_.get_id();
    runnerHolds_ = true;
    guard.unlock();
    passed_.notify_one();
    return;
  }
  RunHanded(guard, false);
  SetFree();
  guard.unlock();
}

void RenderLock::SetFree() {
  depth_ = 0;
  owner_ = std::thread::id();
  free_.notify_one();
}

// Held at depth 1 while the work runs: it may take the lock again itself. With `giveWay`, returns
// before work of a kind while a thread waits for the lock, leaving the rest queued.
void RenderLock::RunHanded(std::unique_lock<std::mutex>& guard, bool giveWay) {
  while (!handed_.empty()) {
    if (giveWay && GivesWay()) return;
    Handed next = std::move(handed_.front());
    handed_.pop_front();
    guard.unlock();
    {
      const tav::HostDoorBinding door(next.door);
      RunGuarded(next.work);
    }
    guard.lock();
  }
}

void RenderLock::RunPassed() {
  pthread_setname_np(pthread_self(), "render hand-off");
  std::unique_lock guard(mutex_);
  for (;;) {
    passed_.wait(guard, [this] { return runnerHolds_ || stopping_; });
    if (!runnerHolds_) return;
    RunHanded(guard, true);
    runnerHolds_ = false;
    SetFree();
  }
}

void RenderLock::RunOrHand(std::function<void()> work) { Hand(kOrdered, std::move(work)); }

void RenderLock::RunOrHandLatest(int kind, std::function<void()> work) { Hand(kind, std::move(work)); }

void RenderLock::Hand(int kind, std::function<void()> work) {
  {
    std::lock_guard guard(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    // Free with work still queued: the lock gave way to a waiting thread, whose release passes it on.
    if ((depth_ > 0 && owner_ != self) || (depth_ == 0 && !handed_.empty())) {
      tav::HostDoor* door = &tav::CallingThreadsDoor();
      if (kind != kOrdered) {
        for (Handed& queued : handed_) {
          if (queued.kind != kind) continue;
          queued.work = std::move(work);
          queued.door = door;
          return;
        }
      }
      handed_.push_back({std::move(work), door, kind});
      if (!runner_.joinable() && !stopping_) runner_ = std::thread([this] { RunPassed(); });
      return;
    }
    owner_ = self;
    ++depth_;
  }
  RunGuarded(work);
  unlock();
}

size_t RenderLock::Queued() {
  std::lock_guard guard(mutex_);
  return handed_.size();
}

void RenderLock::Stop() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  passed_.notify_one();
  if (runner_.joinable()) runner_.join();
}

}  // namespace rendering
