#include "tavcore/render2d/RenderThread.h"

#include <pthread.h>

#include "tavcore/render2d/TextureWrapper.h"

namespace bh2d {

void RenderThread::StartThreads(IBH2DInternal* instance) {
  auto& pool = instance->Context<StaticData>();
  pool.threads.reserve(kPoolSize);
  for (size_t i = 0; i < kPoolSize; ++i) pool.threads.push_back(std::make_shared<RenderThread>(instance));
}

void RenderThread::StopThreads(IBH2DInternal* instance) {
  auto& pool = instance->Context<StaticData>();
  std::vector<std::shared_ptr<RenderThread>> threads;
  threads.swap(pool.threads);
  for (auto& thread : threads) thread->RequestStop();
  threads.clear();
}

std::shared_ptr<RenderThread> RenderThread::Acquire(IBH2DInternal* instance) {
  auto& pool = instance->Context<StaticData>();
  std::shared_ptr<RenderThread> chosen;
  for (const auto& thread : pool.threads)
    if (!chosen || thread->assignedCount_.load() < chosen->assignedCount_.load()) chosen = thread;
  if (chosen) ++chosen->assignedCount_;
  return chosen;
}

RenderThread::RenderThread(IBH2DInternal* instance)
    : instance_(instance), thread_([this](common::stop_token token) { ThreadProc(std::move(token)); }) {}

RenderThread::~RenderThread() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  std::deque<std::function<void()>> unrun;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    unrun.swap(queue_);
  }
  // Dropping the tasks breaks their promises.
}

void RenderThread::ThreadProc(common::stop_token token) {
  pthread_setname_np(pthread_self(), "BH2D Render");
  std::unique_ptr<TextureWrapper> wrapper =
      TextureWrapper::Create(instance_->GetRenderEngineType(), nullptr, nullptr, 16, 16, instance_);
  if (!wrapper) {
    ReportError(instance_->GetLogCallbacks(), "Failed to create TextureWrapper for RenderThread.  RenderThread Stopping...");
    std::deque<std::function<void()>> unrun;
    std::lock_guard lock(mutex_);
    ended_ = true;
    unrun.swap(queue_);
    return;
  }
  {
    // The wake-up is given under the queue mutex, so it cannot fall between the check and the wait.
    common::stop_callback wake(token, [this] {
      std::lock_guard lock(mutex_);
      condition_.notify_all();
    });
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        condition_.wait(lock, [&] { return !queue_.empty() || token.stop_requested(); });
        if (token.stop_requested()) break;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }
  wrapper->Release();
}

}  // namespace bh2d
