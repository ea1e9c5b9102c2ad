#pragma once
// Capture actions: a start records and streams the program output with a stored capture preset
// (or the active settings), a stop ends every capture. A Resi stream first asks the host for the
// event's name and description, a stop may ask for confirmation; the answer is acted on by the
// trigger loop when it comes. Failures reach the host as capture errors.
#include "action.pb.h"
#include "tavCore.pb.h"
#include "tavcore/TavCoreResults.h"
#include "tavcore/triggering/engine/ActionHandler.h"

namespace tav {

class CaptureActionHandler final : public ActionHandler {
 public:
  static constexpr int32_t kNoPreset = -5;
  static constexpr int32_t kNoWorkingFolder = -1000000000;

  int32_t GetExecutionOrder() const override { return 5; }
  // False for an action that neither starts nor stops.
  bool Create(ActionContext& context) override;
  void Preroll(ActionContext& context) override;
  void Execute(ActionContext& context) override;

 private:
  void StartCapture(ActionContext& context) const;
  void StopCapture(ActionContext& context) const;

  bh::data::Action_CaptureType capture_;
  bool hasPreset_ = false;
  bh::data::UUID presetId_;
  std::string presetName_;
  bool confirmStop_ = false;
  bool isStart_ = false;
  bool hasResiDestination_ = false;
  bh::data::RecordRequest request_;
  int32_t error_ = 0;
};

// Captures through the engine's render factory; a Resi stream's start and stop reach the Resi
// controller. Loop thread.
TavResult StartEngineCapture(TriggerEngine& engine, const bh::data::RecordRequest& request);
void StopEngineCapture(TriggerEngine& engine);
bool IsEngineCapturing(TriggerEngine& engine);

}  // namespace tav
