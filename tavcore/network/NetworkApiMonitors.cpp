#include "tavcore/network/NetworkApiMonitors.h"

#include <utility>

namespace tav {

NetworkApiMonitors::NetworkApiMonitors(std::shared_ptr<event_loop::LoopClock> clock)
    : clock_(std::move(clock)), loop_(clock_) {}

NetworkApiMonitors::~NetworkApiMonitors() {
  Clear();
  loop_.Stop();
}

void NetworkApiMonitors::Clear() {
  std::map<std::type_index, std::shared_ptr<void>> gone;
  {
    std::lock_guard lock(mutex_);
    gone.swap(monitors_);
  }
  // Outside the lock: a monitor's destructor waits for its event handlers, which may look here.
  gone.clear();
}

event_loop::EventLoop& NetworkApiMonitors::Loop() {
  loop_.Start(0);
  return loop_;
}

std::shared_ptr<void> NetworkApiMonitors::FindErased(std::type_index key) const {
  std::lock_guard lock(mutex_);
  const auto it = monitors_.find(key);
  return it == monitors_.end() ? nullptr : it->second;
}

void NetworkApiMonitors::InsertErased(std::type_index key, std::shared_ptr<void> monitor) {
  std::lock_guard lock(mutex_);
  monitors_[key] = std::move(monitor);
}

}  // namespace tav
