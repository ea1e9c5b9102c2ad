#pragma once
// A move-only holder of one object of any type under shared ownership: what the library instance
// keeps one of per type.
#include <memory>
#include <typeinfo>

namespace common {

class move_any {
 public:
  move_any() = default;
  template <typename T>
  explicit move_any(std::shared_ptr<T> object) : type_(&typeid(T)), object_(std::move(object)) {}
  move_any(move_any&&) = default;
  move_any& operator=(move_any&&) = default;
  move_any(const move_any&) = delete;
  move_any& operator=(const move_any&) = delete;

  bool has_value() const { return object_ != nullptr; }
  const std::type_info& type() const { return type_ ? *type_ : typeid(void); }
  // The held object, or null when it is not a T.
  template <typename T>
  T* get() const {
    return object_ && type() == typeid(T) ? static_cast<T*>(object_.get()) : nullptr;
  }

 private:
  const std::type_info* type_ = nullptr;
  std::shared_ptr<void> object_;
};

}  // namespace common
