#pragma once
// A long-lived service of the core: a fixed index (its place in the start order), a name used in
// the start and shut-down log lines, a start-up and a shut-down.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "tavcore/TavCoreResults.h"
#include "tavcore/TavCoreTypes.h"

namespace tav {

// The eight controllers of a core in start order: a controller's index is its place here.
enum class ControllerRole : int32_t {
  BH2D, DataLinks, RenderEngine, Trigger, Resi, Hub, TestPattern, FileSystemWatcher,
};
inline constexpr size_t kControllerCount = 8;

// Generic failure of a controller's start-up or shut-down.
inline constexpr TavResult kControllerFailed = kFailed;

class Controller {
 public:
  Controller(int32_t index, std::string name);
  Controller(ControllerRole role, std::string name) : Controller(static_cast<int32_t>(role), std::move(name)) {}
  virtual ~Controller();

  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // 0 started; negative: failure, creation rolls back; positive: did not start, creation carries on.
  virtual TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath);
  // 0 stopped cleanly; anything else is a failed shut-down.
  virtual TavResult OnShutdown();
  // Runs once the controller counts as started (after a successful start-up).
  virtual void OnStarted() {}

  TavResult Start(const TavCoreInstanceCreateInfo* info, const char* installPath);
  TavResult Stop();

  const char* Name() const { return name_.c_str(); }
  int32_t Index() const { return index_; }
  bool IsStarted() const { return started_.load(); }

 private:
  std::string name_;
  int32_t index_;
  std::atomic<bool> started_{false};
};

}  // namespace tav
