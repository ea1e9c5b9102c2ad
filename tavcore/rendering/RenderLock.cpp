#include "tavcore/rendering/RenderLock.h"

#include <exception>
#include <utility>

#include "tavcore/runtime/Log.h"

namespace rendering {
namespace {

// Work handed over runs on whichever thread lets the lock go: its fault must not leave the lock held.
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
  // Still held (depth 1) while the handed work runs: it may take the lock again itself.
  while (!handed_.empty()) {
    std::function<void()> work = std::move(handed_.front());
    handed_.pop_front();
    guard.unlock();
    RunGuarded(work);
    guard.lock();
  }
  depth_ = 0;
  owner_ = std::thread::id();
  guard.unlock();
  free_.notify_one();
}

void RenderLock::RunOrHand(std::function<void()> work) {
  {
    std::lock_guard guard(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ != self) {
      handed_.push_back(std::move(work));
      return;
    }
    owner_ = self;
    ++depth_;
  }
  RunGuarded(work);
  unlock();
}

}  // namespace rendering
