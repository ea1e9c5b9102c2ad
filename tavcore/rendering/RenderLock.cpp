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
  free_.wait(guard, [this] { return depth_ == 0; });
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

// The last level let go. Work handed meanwhile takes the lock before anyone waiting: passed on held to
// the runner, which runs it all. Once the runner is stopped, the releasing thread runs it itself.
void RenderLock::Release(std::unique_lock<std::mutex>& guard) {
  if (!handed_.empty() && runner_.joinable() && !stopping_) {
    owner_ = runner_.get_id();
    runnerHolds_ = true;
    guard.unlock();
    passed_.notify_one();
    return;
  }
  RunHanded(guard);
  depth_ = 0;
  owner_ = std::thread::id();
  guard.unlock();
  free_.notify_one();
}

// Held at depth 1 while the work runs: it may take the lock again itself.
void RenderLock::RunHanded(std::unique_lock<std::mutex>& guard) {
  while (!handed_.empty()) {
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
    RunHanded(guard);
    runnerHolds_ = false;
    depth_ = 0;
    owner_ = std::thread::id();
    free_.notify_one();
  }
}

void RenderLock::RunOrHand(std::function<void()> work) {
  {
    std::lock_guard guard(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ != self) {
      handed_.push_back({std::move(work), &tav::CallingThreadsDoor()});
      if (!runner_.joinable() && !stopping_) runner_ = std::thread([this] { RunPassed(); });
      return;
    }
    owner_ = self;
    ++depth_;
  }
  RunGuarded(work);
  unlock();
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
