#pragma once
// The running instance of a stored timer in its own slot of layer 13: keeps the clock, applies the
// timer actions, publishes the timer's runtime state and ends itself when a timer that may not
// overrun runs out. Everything runs on the trigger loop.
#include <functional>
#include <string>

#include "tavcore/triggering/engine/TriggerableResource.h"

namespace bh::data {
class TimerRuntimeState;
class Timer_Configuration;
}  // namespace bh::data

namespace tav::triggering::resources {

class TimerResource final : public TriggerableResource {
 public:
  static constexpr int32_t kLayer = 13;
  static constexpr int32_t kHostType = 4;
  enum Type : int32_t { kCountdown = 0, kCountdownToTime = 1, kElapsed = 2 };

  TimerResource(const TavUUID& timer, std::string name, const ClientContext& owner);

  bool ConfigurationChanged(const bh::data::Timer_Configuration& configuration) const;
  void ApplyConfiguration(const bh::data::Timer_Configuration& configuration);
  // The same with the local time of day (seconds since midnight) given.
  void ApplyConfigurationAt(const bh::data::Timer_Configuration& configuration, double secondsOfDay);
  void SetAction(int32_t action);
  void Start();
  void Stop();
  void IncrementTime(float amount);

  // 0 asks for the value as of the last update.
  double GetCurrentValue(double now) const;
  bool IsRunning() const { return running_; }
  bool HasOverrun() const { return hasOverrun_; }
  bool NeedsRedraw() const { return needsRedraw_; }
  Type GetType() const { return type_; }
  double Total() const { return total_; }

  void OnActivated() override;
  void OnDeactivated() override;
  bool Update(ITriggerEngine& engine, const std::weak_ptr<rendering::IRenderer>& renderer) override;
  const std::string* GetName() const override { return &name_; }

 private:
  double ElapsedSoFar(double now) const;
  // Edits the runtime state record (made when missing); the event goes out when raise says so or
  // the record is new.
  void Publish(const std::function<bool(bh::data::TimerRuntimeState&)>& edit);
  void Notify(int32_t state) const;

  int32_t action_ = 0;
  int32_t actionAtLastUpdate_ = 6;
  Type type_ = kCountdown;
  std::string name_;
  double startValue_ = 0;
  double endValue_ = 0;
  double startStamp_ = -1.0;
  double elapsedNow_ = 0;
  double banked_ = 0;
  double bankedAtLastUpdate_ = 0;
  double total_ = 0;
  bool running_ = false;
  bool allowsOverrun_ = false;
  bool countingUp_ = false;
  bool hasOverrun_ = false;
  bool needsRedraw_ = true;
  bool ended_ = false;
  bool hasStarted_ = false;
  std::string idText_;
  size_t stateIndex_ = 0;
};

// Seconds since local midnight now, by the system's time zone.
double LocalSecondsOfDay();

}  // namespace tav::triggering::resources
