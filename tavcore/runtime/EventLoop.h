#pragma once
// The core's means of serialising work: one loop thread runs posted functions and due timers one
// after another, worker threads run jobs whose completions come back to the loop thread. Every
// failure inside a function the loop runs is reported and the loop carries on.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace tav::event_loop {

enum class JobStatus : int32_t { Pending = 0, Running = 1, Complete = 2, Cancelled = 3 };

// Nanoseconds on a monotonic clock. Tests replace the steady clock with one they move by hand.
class LoopClock {
 public:
  virtual ~LoopClock() = default;
  virtual int64_t Now() const = 0;
  // Blocks until woken or until the deadline; INT64_MAX means no deadline at all (never a huge
  // timeout, which overflows inside the library and spins).
  virtual void WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                         int64_t deadline) = 0;
  // Called by each loop that uses the clock, with a function that wakes that loop.
  virtual void Attach(std::function<void()> wake) { (void)wake; }

  static std::shared_ptr<LoopClock> Steady();
};

class Timer {
 public:
  Timer(const std::function<void()>& function, int64_t firstDelay, int64_t interval, bool singleShot,
        const LoopClock& clock = *LoopClock::Steady());
  Timer(const std::function<void()>& function, int64_t interval, bool singleShot,
        const LoopClock& clock = *LoopClock::Steady());
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void SetEnabled(bool enabled);
  bool IsEnabled() const;
  int64_t DueTime() const { return dueTime_.load(); }
  int64_t Interval() const { return interval_; }
  bool IsSingleShot() const { return singleShot_; }

 private:
  friend class EventLoop;
  mutable std::mutex lock_;
  const std::function<void()> function_;
  const int64_t interval_;
  const bool singleShot_;
  bool enabled_ = true;  // under lock_
  std::function<void()> loopNotifier_;
  std::atomic<int64_t> dueTime_;
};

class Job {
 public:
  void Cancel();
  JobStatus Status() const { return status_.load(); }

 private:
  friend class EventLoop;
  Job(const std::function<void()>& work, std::function<void(JobStatus)> completion);
  static std::shared_ptr<Job> Create(const std::function<void()>& work, std::function<void(JobStatus)> completion);

  std::function<void()> work_;
  std::function<void(JobStatus)> completion_;
  std::atomic<JobStatus> status_{JobStatus::Pending};
};

// Calls the function inside the structured-exception guard: faults and thrown exceptions are
// described, logged and reported to the host; false when that happened.
bool InvokeGuarded(const std::function<void()>& function);

class IEventLoop {
 public:
  virtual ~IEventLoop() = default;
  virtual void Start(uint32_t workers) = 0;
  virtual void Stop() = 0;
  virtual void StopAndDetach() = 0;
  virtual void AddTimer(std::shared_ptr<Timer> timer) = 0;
  virtual void RemoveTimer(std::shared_ptr<Timer> timer) = 0;
  virtual bool IsRunning() = 0;
  // By value: a function made for the call moves into the queue instead of being copied.
  virtual void Post(std::function<void()> function) = 0;
  virtual std::shared_ptr<Timer> CreateTimer(const std::function<void()>& function, int64_t interval,
                                             bool singleShot) = 0;

  // Queues work for the workers; the completion runs on the loop thread with Complete or Cancelled.
  std::shared_ptr<Job> QueueJob(const std::function<void()>& work, const std::function<void(JobStatus)>& completion) {
    return InternalQueueJob(work, completion);
  }

  // Runs f on the loop thread and blocks until it returned. Must not be called on the loop thread.
  // Returns a value-initialised result, instead of waiting for ever, when the loop is not running,
  // stops before running f, or f fails (the failure itself is reported by the loop).
  template <typename F>
  auto WaitEvent(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (!IsRunning()) ReportNotRunning();
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> result = promise->get_future();
    // Only the posted function holds the promise: a loop that drops or discards it breaks the promise,
    // which releases the wait below.
    Post([promise = std::move(promise), &f] {
      try {
        if constexpr (std::is_void_v<R>) {
          f();
          promise->set_value();
        } else {
          promise->set_value(f());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
        throw;  // reported by the loop's guard
      }
    });
    try {
      return result.get();
    } catch (...) {
      if constexpr (!std::is_void_v<R>) return R{};
    }
  }

 private:
  virtual std::shared_ptr<Job> InternalQueueJob(const std::function<void()>& work,
                                                const std::function<void(JobStatus)>& completion) = 0;
  static void ReportNotRunning();
};

class EventLoop final : public IEventLoop {
 public:
  static constexpr uint32_t kMaxWorkers = 64;

  explicit EventLoop(std::shared_ptr<LoopClock> clock = LoopClock::Steady());
  ~EventLoop() override;

  void Start(uint32_t workers) override;
  void Stop() override;
  void StopAndDetach() override;
  void AddTimer(std::shared_ptr<Timer> timer) override;
  void RemoveTimer(std::shared_ptr<Timer> timer) override;
  bool IsRunning() override;
  void Post(std::function<void()> function) override;
  std::shared_ptr<Timer> CreateTimer(const std::function<void()>& function, int64_t interval,
                                     bool singleShot) override;

  size_t WorkerCount() const;

 private:
  struct Core;
  std::shared_ptr<Job> InternalQueueJob(const std::function<void()>& work,
                                        const std::function<void(JobStatus)>& completion) override;
  void Halt(bool detach);

  // Shared with the threads, so that threads let go by StopAndDetach never outlive what they touch.
  std::shared_ptr<Core> core_;
  std::thread loopThread_;
  std::vector<std::thread> workers_;
};

}  // namespace tav::event_loop
