#pragma once
// Plays one instance's host door for unit tests: the door leads to a host record whose log function
// keeps the lines that reached it, so that a test of two instances can tell whose host heard what.
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "tavcore/TavCoreTypes.h"
#include "tavcore/runtime/HostDoor.h"

namespace tav::test {

struct InstanceDoor {
  HostDoor door;
  TavCoreInstanceCreateInfo record{};
  std::mutex mutex;
  std::vector<std::string> lines;

  InstanceDoor() {
    record.log = [](int32_t, const char* text, void* user) {
      auto* self = static_cast<InstanceDoor*>(user);
      std::lock_guard lock(self->mutex);
      self->lines.emplace_back(text);
    };
    record.logUser = this;
    door.SetRecord(&record);
  }
  InstanceDoor(const InstanceDoor&) = delete;
  InstanceDoor& operator=(const InstanceDoor&) = delete;

  // The lines that reached this host with `fragment` in them.
  size_t Logged(const std::string& fragment) {
    std::lock_guard lock(mutex);
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(fragment) != std::string::npos;
    }));
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// Two instances' doors, the newer instance's current while this lives, as after the newer one's
// creation; threads bound to no door reach the newer host.
struct TwoInstanceDoors {
  InstanceDoor earlier, newer;
  TwoInstanceDoors() { SetCurrentHostDoor(&newer.door); }
  ~TwoInstanceDoors() { SetCurrentHostDoor(nullptr); }
  TwoInstanceDoors(const TwoInstanceDoors&) = delete;
  TwoInstanceDoors& operator=(const TwoInstanceDoors&) = delete;
};

}  // namespace tav::test
