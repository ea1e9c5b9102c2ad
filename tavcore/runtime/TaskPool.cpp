#include "tavcore/runtime/TaskPool.h"

#include <pthread.h>

#include <chrono>
#include <thread>

#include "tavcore/runtime/HostDoor.h"

namespace tav {
namespace {
constexpr auto kRetireAfter = std::chrono::seconds(10);
}

TaskPool& TaskPool::Shared() {
  static TaskPool* pool = new TaskPool();
  return *pool;
}

TaskPool::TaskPool(size_t keepAlive) : keepAlive_(keepAlive) {}

TaskPool::~TaskPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  allGone_.wait(lock, [this] { return threads_ == 0; });
}

std::future<void> TaskPool::Submit(std::function<void()> function) {
  // The task works for the host its submitter works for: it runs bound to the submitter's door.
  if (HostDoor* door = BoundHostDoor())
    function = [door, work = std::move(function)] {
      const HostDoorBinding binding(door);
      work();
    };
  std::packaged_task<void()> task(std::move(function));
  std::future<void> done = task.get_future();
  std::unique_lock lock(mutex_);
  ++submitted_;
  queue_.push_back(std::move(task));
  // Every thread that is not idle may be blocked in a handler for as long as it likes.
  if (idle_ >= queue_.size()) {
    lock.unlock();
    wake_.notify_one();
    return done;
  }
  // Started under the lock so that, if it fails, the task is still ours to take back: the caller
  // is told it failed, and it must not run later behind the caller's back.
  try {
    StartWorker([this] { Worker(); });
  } catch (...) {
    queue_.pop_back();
    throw;
  }
  ++threads_;
  return done;
}

void TaskPool::StartWorker(std::function<void()> body) { std::thread(std::move(body)).detach(); }

size_t TaskPool::ThreadCount() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

uint64_t TaskPool::SubmittedCount() const {
  std::lock_guard lock(mutex_);
  return submitted_;
}

void TaskPool::Worker() {
  pthread_setname_np(pthread_self(), "tav-pool");
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      ++idle_;
      const bool woken = wake_.wait_for(lock, kRetireAfter, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (stopping_ || (!woken && threads_ > keepAlive_)) break;
      if (!woken) continue;
    }
    std::packaged_task<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
  if (--threads_ == 0) allGone_.notify_all();
}

}  // namespace tav
