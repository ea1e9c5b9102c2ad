#pragma once
// The trigger controller: the core's work loop that runs the host's trigger requests. The trigger
// engine comes with its own work; until then the controller does not start.
#include <atomic>
#include <memory>

#include "tavcore/runtime/Controller.h"
#include "tavcore/triggering/INetworkTriggerController.h"
#include "tavcore/triggering/ITriggerController.h"

namespace tav {

class NetworkTriggerController final : public triggering::INetworkTriggerController {
 public:
  void UpdateClockSync(uint64_t, double, int64_t) override {}
};

class TriggerController final : public Controller, public triggering::ITriggerController {
 public:
  // Makes the network trigger controller and registers it in the interface registry.
  TriggerController();

  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override;
  TavResult OnShutdown() override;

  void KillWatchdog() override { watchdogKilled_.exchange(true); }
  void SuspendWatchdog() override { ++watchdogSuspended_; }
  void ResumeWatchdog() override { --watchdogSuspended_; }
  // The watchdog counts missed periods only while this holds.
  bool WatchdogWatching() const { return !watchdogKilled_.load() && watchdogSuspended_.load() == 0; }

  void SetStartupComplete() override { startupComplete_.exchange(true); }

 private:
  std::shared_ptr<NetworkTriggerController> network_;
  std::atomic<bool> watchdogKilled_{false};
  std::atomic<int> watchdogSuspended_{0};
  std::atomic<bool> startupComplete_{false};
};

}  // namespace tav
