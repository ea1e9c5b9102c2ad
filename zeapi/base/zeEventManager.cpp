#include "zeapi/base/zeEventManager.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "zeapi/base/zeMessage.h"

namespace {

// The window of an interesting time is the single-precision 0.1.
constexpr double kInterestingWindow = static_cast<double>(0.1f);

template <typename Callback, typename... Extra>
void Fire(const zeBaseEvent& event, Extra... extra) {
  if (!event.callback) return;
  const zeHostCallOutScope callOut;
  reinterpret_cast<Callback>(event.callback)(event.observer, event.context, event.layer, event.index,
                                             extra...);
}

}  // namespace

int zeEventManager::AddEvent(const zeBaseEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(event);
  return 0;
}

int zeEventManager::RemoveAllEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  const int count = static_cast<int>(events_.size());
  events_.clear();
  return count;
}

bool zeEventManager::RemoveEvents(zeBaseEvent::EventType type, const void* context) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t before = events_.size();
  std::erase_if(events_,
                [&](const zeBaseEvent& e) { return e.type == type && (!context || e.context == context); });
  return events_.size() != before;
}

int zeEventManager::RemoveEventsWithObject(const void* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(events_, [&](const zeBaseEvent& e) { return e.observer == observer; });
  return 0;
}

void zeEventManager::RemoveEvent(const zeBaseEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(events_, [&](const zeBaseEvent& e) { return e == event; });
}

bool zeEventManager::HasEvent(const zeBaseEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(events_.begin(), events_.end(), event) != events_.end();
}

size_t zeEventManager::GetCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.size();
}

void zeEventManager::UpdateEvent(zeBaseEvent::EventType type, int32_t value, const _transportStatus* data) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < events_.size();) {
    zeBaseEvent& event = events_[i];
    if (event.type != type) {
      ++i;
      continue;
    }
    switch (type) {
      case zeBaseEvent::kMediaDidEnd:
        Fire<zeBaseEvent::PlainCallback>(event);
        events_.erase(events_.begin() + static_cast<ptrdiff_t>(i));
        continue;
      case zeBaseEvent::kMediaDidLoop:
        event.value.loopValue = value;
        Fire<zeBaseEvent::LoopCallback>(event, value);
        break;
      case zeBaseEvent::kTransportStatus:
        event.value.status = data;
        Fire<zeBaseEvent::StatusCallback>(event, data);
        break;
      default:
        break;
    }
    ++i;
  }
}

void zeEventManager::ProcessTime(double time, double duration) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < events_.size();) {
    zeBaseEvent& event = events_[i];
    bool remove = false;
    switch (event.type) {
      case zeBaseEvent::kInterestingTime:
        if (time >= event.value.time && time - event.value.time < kInterestingWindow) {
          Fire<zeBaseEvent::TimeCallback>(event, event.value.time);
          remove = true;
        }
        break;
      case zeBaseEvent::kTimeInterval:
        if (event.value.time < 0) {
          event.value.time = time + event.interval;
        } else if (time >= event.value.time) {
          Fire<zeBaseEvent::IntervalCallback>(event, event.interval, time);
          event.value.time += event.interval;
        }
        break;
      case zeBaseEvent::kMediaWillEnd: {
        if (!(duration >= 0)) {
          char text[64];
          std::snprintf(text, sizeof text, "%f", duration);
          ZE_ASSERT(false, std::string("invalid playbackDuration: ") + text);
        }
        if (event.value.time < 0) {
          event.value.time = duration - event.interval;
        } else if (time >= event.value.time) {
          Fire<zeBaseEvent::PlainCallback>(event);
          remove = true;
        }
        break;
      }
      default:
        break;
    }
    if (remove) {
      events_.erase(events_.begin() + static_cast<ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}
