#pragma once
// A stored message on the air: its slide goes in layer 6 and the message itself in its own slot of
// layer 13, where each period it clears both after its time, or once the timers its tokens started
// have all gone.
#include <string>
#include <vector>

#include "messages.pb.h"
#include "tavcore/triggering/engine/ResourceFactory.h"
#include "tavcore/triggering/engine/TriggerableResource.h"

namespace tav::triggering::resources {

class MessageResource final : public TriggerableResource {
 public:
  static constexpr int32_t kLayer = 13;
  static constexpr int32_t kHostType = 5;

  struct TimerEntry {
    ResourceHandle timer = kNoResource;
    TavUUID id{};
    std::string name;
    bh::data::Timer_Configuration configuration;
    bool created = false;
  };

  MessageResource(const TavUUID& message, ResourceHandle slide, bh::data::Message data, const ClientContext& owner);

  bool Update(ITriggerEngine& engine, const std::weak_ptr<rendering::IRenderer>& renderer) override;

  // Relative until the message is triggered, which adds the engine time.
  double ClearTime() const { return clearTime_; }
  void SetClear(int32_t rule, double time) {
    clearRule_ = rule;
    clearTime_ = time;
  }
  void MakeClearTimeAbsolute(double now) { clearTime_ += now; }
  int32_t ClearRule() const { return clearRule_; }
  std::vector<TimerEntry>& Timers() { return timers_; }
  ResourceHandle Slide() const { return slide_; }
  const TavUUID& MessageId() const { return GetHostRecord()->slotKey; }
  const bh::data::Message& Data() const { return data_; }
  bool HasClockToken() const { return hasClockToken_; }
  bool HasTimerToken() const { return hasTimerToken_; }
  void SetTokenFlags(bool clock, bool timer) {
    hasClockToken_ = clock;
    hasTimerToken_ = timer;
  }

 private:
  double clearTime_ = 0;
  int32_t clearRule_ = 0;
  std::vector<TimerEntry> timers_;
  ResourceHandle slide_;
  bh::data::Message data_;
  bool hasClockToken_ = false;
  bool hasTimerToken_ = false;
};

}  // namespace tav::triggering::resources
