#pragma once
// The trigger controller as the exports and the rest of the core see it. The bodies are the answers
// of a controller without a trigger engine: no handle, nothing queued (no loop would ever take it
// off), nothing stored; the controller overrides what its engine carries.
#include <cstdint>
#include <functional>
#include <memory>

#include "tavcore/TavCoreResults.h"
#include "tavcore/TavExportTypes.h"
#include "tavcore/triggering/engine/TriggerRequest.h"

namespace tav::triggering {

class ITriggerHost;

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
  // Whom a client channel of the controller's operations asks; none without a host.
  virtual std::shared_ptr<ITriggerHost> Host() { return nullptr; }

  // Queued like the exports of the same names; each returns 0 once queued.
  TavResult ClearLayer(int32_t layer, const TavUUID& item, int32_t contentDestination);
  TavResult SendStageMessage(const char* text);
  TavResult HideStageMessage();
  // -1 when the action does not parse, 2 (nothing queued) when it is disabled.
  TavResult TriggerPrerollAction(uint64_t handle, const uint8_t* action, int32_t actionLength, const uint8_t* options,
                                 int32_t optionsLength, uint64_t clientData);
};

}  // namespace tav::triggering
