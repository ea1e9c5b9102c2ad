#pragma once
// The process-wide directory through which controllers find each other's interfaces. It holds weak
// references only: an entry whose object is gone behaves as absent, and the next creation replaces it.
#include <memory>
#include <shared_mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace tav {

class InterfaceRegistry {
 public:
  static InterfaceRegistry& Global();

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
