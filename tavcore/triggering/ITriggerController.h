#pragma once
// The trigger controller as the rest of the core sees it through the interface registry.
namespace tav::triggering {

class ITriggerController {
 public:
  virtual ~ITriggerController() = default;
  // The host asked for it: the watchdog stops watching the trigger loop for the rest of the process.
  virtual void KillWatchdog() = 0;
  // A stack walk holds the loop up; the watchdog must not take that for a hung loop. Nested calls add up.
  virtual void SuspendWatchdog() = 0;
  virtual void ResumeWatchdog() = 0;
};

}  // namespace tav::triggering
