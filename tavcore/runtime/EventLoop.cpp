#include "tavcore/runtime/EventLoop.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <system_error>
#include <utility>

#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/Log.h"

namespace tav::event_loop {
namespace {

constexpr int64_t kNoDeadline = std::numeric_limits<int64_t>::max();

class SteadyClock final : public LoopClock {
 public:
  int64_t Now() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                 int64_t deadline) override {
    if (deadline == kNoDeadline) {
      condition.wait(lock);
    } else {
      condition.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline)));
    }
  }
};

void CheckFunction(const std::function<void()>& function) {
  if (!function) ReportHandledException("Must have valid a function pointer");
}

}  // namespace

std::shared_ptr<LoopClock> LoopClock::Steady() {
  // Never destroyed: a thread still at work as the process exits (a destruction's, a late stop's, an
  // engine's) may reach it.
  static const std::shared_ptr<LoopClock>& clock = *new std::shared_ptr<LoopClock>(std::make_shared<SteadyClock>());
  return clock;
}

// ---------------------------------------------------------------------------------------------- Timer

Timer::Timer(const std::function<void()>& function, int64_t firstDelay, int64_t interval, bool singleShot,
             const LoopClock& clock)
    : function_(function), interval_(interval), singleShot_(singleShot), dueTime_(clock.Now() + firstDelay) {}

Timer::Timer(const std::function<void()>& function, int64_t interval, bool singleShot, const LoopClock& clock)
    : Timer(function, interval, interval, singleShot, clock) {}

Timer::~Timer() = default;

void Timer::SetEnabled(bool enabled) {
  std::lock_guard lock(lock_);
  enabled_ = enabled;
}

bool Timer::IsEnabled() const {
  std::lock_guard lock(lock_);
  return enabled_;
}

// ------------------------------------------------------------------------------------------------ Job

Job::Job(const std::function<void()>& work, std::function<void(JobStatus)> completion)
    : work_(work), completion_(std::move(completion)) {}

std::shared_ptr<Job> Job::Create(const std::function<void()>& work, std::function<void(JobStatus)> completion) {
  struct JobProxy : Job {
    JobProxy(const std::function<void()>& w, std::function<void(JobStatus)> c) : Job(w, std::move(c)) {}
  };
  return std::make_shared<JobProxy>(work, std::move(completion));
}

void Job::Cancel() {
  JobStatus expected = JobStatus::Pending;
  if (!status_.compare_exchange_strong(expected, JobStatus::Cancelled)) return;
  std::exchange(work_, nullptr);
  // Taken out first: a completion commonly holds whatever holds the job, and must go once it ran.
  auto completion = std::exchange(completion_, nullptr);
  completion(JobStatus::Cancelled);
}

void IEventLoop::ReportNotRunning() { ReportHandledException("Event loop must be running"); }

// ------------------------------------------------------------------------------------------ EventLoop

struct EventLoop::Core {
  explicit Core(std::shared_ptr<LoopClock> c) : clock(std::move(c)) {}

  void LoopThread(uint64_t run);
  void WorkerThread(uint64_t run);
  // A thread serves one run, from one Start to the next Stop: a thread that Stop did not wait for
  // must never carry on into the next run.
  bool Serves(uint64_t run) const { return running.load() && this->run.load() == run; }
  // Running is tested under the queue's lock: a Stop between the test and the append would
  // otherwise leave the function queued past its Discard (and a WaitEvent waiting for it).
  // The notice goes after the lock: a loop thread woken under it would only block again on it.
  void Post(std::function<void()> function) {
    {
      std::lock_guard lock(loopLock);
      if (!running.load()) return;
      posted.push_back(std::move(function));
    }
    loopCondition.notify_one();
  }
  void Wake() {
    std::lock_guard lock(loopLock);
    loopCondition.notify_all();
  }
  void Discard() {
    std::list<std::shared_ptr<Job>> unrun;
    {
      std::scoped_lock both(loopLock, jobLock);
      posted.clear();
      unrun.swap(jobs);
      for (const auto& timer : timers) {
        std::lock_guard timerLock(timer->lock_);
        timer->loopNotifier_ = nullptr;
      }
      timers.clear();
    }
    // Outside the locks: a job's functions may hold anything, down to this loop's owner.
    for (const auto& job : unrun) job->Cancel();
  }

