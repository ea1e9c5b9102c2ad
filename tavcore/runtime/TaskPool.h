#pragma once
// The pool that change events are delivered on. Elastic: a task never waits for a thread that is
// blocked in a handler; when no thread is idle a new one starts, and threads idle for a while retire.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

namespace tav {

class TaskPool {
 public:
  // The process-wide pool; never destroyed, so late deliveries at exit find it.
  static TaskPool& Shared();

  explicit TaskPool(size_t keepAlive = 2);
  virtual ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs the function on a pool thread, never on the caller's; the future reports its end.
  // Throws when a needed thread cannot be started, and then the function never runs.
  std::future<void> Submit(std::function<void()> function);

  size_t ThreadCount() const;
  // Tasks handed in so far, for tests that must tell whether something was started at all.
  uint64_t SubmittedCount() const;

 protected:
  // Starts a detached thread running body; throws when it cannot.
  virtual void StartWorker(std::function<void()> body);

 private:
  void Worker();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable allGone_;
  std::deque<std::packaged_task<void()>> queue_;
  size_t threads_ = 0;
  size_t idle_ = 0;
  size_t keepAlive_;
  uint64_t submitted_ = 0;
  bool stopping_ = false;
};

}  // namespace tav
