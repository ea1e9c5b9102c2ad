#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Queues between the service's actor threads. An actor owns one inbox; its senders are handles whose
// last copy, when it goes, queues the inbox's "no more senders" event, so the actor sees the end in order.
namespace media::chan {

template <class T>
class Mailbox {
 public:
  // False once closed: the value is dropped.
  bool push(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(value));
    }
    ready_.notify_one();
    return true;
  }

  // Waits for the next value; nothing once closed and drained.
  std::optional<T> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }

  // The owner going away: later pushes are refused, what is queued is dropped.
  void close() {
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(queue_);
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  bool closed_ = false;
};

// A counted sending handle to a mailbox: copies share one count, and the last copy's end queues `last`.
template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(std::shared_ptr<Mailbox<T>> box, T last) : core_(std::make_shared<Core>(std::move(box), std::move(last))) {}

  bool send(T value) const { return core_ && core_->box->push(std::move(value)); }
  explicit operator bool() const { return core_ != nullptr; }
  void reset() { core_.reset(); }

 private:
  struct Core {
    Core(std::shared_ptr<Mailbox<T>> b, T l) : box(std::move(b)), last(std::move(l)) {}
    ~Core() { box->push(std::move(last)); }
    std::shared_ptr<Mailbox<T>> box;
    T last;
  };
  std::shared_ptr<Core> core_;
};

// One receiver of a broadcast: the last `capacity` values, the count of values it missed, and a wake-up
// hook for receivers that wait asynchronously.
template <class T>
class BroadcastReceiver {
 public:
  struct Next {
    std::optional<T> value;   // empty: closed (and drained)
    std::uint64_t lagged = 0;  // values dropped before this one
  };

  explicit BroadcastReceiver(std::size_t capacity) : capacity_(capacity) {}

  // Once this returns, the previous hook is not running and never runs again, so whatever it wakes can go.
  void setWake(std::function<void()> wake) {
    std::lock_guard lock(wakeMutex_);
    wake_ = std::move(wake);
  }

  // Non-blocking: a value, the end, or nothing yet.
  std::optional<Next> tryNext() {
    std::lock_guard lock(mutex_);
    return takeLocked();
  }

  Next next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !ring_.empty() || closed_; });
    return *takeLocked();
  }

  void put(const T& value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      if (ring_.size() == capacity_) {
        ring_.pop_front();
        ++lagged_;
      }
      ring_.push_back(value);
    }
    ready_.notify_one();
    wake();
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
    wake();
  }

 private:
  // The hook runs under its own lock (never the ring's, which the woken side takes).
  void wake() {
    std::lock_guard lock(wakeMutex_);
    if (wake_) wake_();
  }

  std::optional<Next> takeLocked() {
    if (ring_.empty()) return closed_ ? std::optional<Next>(Next{}) : std::nullopt;
    Next next{std::move(ring_.front()), lagged_};
    ring_.pop_front();
    lagged_ = 0;
    return next;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> ring_;
  std::size_t capacity_;
  std::uint64_t lagged_ = 0;
  bool closed_ = false;
  std::mutex wakeMutex_;
  std::function<void()> wake_;
};

// A broadcast channel: every value goes to each live receiver; receivers close when the last sender goes.
template <class T>
class Broadcast {
  struct Core {
    explicit Core(std::size_t requested) {
      capacity = 1;
      while (capacity < requested) capacity <<= 1;
    }
    ~Core() {
      for (auto& weak : receivers) {
        if (auto receiver = weak.lock()) receiver->close();
      }
    }
    std::mutex mutex;
    std::vector<std::weak_ptr<BroadcastReceiver<T>>> receivers;
    std::size_t capacity;
  };

 public:
  Broadcast() = default;
  // The ring holds the next power of two at or above `capacity` values.
  explicit Broadcast(std::size_t capacity) : core_(std::make_shared<Core>(capacity)) {}

  // The number of receivers reached.
  std::size_t send(const T& value) const {
    std::vector<std::shared_ptr<BroadcastReceiver<T>>> live;
    {
      std::lock_guard lock(core_->mutex);
      auto& list = core_->receivers;
      for (auto it = list.begin(); it != list.end();) {
        if (auto receiver = it->lock()) {
          live.push_back(std::move(receiver));
          ++it;
        } else {
          it = list.erase(it);
        }
      }
    }
    for (auto& receiver : live) receiver->put(value);
    return live.size();
  }

  std::shared_ptr<BroadcastReceiver<T>> subscribe() const {
    auto receiver = std::make_shared<BroadcastReceiver<T>>(core_->capacity);
    std::lock_guard lock(core_->mutex);
    core_->receivers.push_back(receiver);
    return receiver;
  }

  std::size_t capacity() const { return core_->capacity; }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace media::chan