  std::shared_ptr<LoopClock> clock;
  // A plain mutex and condition: the any-lock condition signals under a mutex of its own, which the
  // woken loop thread then met still held, and slept on again until the poster let it go.
  std::mutex loopLock;
  std::condition_variable loopCondition;
  std::deque<std::function<void()>> posted;  // a deque: no node to allocate per post
  std::vector<std::shared_ptr<Timer>> timers;
  std::atomic<bool> running{false};
  std::atomic<uint64_t> run{0};  // counts the Starts
  bool timersChanged = false;
  std::recursive_mutex jobLock;
  std::condition_variable_any jobCondition;
  std::list<std::shared_ptr<Job>> jobs;
  size_t workerCount = 0;  // under jobLock
};

void EventLoop::Core::LoopThread(uint64_t run) {
  pthread_setname_np(pthread_self(), "tav-loop");
  std::vector<std::function<void()>> batch;
  for (;;) {
    batch.clear();
    std::unique_lock lock(loopLock);
    int64_t earliest = kNoDeadline;
    for (const auto& timer : timers) {
      std::lock_guard timerLock(timer->lock_);
      if (timer->enabled_) earliest = std::min(earliest, timer->dueTime_.load());
    }
    while (posted.empty() && Serves(run) && !timersChanged) {
      if (earliest != kNoDeadline && clock->Now() >= earliest) break;
      clock->WaitUntil(loopCondition, lock, earliest);
    }
    timersChanged = false;
    if (!Serves(run)) return;
    if (!posted.empty()) {
      batch.push_back(std::move(posted.front()));
      posted.pop_front();
    }
    const int64_t now = clock->Now();
    if (now >= earliest) {
      for (size_t i = 0; i < timers.size();) {
        Timer& timer = *timers[i];
        std::unique_lock timerLock(timer.lock_);
        if (!timer.enabled_ || now < timer.dueTime_.load()) {
          ++i;
          continue;
        }
        batch.push_back(timer.function_);
        if (timer.singleShot_) {
          timerLock.unlock();
          timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        // Fixed cadence: the next due time does not depend on when this firing happened.
        timer.dueTime_.fetch_add(timer.interval_);
        if (timer.loopNotifier_) timer.loopNotifier_();
        ++i;
      }
    }
    lock.unlock();
    for (const auto& function : batch) InvokeGuarded(function);
  }
}

void EventLoop::Core::WorkerThread(uint64_t run) {
  pthread_setname_np(pthread_self(), "tav-worker");
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(jobLock);
      jobCondition.wait(lock, [this, run] { return !jobs.empty() || !Serves(run); });
      if (!Serves(run)) return;
      job = std::move(jobs.front());
      jobs.pop_front();
      if (!jobs.empty()) jobCondition.notify_one();
    }
    JobStatus expected = JobStatus::Pending;
    if (!job->status_.compare_exchange_strong(expected, JobStatus::Running)) continue;
    // The functions are this thread's alone once the job left Pending; they go once run.
    InvokeGuarded(std::exchange(job->work_, nullptr));
    auto completion = std::exchange(job->completion_, nullptr);
    job->status_.store(JobStatus::Complete);
    completion(JobStatus::Complete);
  }
}

EventLoop::EventLoop(std::shared_ptr<LoopClock> clock) : core_(std::make_shared<Core>(std::move(clock))) {
  core_->clock->Attach([weak = std::weak_ptr<Core>(core_)] {
    if (auto core = weak.lock()) core->Wake();
  });
}

EventLoop::~EventLoop() {
  if (!core_->running.load()) return;
  try {
    Stop();
  } catch (const std::system_error&) {
    // Destroyed on its own thread: the rest of the loop has ended all the same.
  }
}

