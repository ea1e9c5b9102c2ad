#include "tavcore/network/StageNetworkHandler.h"

#include <algorithm>
#include <utility>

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

void StageNetworkHandler::SetSlideData(StageSlideData data) {
  std::lock_guard lock(mutex_);
  slide_ = std::move(data);
}

void StageNetworkHandler::RefreshChordChart() {
  TavUUID fresh;
  uuid::Create(&fresh);
  std::lock_guard lock(mutex_);
  chordChart_ = fresh;
}

StageSlideData StageNetworkHandler::SlideData() const {
  std::lock_guard lock(mutex_);
  return slide_;
}

TavUUID StageNetworkHandler::ChordChart() const {
  std::lock_guard lock(mutex_);
  return chordChart_;
}

}  // namespace tav
