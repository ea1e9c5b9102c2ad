#include "tavcore/runtime/InterfaceRegistry.h"

#include <mutex>

#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/Log.h"

namespace tav {

const std::string InterfaceRegistry::kDuplicateText = "Cannot set an interface more than once";

InterfaceRegistry& InterfaceRegistry::Current() {
  if (InterfaceRegistry* own = CallingThreadsDoor().Registry()) return *own;
  // Never freed: a thread may still look something up at exit.
  static auto* unbound = new InterfaceRegistry;
  return *unbound;
}

InterfaceRegistry* InterfaceRegistry::Of(const HostDoor& door) { return door.Registry(); }

void InterfaceRegistry::Clear() {
  std::unordered_map<std::type_index, std::weak_ptr<void>> gone;
  {
    std::unique_lock lock(mutex_);
    gone.swap(entries_);
  }
}

void InterfaceRegistry::SetErased(std::type_index key, std::weak_ptr<void> object) {
  bool duplicate = false;
  {
    std::unique_lock lock(mutex_);
    auto [it, inserted] = entries_.try_emplace(key, object);
    if (!inserted) {
      duplicate = !it->second.expired();
      it->second = std::move(object);
    }
  }
  // Outside the lock: the host's callback may well look something up.
  if (duplicate) ReportHandledException(kDuplicateText);
}

std::shared_ptr<void> InterfaceRegistry::GetErased(std::type_index key) const {
  std::shared_lock lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return {};
  return it->second.lock();
}

}  // namespace tav