void EventLoop::Start(uint32_t workers) {
  uint64_t run;
  {
    std::scoped_lock both(core_->loopLock, core_->jobLock);
    if (core_->running.load()) return;
    run = ++core_->run;  // before running, so that a thread that sees running also sees the new run
    core_->running.store(true);
  }
  // The loop works for the host its starter works for: its threads are bound to the starter's door.
  HostDoor* door = BoundHostDoor();
  loopThread_ = std::thread([core = core_, run, door] {
    const HostDoorBinding binding(door);
    core->LoopThread(run);
  });
  const uint32_t count = std::min(workers, kMaxWorkers);
  for (uint32_t i = 0; i < count; ++i) {
    workers_.emplace_back([core = core_, run, door] {
      const HostDoorBinding binding(door);
      core->WorkerThread(run);
    });
    std::lock_guard lock(core_->jobLock);  // counted one by one: a failed thread start keeps the others
    core_->workerCount = workers_.size();
  }
}

void EventLoop::Halt(bool detach) {
  {
    std::scoped_lock both(core_->loopLock, core_->jobLock);
    core_->running.store(false);
    core_->workerCount = 0;
    core_->loopCondition.notify_all();
    core_->jobCondition.notify_all();
  }
  bool onOwnThread = false;
  auto finish = [detach, &onOwnThread](std::thread& thread) {
    if (detach) {
      if (!thread.joinable()) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
      thread.detach();
      return;
    }
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      // The caller's thread ends by itself once its function returns; the others are still waited
      // for and the queues still emptied, so that the loop can be destroyed or started again.
      thread.detach();
      onOwnThread = true;
      return;
    }
    thread.join();
  };
  finish(loopThread_);
  for (auto& worker : workers_) finish(worker);
  workers_.clear();
  core_->Discard();
  if (onOwnThread) throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
}

void EventLoop::Stop() { Halt(false); }

void EventLoop::StopAndDetach() { Halt(true); }

void EventLoop::AddTimer(std::shared_ptr<Timer> timer) {
  std::lock_guard lock(core_->loopLock);
  if (!core_->running.load()) return;  // tested under the lock, as in Post
  {
    std::lock_guard timerLock(timer->lock_);
    timer->loopNotifier_ = [weak = std::weak_ptr<Core>(core_)] {
      if (auto core = weak.lock()) core->loopCondition.notify_all();
    };
  }
  core_->timers.push_back(std::move(timer));
  core_->timersChanged = true;
  core_->loopCondition.notify_all();
}

void EventLoop::RemoveTimer(std::shared_ptr<Timer> timer) {
  std::lock_guard lock(core_->loopLock);
  auto it = std::find(core_->timers.begin(), core_->timers.end(), timer);
  if (it == core_->timers.end()) return;
  core_->timers.erase(it);
  core_->timersChanged = true;
  core_->loopCondition.notify_all();
  std::lock_guard timerLock(timer->lock_);
  timer->loopNotifier_ = nullptr;
}

bool EventLoop::IsRunning() { return core_->running.load(); }

void EventLoop::Post(std::function<void()> function) {
  CheckFunction(function);
  // Held through the notice, which comes after the lock: the posted function may end the loop and
  // its owner on the loop thread before the notice is given.
  const std::shared_ptr<Core> core = core_;
  core->Post(std::move(function));
}

std::shared_ptr<Timer> EventLoop::CreateTimer(const std::function<void()>& function, int64_t interval,
                                              bool singleShot) {
  CheckFunction(function);
  if (!core_->running.load()) return nullptr;
  auto timer = std::make_shared<Timer>(function, interval, singleShot, *core_->clock);
  AddTimer(timer);
  return timer;
}

std::shared_ptr<Job> EventLoop::InternalQueueJob(const std::function<void()>& work,
                                                 const std::function<void(JobStatus)>& completion) {
  if (!work || !completion) ReportHandledException("Must have valid function pointers");
  // A worker let go by StopAndDetach may finish after the loop object is gone: hold the core only.
  auto job = Job::Create(work, [weak = std::weak_ptr<Core>(core_), completion](JobStatus status) {
    if (auto core = weak.lock()) core->Post([completion, status] { completion(status); });
  });
  {
    // Tested under the queue's lock, as in Post: a job must not slip in behind a Stop's Discard.
    std::lock_guard lock(core_->jobLock);
    if (core_->running.load() && core_->workerCount > 0) {
      core_->jobs.push_back(job);
      core_->jobCondition.notify_one();
      return job;
    }
  }
  ReportHandledException("Must call Start() with a non-zero thread count");
  return nullptr;
}

size_t EventLoop::WorkerCount() const { return workers_.size(); }

}  // namespace tav::event_loop
