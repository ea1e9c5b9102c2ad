#pragma once
// The core's stoppable thread: a stop flag shared between the thread and its owner, callbacks that
// run on a stop request, and a destructor that asks the thread to stop and joins it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/clock/Clock.h"
#include "tavcore/runtime/HostDoor.h"

namespace common {

class stop_token {
 public:
  struct SharedState {
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    std::condition_variable condition;
    std::list<std::shared_ptr<std::function<void()>>> callbacks;
  };

  stop_token() = default;
  explicit stop_token(std::shared_ptr<SharedState> state) : state_(std::move(state)) {}

  bool stop_requested() const { return state_ && state_->stopped.load(); }

  // Sleeps until a stop is requested or the seconds have passed on the engine clock; returns the flag.
  bool wait_for(int64_t seconds) const {
    std::unique_lock lock(state_->mutex);
    if (state_->stopped.load() || seconds <= 0) return state_->stopped.load();
    constexpr int64_t kNsPerSecond = 1'000'000'000;
    const int64_t nanoseconds = seconds > INT64_MAX / kNsPerSecond ? INT64_MAX : seconds * kNsPerSecond;
    tavplatform::clock::WaitUntil(lock, state_->condition, tavplatform::clock::DeadlineAfterNs(nanoseconds),
                                  [this] { return state_->stopped.load(); });
    return state_->stopped.load();
  }

  const std::shared_ptr<SharedState>& state() const { return state_; }

 private:
  std::shared_ptr<SharedState> state_;
};

class stop_callback {
 public:
  template <typename F>
  stop_callback(const stop_token& token, F&& callable) : state_(token.state()) {
    auto callback = std::make_shared<std::function<void()>>(std::forward<F>(callable));
    std::lock_guard lock(state_->mutex);
    if (state_->stopped.load()) {
      (*callback)();
      return;
    }
    callback_ = callback;
    state_->callbacks.push_back(std::move(callback));
  }
  ~stop_callback() {
    if (!state_ || !callback_) return;
    std::lock_guard lock(state_->mutex);
    state_->callbacks.remove(callback_);
  }
  stop_callback(const stop_callback&) = delete;
  stop_callback& operator=(const stop_callback&) = delete;

 private:
  std::shared_ptr<stop_token::SharedState> state_;
  std::shared_ptr<std::function<void()>> callback_;
};

class jthread {
 public:
  jthread() = default;

  // The thread works for the host its starter works for: it is bound to the starter's host door.
  template <typename F, typename... Args>
  explicit jthread(F&& function, Args&&... args)
      : state_(std::make_shared<stop_token::SharedState>()), token_(state_) {
    auto bound = [door = tav::BoundHostDoor()]<typename G, typename... A>(G&& body, A&&... a) {
      const tav::HostDoorBinding binding(door);
      std::invoke(std::forward<G>(body), std::forward<A>(a)...);
    };
    if constexpr (std::is_invocable_v<std::decay_t<F>, stop_token, std::decay_t<Args>...>) {
      thread_ = std::thread(std::move(bound), std::forward<F>(function), token_, std::forward<Args>(args)...);
    } else {
      thread_ = std::thread(std::move(bound), std::forward<F>(function), std::forward<Args>(args)...);
    }
  }

  ~jthread() {
    if (thread_.joinable()) {
      request_stop();
      thread_.join();
    }
  }

  jthread(jthread&&) = default;
  jthread& operator=(jthread&& other) {
    if (this != &other) {
      if (thread_.joinable()) {
        request_stop();
        thread_.join();
      }
      state_ = std::move(other.state_);
      token_ = std::move(other.token_);
      thread_ = std::move(other.thread_);
    }
    return *this;
  }

  void request_stop() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (state_->stopped.exchange(true)) return;
    state_->condition.notify_all();
    for (const auto& callback : state_->callbacks) (*callback)();
  }

  // Lets the thread run on without its owner; the stop state stays shared with it.
  void detach() { thread_.detach(); }
  void join() { thread_.join(); }
  bool joinable() const { return thread_.joinable(); }
  stop_token get_stop_token() const { return token_; }

 private:
  std::shared_ptr<stop_token::SharedState> state_;
  stop_token token_;
  std::thread thread_;
};

}  // namespace common
