#pragma once
// The doors of the host-call door (`HostCall` in Log.h): each host record has one of its own. A call
// goes through the door bound to its thread (the stop of an instance), else through the current
// one, so that a thread left running past its host's end (a late stop) calls nothing of that host's
// even once a newer host's door is current and open.
#include <atomic>

namespace tav {

class HostDoor {
 public:
  HostDoor() = default;
  HostDoor(const HostDoor&) = delete;
  HostDoor& operator=(const HostDoor&) = delete;

  void Open() { open_.store(true); }
  bool IsOpen() const { return open_.load(); }
  // Waits for the calls in progress through this door on other threads: once it returned, no host
  // function runs or starts through it until it is opened again.
  void Close();
  // True while the calling thread is inside a host call through this door: a destruction asked for
  // from inside one of its host's callbacks.
  bool EnteredOnThisThread() const;

 private:
  friend bool EnterHostCall(HostDoor& door);
  friend void LeaveHostCall();
  // Sequentially consistent on both sides, so that a caller that counted itself in before the door
  // closed is seen by the closer, and one that counted itself in after it sees the door closed.
  std::atomic<bool> open_{true};
  std::atomic<int> calls_{0};
};

// The door of threads bound to none; a built-in one until a host's is made current (null restores
// it). Doors must outlive every call that may use them.
void SetCurrentHostDoor(HostDoor* door);
HostDoor& CurrentHostDoor();
// The door a host call on this thread goes through: the one bound to it, else the current one.
HostDoor& CallingThreadsDoor();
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

}  // namespace tav
