#pragma once
// An observable property: a value, its change event, a setter lock and a reader/writer lock. Set
// raises the event only on a real change.
#include <google/protobuf/message.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "tavcore/runtime/Event.h"
#include "tavcore/runtime/MessagesEqual.h"

namespace tav_data {

// How a value type decides that a new value is no change. Specialised where a type needs its own rule.
template <typename T, typename = void>
struct ValueComparer {
  static bool Equal(const T& a, const T& b) { return a == b; }  // strings by bytes, numbers exactly (NaN differs)
};

template <typename T>
struct ValueComparer<T, std::enable_if_t<std::is_base_of_v<google::protobuf::Message, T>>> {
  static bool Equal(const T& a, const T& b) { return MessagesEqual(a, b); }
};

template <typename T>
struct ValueComparer<std::optional<T>> {
  static bool Equal(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || ValueComparer<T>::Equal(*a, *b);
  }
};

template <typename T>
struct ValueComparer<std::vector<T>> {
  static bool Equal(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!ValueComparer<T>::Equal(a[i], b[i])) return false;
    return true;
  }
};

template <typename T>
class DataWrapper {
 public:
  DataWrapper() : value_(std::make_unique<T>()) {}
  explicit DataWrapper(T initial) : value_(std::make_unique<T>(std::move(initial))) {}

  bool Set(const T& value) {
    return Change([&](T& stored) {
      if (ValueComparer<T>::Equal(stored, value)) return false;
      stored = value;
      return true;
    });
  }

  bool Set(T&& value) {
    return Change([&](T& stored) {
      if (ValueComparer<T>::Equal(stored, value)) return false;
      Assign(stored, std::move(value));
      return true;
    });
  }

  T Get() const {
    std::shared_lock lock(valueLock_);
    return *value_;
  }

  // Reads part of the value without copying it all.
  template <typename F>
  auto Read(F&& reader) const {
    std::shared_lock lock(valueLock_);
    return reader(static_cast<const T&>(*value_));
  }

  // Read, also handing over how many changes the value has had: what is derived from the value can be
  // kept under this number and is stale once it differs.
  template <typename F>
  auto ReadVersioned(F&& reader) const {
    std::shared_lock lock(valueLock_);
    return reader(static_cast<const T&>(*value_), version_);
  }

  // A change in place: the function edits the value and says whether it changed anything; the event
  // is raised only then. Also the way to a rule of change of one's own.
  template <typename F>
  bool Change(F&& change) {
    std::unique_lock setter(setterLock_, std::defer_lock);
    std::unique_lock writer(valueLock_, std::defer_lock);
    std::lock(setter, writer);
    if (!change(*value_)) return false;
    ++version_;
    writer.unlock();
    // Readers go on while the previous delivery of this event is awaited inside Raise.
    std::shared_lock reader(valueLock_);
    changed.Raise(*value_);
    return true;
  }

  Event<const T&> changed;

 private:
  static void Assign(T& stored, T&& value) {
    if constexpr (std::is_base_of_v<google::protobuf::Message, T>) {
      if (stored.GetArena() == value.GetArena()) {
        stored.Swap(&value);
        return;
      }
    }
    stored = std::move(value);
  }

  // On the heap so that a store of properties can be declared over schema messages it only names;
  // the value is complete wherever a property is read or written.
  const std::unique_ptr<T> value_;
  std::mutex setterLock_;
  mutable std::shared_mutex valueLock_;
  uint64_t version_ = 0;  // under valueLock_
};

}  // namespace tav_data
