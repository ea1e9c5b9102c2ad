#pragma once
// The trigger engine's face for sequence items, recording what they ask: every preroll makes one
// operation with a new handle; a test reports the operation's states through the item's callback.
// Fakes of the transport and timecode faces of the render engine controller sit beside it.
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tavCore.pb.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/triggering/engine/ActionHandler.h"
#include "tavcore/triggering/engine/TriggerOperation.h"

namespace tav::test {

class FakeInternalTriggering final : public triggering::IInternalTriggering {
 public:
  struct Preroll {
    uint64_t handle = 0;
    bh::data::Cue cue;  // empty for actions
    std::vector<bh::data::Action> actions;
    bh::data::TriggerOptions options;
    OperationStateCallback callback;
    std::shared_ptr<const bh::data::TriggerCue> triggerCue;
  };

  uint64_t AcquireTriggerHandle() override { return ++lastHandle; }
  Operations PrerollCue(const bh::data::Cue& cue, const bh::data::TriggerSource&, double,
                        const bh::data::TriggerOptions& options, OperationStateCallback callback,
                        std::shared_ptr<const bh::data::TriggerCue> triggerCue, uint64_t, uint64_t) override {
    return Make({0, cue, {}, options, std::move(callback), std::move(triggerCue)});
  }
  Operations PrerollAction(const bh::data::Action& action, const bh::data::TriggerSource&, double,
                           const bh::data::TriggerOptions& options, OperationStateCallback callback, uint64_t,
                           uint64_t) override {
    return Make({0, {}, {action}, options, std::move(callback), nullptr});
  }
  Operations PrerollActions(const std::vector<bh::data::Action>& actions, const bh::data::TriggerSource&, double,
                            const bh::data::TriggerOptions& options, OperationStateCallback callback, uint64_t,
                            uint64_t) override {
    return Make({0, {}, actions, options, std::move(callback), nullptr});
  }
  void ActivateWithHandle(uint64_t handle, double, bool force) override {
    activated.push_back(handle);
    forced = forced && force;
  }
  void SubmitOperation(std::shared_ptr<TriggerOperation> operation) override { submitted.push_back(operation->Handle()); }
  void CancelOperation(uint64_t handle) override { cancelled.push_back(handle); }
  void TriggerBuildIndex(uint64_t, const TavUUID&, int32_t) override {}
  void ReportMediaOnLayer(uint64_t handle, int32_t layer) override { mediaReports.emplace_back(handle, layer); }
  void LinkPrerollComplete(uint64_t, double) override {}

  // Reports a state of the operation with that handle to whoever prerolled it.
  void Report(uint64_t handle, int32_t state) {
    for (const auto& preroll : prerolls)
      if (preroll.handle == handle && preroll.callback) {
        auto callback = preroll.callback;
        callback(handle, state);
        return;
      }
  }
  uint64_t LastHandle() const { return prerolls.empty() ? 0 : prerolls.back().handle; }

  std::vector<Preroll> prerolls;
  std::vector<uint64_t> submitted;
  std::vector<uint64_t> activated;
  std::vector<uint64_t> cancelled;
  std::vector<std::pair<uint64_t, int32_t>> mediaReports;
  bool forced = true;
  bool failNextPreroll = false;  // the next preroll throws "preroll failed"
  uint64_t lastHandle = 100;

 private:
  Operations Make(Preroll preroll) {
    if (std::exchange(failNextPreroll, false)) throw std::runtime_error("preroll failed");
    auto operation = std::make_shared<TriggerOperation>();
    preroll.handle = AcquireTriggerHandle();
    operation->context.triggerHandle = preroll.handle;
    prerolls.push_back(std::move(preroll));
    return {operation};
  }
};

// The transport face: keeps every command as (layer, "jump <time>" / "play" / "pause").
class FakeTransport final : public rendering::IRenderTransport {
 public:
  TavResult ControlTransport(TavLayerIndex layer, const bh::data::ControlTransport& command) override {
    std::string text = command.has_jump_to_time() ? "jump " + std::to_string(command.jump_to_time().time())
                       : command.has_play()       ? "play"
                       : command.has_pause()      ? "pause"
                                                  : "other";
    commands.emplace_back(static_cast<int32_t>(layer), text);
    return 0;
  }
  std::vector<std::pair<int32_t, std::string>> commands;
};

// The timecode face: hands out the scripted readings in order, then fails.
class FakeTimecode final : public rendering::IRenderTimecode {
 public:
  TavResult CreateTimecodeCapture(const char* input, int32_t channel, float rate, double offset) override {
    created.push_back({input, channel, rate, offset});
    return 0;
  }
  TavResult DestroyTimecodeCapture() override {
    ++destroyed;
    return 0;
  }
  TavResult GetTimecodeTime(double* time, int32_t* flags) override {
    if (readings.empty()) return -1;
    *time = readings.front().first;
    *flags = readings.front().second;
    readings.pop_front();
    return 0;
  }
  TavResult EnableTimecodeMonitor(bool enable) override {
    monitor.push_back(enable);
    return 0;
  }

  struct Capture {
    std::string input;
    int32_t channel;
    float rate;
    double offset;
  };
  std::vector<Capture> created;
  int destroyed = 0;
  std::deque<std::pair<double, int32_t>> readings;
  std::vector<bool> monitor;
};

}  // namespace tav::test
