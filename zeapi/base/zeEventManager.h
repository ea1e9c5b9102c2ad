#pragma once
// Timed and status events of one owner's media: clients register requests, the owner reports its
// playback time each frame and its status changes, and the manager fires what is due.
#include <cstdint>
#include <mutex>
#include <vector>

struct _transportStatus;

struct zeBaseEvent {
  enum EventType : int32_t {
    kInterestingTime = 0,
    kTimeInterval = 1,
    kMediaWillEnd = 2,
    kMediaDidEnd = 3,
    kMediaDidLoop = 4,
    kTransportStatus = 5,
  };
  typedef void (*TimeCallback)(const void* observer, const void* context, int32_t layer, int32_t index,
                               double time);
  typedef void (*IntervalCallback)(const void* observer, const void* context, int32_t layer, int32_t index,
                                   double interval, double triggerTime);
  typedef void (*PlainCallback)(const void* observer, const void* context, int32_t layer, int32_t index);
  typedef void (*LoopCallback)(const void* observer, const void* context, int32_t layer, int32_t index,
                               int32_t value);
  typedef void (*StatusCallback)(const void* observer, const void* context, int32_t layer, int32_t index,
                                 const _transportStatus* status);

  EventType type = kInterestingTime;
  const void* observer = nullptr;
  void* callback = nullptr;  // one of the callback types above, by event type
  union Value {
    double time;
    int32_t loopValue;
    const _transportStatus* status;
    int64_t raw;
  } value{};
  double interval = 0.0;
  const void* context = nullptr;
  int32_t layer = 0;
  int32_t index = 0;

  // Value and interval are not compared.
  bool operator==(const zeBaseEvent& other) const {
    return type == other.type && observer == other.observer && callback == other.callback &&
           context == other.context && layer == other.layer && index == other.index;
  }
};

class zeEventManager {
 public:
  int AddEvent(const zeBaseEvent& event);
  int RemoveAllEvents();
  bool RemoveEvents(zeBaseEvent::EventType type, const void* context);
  int RemoveEventsWithObject(const void* observer);
  void RemoveEvent(const zeBaseEvent& event);
  bool HasEvent(const zeBaseEvent& event);
  // Callbacks run with the manager's lock held and must not add or remove records.
  void UpdateEvent(zeBaseEvent::EventType type, int32_t value, const _transportStatus* data);
  void ProcessTime(double time, double duration);
  size_t GetCount();

 private:
  std::mutex mutex_;
  std::vector<zeBaseEvent> events_;
};
