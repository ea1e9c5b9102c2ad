#pragma once
// A prop on the air: its slide goes in layer 5 and the prop itself in its own slot of layer 13, where
// each period it clears both once its automatic clear is due. The prop keeps the clock: counting
// down, paused, or none.
#include <optional>

#include "tavcore/triggering/engine/ResourceFactory.h"
#include "tavcore/triggering/engine/TriggerableResource.h"

namespace tav::triggering::resources {

class PropResource final : public TriggerableResource {
 public:
  static constexpr int32_t kLayer = 13;
  static constexpr int32_t kHostType = 7;
  enum Timing : int32_t { kNoClear = 0, kCountingDown = 1, kPaused = 2 };

  struct PauseStatus {
    bool paused = false;
    double secondsLeft = 0;
  };

  // clearAfter: the action's automatic clear, 0 meaning the prop's own (defaultOn, defaultSeconds).
  PropResource(const TavUUID& slideAction, const TavUUID& prop, const TavUUID& collection, ResourceHandle slide,
               std::optional<double> clearAfter, bool defaultOn, double defaultSeconds, const ClientContext& owner);

  bool Update(ITriggerEngine& engine, const std::weak_ptr<rendering::IRenderer>& renderer) override;
  void OnActivated() override;
  void OnDeactivated() override;

  // Times are seconds on the engine clock.
  void StartClock(double now);
  void Pause(double now);
  void Resume(double now);
  PauseStatus GetPauseStatus(double now) const;
  double GetTotalTime() const { return duration_; }
  // The prop shown again takes the clock of its newer trigger, paused if that one is; returns the state.
  int32_t InheritTiming(const PropResource& newer, double now);

  const TavUUID& SlideAction() const { return slideAction_; }
  const TavUUID& PropId() const { return GetHostRecord()->slotKey; }
  const TavUUID& Collection() const { return collection_; }
  ResourceHandle Slide() const { return slide_; }
  int32_t TimingState() const { return state_; }
  double ClearTime() const { return clearTime_; }

 private:
  double clearTime_ = 0;
  double pauseStart_ = 0;
  double duration_ = 0;
  int32_t state_ = kNoClear;
  TavUUID slideAction_;
  TavUUID collection_;
  ResourceHandle slide_;
};

// The host's props update flag: collections, automatic clears and clear actions. Read once.
bool IsPropsUpdateEnabled();
// The next ask reads the flag again; for hosts that restart within one process, and tests.
void ForgetPropsUpdateFlag();

}  // namespace tav::triggering::resources
