#include "tavcore/network/StageNetworkHandler.h"

#include <algorithm>

namespace tav {

void StageNetworkHandler::SetServiceName(const std::string& name) {
  std::lock_guard lock(mutex_);
  name_ = name;
}

void StageNetworkHandler::SetServiceVersion(const int32_t (&version)[4]) {
  std::lock_guard lock(mutex_);
  std::copy(version, version + 4, version_);
}

std::string StageNetworkHandler::ServiceName() const {
  std::lock_guard lock(mutex_);
  return name_;
}

}  // namespace tav
