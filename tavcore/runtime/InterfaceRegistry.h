#pragma once
// The directory through which an instance's controllers find each other's interfaces. Each instance
// has one of its own, reached through the host door of the thread that asks (the instance it works
// for: its creation, its exports, the threads its controllers start), so that no instance's loop ever
// drives another instance's engine, whatever order two hosts create and destroy in. Threads bound to
// no door find the registry of the door made current last. It holds weak references only: an entry
// whose object is gone behaves as absent, and the instance's next creation replaces it.
#include <memory>
#include <shared_mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace tav {

class HostDoor;

class InterfaceRegistry {
 public:
  // The registry of the instance the calling thread works for; where its door has none (no instance
  // made it, as in a test of one controller) a process-wide one.
  static InterfaceRegistry& Current();
  // The registry of the instance behind `door`, or null when the door has none.
  static InterfaceRegistry* Of(const HostDoor& door);

  // Registers the object behind T. A second registration while the first object still lives is
  // reported to the host, and the new reference replaces the old one all the same.
  template <typename T>
  void Set(std::weak_ptr<T> object) {
    SetErased(std::type_index(typeid(T)), std::weak_ptr<void>(std::move(object)));
  }

  // A strong reference when T is registered and its object lives, else empty.
  template <typename T>
  std::shared_ptr<T> Get() const {
    return std::static_pointer_cast<T>(GetErased(std::type_index(typeid(T))));
  }

  // Forgets every entry (a door taken again by a new instance starts with an empty registry).
  void Clear();

  // Text reported when a live registration is replaced.
  static const std::string kDuplicateText;

 private:
  void SetErased(std::type_index key, std::weak_ptr<void> object);
  std::shared_ptr<void> GetErased(std::type_index key) const;

  // Registrations happen during creation only, look-ups from any thread at any time; the lock keeps
  // a late look-up of an earlier instance from racing the next creation.
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::weak_ptr<void>> entries_;
};

}  // namespace tav
