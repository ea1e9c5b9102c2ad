#pragma once
// The trigger controller as the exports and the rest of the core see it. The bodies are the answers
// of a controller without a trigger engine: no handle, nothing queued (no loop would ever take it
// off), nothing stored; the controller overrides what its engine carries.
#include <cstdint>
#include <functional>
#include <memory>

#include "tavcore/TavCoreResults.h"
#include "tavcore/TavExportTypes.h"
#include "tavcore/triggering/TriggerRequest.h"

namespace tav::triggering {

class ITriggerController {
 public:
  virtual ~ITriggerController() = default;
  // The host asked for it: the watchdog stops watching the trigger loop for the rest of the process.
  virtual void KillWatchdog() = 0;
  // A stack walk holds the loop up; the watchdog must not take that for a hung loop. Nested calls add up.
  virtual void SuspendWatchdog() = 0;
  virtual void ResumeWatchdog() = 0;

  virtual uint64_t AcquireTriggerHandle() { return 0; }
  virtual void EnqueueRequest(std::unique_ptr<TriggerRequest>) {}
  // Under the queue's lock, offers the queued requests newest first until `merge` takes one.
  virtual bool MergeIntoQueued(const std::function<bool(TriggerRequest&)>&) { return false; }
  virtual TavTimedPlaybackStatus GetTimedPlaybackSessionStatus(uint64_t) { return {}; }
  virtual void SetForegroundMediaAudioBehavior(int32_t, int32_t) {}
  virtual TavResult TriggerCue(std::shared_ptr<bh::data::TriggerCue>) { return kOk; }
  virtual TavResult PauseProp(const bh::data::PropPauseRequest&, int32_t) { return kOk; }
  virtual void SetStartupComplete() {}
};

}  // namespace tav::triggering
