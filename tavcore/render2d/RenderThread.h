#pragma once
// One of the library instance's four drawing threads: a first-in-first-out queue of tasks and a
// texture wrapper of its own that keeps its drawing context alive.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "tavcore/render2d/BH2D.h"
#include "tavcore/runtime/JThread.h"

namespace bh2d {

class RenderThread {
 public:
  static constexpr size_t kPoolSize = 4;

  // The instance's pool, in creation order.
  struct StaticData {
    std::vector<std::shared_ptr<RenderThread>> threads;
  };

  static void StartThreads(IBH2DInternal* instance);
  // Asks every thread to stop first, then lets each go and waits for it.
  static void StopThreads(IBH2DInternal* instance);
  // The least used thread (earliest on a tie), or null for an empty pool.
  static std::shared_ptr<RenderThread> Acquire(IBH2DInternal* instance);

  explicit RenderThread(IBH2DInternal* instance);
  ~RenderThread();
  RenderThread(const RenderThread&) = delete;
  RenderThread& operator=(const RenderThread&) = delete;

  // Queues the callable; its result or exception arrives through the future. A thread that has
  // ended, or ends before the task runs, breaks the promise instead of leaving the caller waiting.
  template <typename F>
  auto Execute(F&& callable) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
    using Result = std::invoke_result_t<std::decay_t<F>>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(callable));
    auto future = task->get_future();
    std::lock_guard lock(mutex_);
    if (!ended_) {
      queue_.push_back([task] { (*task)(); });
      condition_.notify_one();
    }
    return future;
  }

  // The running task finishes; queued ones never run.
  void RequestStop() { thread_.request_stop(); }
  int32_t GetAssignedCount() const { return assignedCount_.load(); }

 private:
  void ThreadProc(common::stop_token token);

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::condition_variable condition_;
  std::atomic<int32_t> assignedCount_{0};
  IBH2DInternal* instance_;
  // Set under the mutex once the thread takes no more work; queued tasks are then dropped.
  bool ended_ = false;
  common::jthread thread_;
};

}  // namespace bh2d
