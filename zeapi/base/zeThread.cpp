#include "zeapi/base/zeThread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <future>

#include "platform/clock/Clock.h"
#include "zeapi/base/zeMessage.h"

namespace {

thread_local zeThreadPriorityClass t_priorityClass = kThreadPriorityNormal;

std::atomic<void (*)()> g_endOfThread{nullptr};

// Niceness per level; raising above normal only works where the process may, and is skipped
// silently otherwise.
int NicenessOf(zeThreadPriorityClass level) {
  switch (level) {
    case kThreadPriorityBelowNormal:
      return 2;
    case kThreadPriorityNormal:
      return 0;
    case kThreadPriorityHighest:
      return -2;
    case kThreadPriorityTimeCritical:
      return -5;
  }
  return 0;
}

}  // namespace

zeThread::zeThread(int priority, void* argument, std::function<void(void*)> function, const std::string& name)
    : data_(std::make_shared<ThreadData>()) {
  data_->name = name;
  data_->function = std::move(function);
  data_->argument = argument;
  std::shared_ptr<ThreadData> shared = data_;
  thread_ = std::make_unique<std::thread>([shared, priority]() mutable {
    if (!shared->name.empty()) {
      // The kernel keeps 15 bytes of a thread name; the name alone says more than a cut prefix would.
      pthread_setname_np(pthread_self(), shared->name.substr(0, 15).c_str());
    }
    SetCurrentThreadPriority(priority);
    shared->function(shared->argument);
    if (void (*end)() = g_endOfThread.load()) end();
    shared->finished.store(true);
    shared->done.Signal();
    shared.reset();
  });
  zeMessage(kMessageTypeInfo, "[Thread %s] Thread created", name.c_str());
}

zeThread::~zeThread() {
  if (!thread_ || !thread_->joinable()) return;
  if (thread_->get_id() == std::this_thread::get_id()) {
    thread_->detach();
    return;
  }
  if (!data_->finished.load())
    zeMessage(kMessageTypeWarning, "[%s] Thread still running as its owner goes; waiting for it", data_->name.c_str());
  thread_->join();
}

int zeThread::WaitForExit(int milliseconds) {
  if (data_->finished.load()) return 0;
  if (data_->done.Wait(milliseconds) == 0) return 0;
  int wait = milliseconds;
  for (int attempt = 0; attempt < 3; ++attempt) {
    wait *= 2;
    zeMessage(kMessageTypeWarning, "[%s] Thread is taking too long to exit, waiting %d ms longer...",
              data_->name.c_str(), wait);
    if (data_->done.Wait(wait) == 0) return 0;
  }
  return 1;
}

void zeThread::SetEndOfThread(void (*end)()) { g_endOfThread.store(end); }

zeThreadPriorityClass zeThread::PriorityClassOf(int priority) {
  if (priority < 50) return kThreadPriorityBelowNormal;
  if (priority < 80) return kThreadPriorityNormal;
  if (priority < 100) return kThreadPriorityHighest;
  return kThreadPriorityTimeCritical;
}

void zeThread::SetCurrentThreadPriority(int priority) {
  t_priorityClass = PriorityClassOf(priority);
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), NicenessOf(t_priorityClass));
}

zeThreadPriorityClass zeThread::GetCurrentThreadPriorityClass() { return t_priorityClass; }

namespace ze {
double GetTimeSeconds() { return tavplatform::clock::NowSeconds(); }

bool RunUntil(std::function<void()> work, std::chrono::steady_clock::time_point deadline) {
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> done = ended->get_future();
  std::thread worker([work = std::move(work), ended] {
    work();
    ended->set_value();
  });
  if (done.wait_until(deadline) != std::future_status::ready) {
    worker.detach();
    return false;
  }
  worker.join();
  return true;
}
}  // namespace ze
