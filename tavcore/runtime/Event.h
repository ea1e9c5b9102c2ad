#pragma once
// Change events of the core's observable state. Raise hands one copy of the value to every handler,
// in subscription order, on a pool thread, and returns at once; deliveries of one event never overlap.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

#include "tavcore/runtime/ForcedUnwind.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/TaskPool.h"

namespace tav_data {

// While the instance is being destroyed no change is delivered, though values still change.
bool IsShuttingDown();
void SetShuttingDown();
void ClearShuttingDown();

// A subscription. Destroying it (or Remove) ends the subscription; it is harmless after its Event.
class EventId {
 public:
  struct State {
    std::mutex lock;       // guards pending; held while a delivery is awaited
    std::mutex aliveLock;  // guards alive; held by Remove while it takes the entry out
    bool alive = true;
  };
  // Takes the subscription out of the event and returns what is left to do: wait for a call of the
  // handler still running elsewhere.
  using Remover = std::function<std::function<void()>()>;

  EventId() = default;
  EventId(Remover remover, std::weak_ptr<State> state)
      : remover_(std::move(remover)), state_(std::move(state)) {}
  EventId(EventId&& other) noexcept = default;
  EventId& operator=(EventId&& other) noexcept {
    if (this != &other) {
      Remove();
      remover_ = std::move(other.remover_);
      state_ = std::move(other.state_);
    }
    return *this;
  }
  EventId(const EventId&) = delete;
  EventId& operator=(const EventId&) = delete;
  ~EventId() { Remove(); }

  void Remove() {
    std::function<void()> finish;
    if (std::shared_ptr<State> state = state_.lock(); state && remover_) {
      // Held across the remover so that the Event cannot be destroyed under it.
      std::lock_guard lock(state->aliveLock);
      if (state->alive) finish = remover_();
    }
    // Outside every lock of the event: a handler may end its own subscription, also while the next
    // Raise waits for the delivery that runs it.
    if (finish) finish();
    remover_ = nullptr;
    state_.reset();
  }

 private:
  Remover remover_;
  std::weak_ptr<State> state_;
};

namespace detail {
void LogHandlerFailure(const char* what);
}

template <typename... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  ~Event() {
    {
      std::lock_guard lock(state_->aliveLock);
      state_->alive = false;
    }
    if (pending_.valid()) pending_.wait();
  }

  template <typename F>
  [[nodiscard]] EventId Add(F&& handler) {
    // Only the map's lock: an Add never waits for a pending delivery.
    auto entry = std::make_shared<Entry>(Handler(std::forward<F>(handler)));
    uint32_t id;
    {
      std::lock_guard mapLock(mapMutex_);
      do {
        id = ++lastId_;  // after a wrap, ids still in use are skipped
      } while (id == 0 || handlers_.count(id) != 0);
      handlers_[id] = std::move(entry);
    }
    return EventId([this, id] { return Take(id); }, state_);
  }

  void Raise(const std::decay_t<Args>&... values) {
    if (IsShuttingDown()) return;
    WaitForPendingRaise();
    std::lock_guard lock(state_->lock);
    {
      std::lock_guard mapLock(mapMutex_);
      if (handlers_.empty()) return;
    }
    pending_ = tav::TaskPool::Shared().Submit(
        [this, copy = std::tuple<std::decay_t<Args>...>(values...)] { Deliver(copy); });
  }

  void WaitForPendingRaise() {
    std::lock_guard lock(state_->lock);
    if (pending_.valid()) {
      pending_.wait();
      pending_ = {};
    }
  }

  size_t SubscriberCount() const {
    std::lock_guard mapLock(mapMutex_);
    return handlers_.size();
  }

 private:
  struct Entry {
    explicit Entry(Handler h) : handler(std::move(h)) {}
    Handler handler;
    std::recursive_mutex calling;  // held while the handler runs; Remove waits on it
    bool removed = false;          // under calling
  };

  std::function<void()> Take(uint32_t id) {
    std::shared_ptr<Entry> entry;
    {
      std::lock_guard mapLock(mapMutex_);
      auto it = handlers_.find(id);
      if (it == handlers_.end()) return nullptr;
      entry = std::move(it->second);
      handlers_.erase(it);
    }
    // Once Remove has returned the handler is never called again; a handler that removes itself
    // holds this recursive lock already.
    return [entry = std::move(entry)] {
      std::lock_guard calling(entry->calling);
      entry->removed = true;
    };
  }

  template <typename Tuple>
  TAV_LETS_FORCED_UNWIND_THROUGH void Deliver(const Tuple& values) {
    // The map may change while handlers run: look the next entry up after each call.
    uint32_t last = 0;  // ids start at 1
    for (;;) {
      std::shared_ptr<Entry> entry;
      {
        std::lock_guard mapLock(mapMutex_);
        auto it = handlers_.upper_bound(last);
        if (it == handlers_.end()) return;
        last = it->first;
        entry = it->second;
      }
      std::lock_guard calling(entry->calling);
      if (entry->removed) continue;
      try {
        std::apply(entry->handler, values);
      } catch (const abi::__forced_unwind&) {
        throw;  // the thread is being ended: no report, the unwind goes on
      } catch (const std::exception& e) {
        detail::LogHandlerFailure(e.what());
      } catch (...) {
        detail::LogHandlerFailure("unknown exception");
      }
    }
  }

  std::shared_ptr<EventId::State> state_ = std::make_shared<EventId::State>();
  mutable std::mutex mapMutex_;  // the map itself; deliveries take only this one
  std::map<uint32_t, std::shared_ptr<Entry>> handlers_;
  uint32_t lastId_ = 0;
  std::future<void> pending_;
};

}  // namespace tav_data
