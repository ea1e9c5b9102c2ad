#pragma once
// The doors of the host-call door (`HostCall` in Log.h): each host record has one of its own, and the
// door leads to that record's callbacks. A call goes through the door bound to its thread, else
// through the current one. An instance binds its door to the threads it starts and to the exports
// called on it, so that nothing of one instance reaches another's host, and a thread left running
// past its host's end (a late stop) calls nothing of that host's even once a newer host's door is
// current and open.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "tavcore/TavCoreTypes.h"

namespace tav {

class HostCallRelay;
class InterfaceRegistry;
class HostDoor;
// A call through `door` (a sequel: StayInHostCall, Log.h); EnterHostCall and StayInHostCall are the two.
bool EnterHostCallAs(HostDoor& door, bool sequel);

class HostDoor {
 public:
  HostDoor() = default;
  HostDoor(const HostDoor&) = delete;
  HostDoor& operator=(const HostDoor&) = delete;

  void Open() {
    letGo_.store(false);
    open_.store(true);
  }
  bool IsOpen() const { return open_.load(); }
  // Closes the door and waits at most `bound` for the calls in progress through it on other threads.
  // True when they have left: no host function runs or starts through it until it is opened again.
  // False when one still runs past the bound: it finishes behind the closed door, and whatever it may
  // still touch (the door among it) must be kept until it has. While the first close since the door was
  // opened waits, a call in progress on another thread may still be followed by its sequel there
  // (`StayInHostCall`); once the bound is out, or that close has returned, none is, and a close whose bound
  // ran out waits for those let in by then within one bound more.
  bool Close(std::chrono::milliseconds bound = std::chrono::milliseconds::max());
  // True while the calling thread is inside a host call through this door: a destruction asked for
  // from inside one of its host's callbacks.
  bool EnteredOnThisThread() const;

  // The callbacks behind the door (null: none, the built-in door's); set before the door is used.
  void SetRecord(const TavCoreInstanceCreateInfo* record) { record_.store(record); }
  const TavCoreInstanceCreateInfo* Record() const { return record_.load(); }
  // The interfaces of the instance behind the door (null: none); the door does not own it, and it
  // must outlive every thread that may still work for that instance.
  void SetRegistry(InterfaceRegistry* registry) { registry_.store(registry); }
  InterfaceRegistry* Registry() const { return registry_.load(); }
  // The relay the calls through the door take while a thread of the host's waits for the core's work
  // (`HostCallRelay` in Log.h); null: none, the calls are made where they are.
  void SetRelay(std::shared_ptr<HostCallRelay> relay);
  std::shared_ptr<HostCallRelay> Relay() const;

 private:
  friend bool EnterHostCallAs(HostDoor& door, bool sequel);
  friend void LeaveHostCall();
  // Sequentially consistent on both sides, so that a caller that counted itself in before the door
  // closed is seen by the closer, and one that counted itself in after it sees the door closed.
  std::atomic<bool> open_{true};
  std::atomic<int> calls_{0};
  // The rest of Close, once the door is shut.
  bool WaitForCalls(std::chrono::milliseconds bound);
  // Whether a close has given up waiting or returned (the host let go), and the calls let in behind the
  // closed door before that: each side writes its own and then reads the other's, so that a sequel is
  // refused or waited for.
  std::atomic<bool> letGo_{false};
  std::atomic<int> staying_{0};
  std::atomic<const TavCoreInstanceCreateInfo*> record_{nullptr};
  std::atomic<InterfaceRegistry*> registry_{nullptr};
  // Read on every call: the flag spares the shared pointer's lock while no relay is set.
  std::atomic<bool> relayed_{false};
  std::atomic<std::shared_ptr<HostCallRelay>> relay_;
};

// The door of threads bound to none; a built-in one until a host's is made current (null restores
// it). Doors must outlive every call that may use them.
void SetCurrentHostDoor(HostDoor* door);
HostDoor& CurrentHostDoor();
// The door a host call on this thread goes through: the one bound to it, else the current one.
HostDoor& CallingThreadsDoor();
// The door bound to the calling thread, null when none is: what a thread started from here binds.
HostDoor* BoundHostDoor();
// The door of the calling thread's innermost host call in progress (null outside one): inside a
// HostCall, the door it went through, whose record holds the callbacks of the host called.
HostDoor* InnermostHostCallDoor();
// The door kept with a host's callback (the registering thread's), else the calling thread's.
inline HostDoor& KeptDoor(HostDoor* kept) { return kept != nullptr ? *kept : CallingThreadsDoor(); }

// Binds the calling thread to a door (null: none) for the binding's life.
class HostDoorBinding {
 public:
  explicit HostDoorBinding(HostDoor* door);
  ~HostDoorBinding();
  HostDoorBinding(const HostDoorBinding&) = delete;
  HostDoorBinding& operator=(const HostDoorBinding&) = delete;

 private:
  HostDoor* previous_;
};

// `body` made to run bound to `door` (null: none), wherever it is called: the body of a thread or task
// that works for the host behind that door, whichever thread runs it.
template <typename F>
auto BoundTo(HostDoor* door, F&& body) {
  return [door, body = std::forward<F>(body)]<typename... A>(A&&... args) mutable -> decltype(auto) {
    const HostDoorBinding binding(door);
    return std::invoke(body, std::forward<A>(args)...);
  };
}
// The same bound to the calling thread's door: a thread or task started here works for the host its
// starter works for (a starter bound to none leaves it to the current door, as before).
template <typename F>
auto BoundToStartersDoor(F&& body) {
  return BoundTo(BoundHostDoor(), std::forward<F>(body));
}

}  // namespace tav
