#include "tavcore/runtime/Controller.h"

#include <utility>

namespace tav {

Controller::Controller(int32_t index, std::string name) : name_(std::move(name)), index_(index) {}

Controller::~Controller() = default;

TavResult Controller::OnStartup(const TavCoreInstanceCreateInfo*, const char*) { return 0; }

TavResult Controller::OnShutdown() { return 0; }

TavResult Controller::Start(const TavCoreInstanceCreateInfo* info, const char* installPath) {
  const TavResult result = OnStartup(info, installPath);
  started_.exchange(result == 0);
  if (result == 0) OnStarted();
  return result;
}

TavResult Controller::Stop() {
  started_.exchange(false);
  return OnShutdown();
}

}  // namespace tav
