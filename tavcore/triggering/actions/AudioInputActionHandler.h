#pragma once
// An audio input's mode and volume, which the host applies: the step keeps the action's record and
// hands it over when it executes.
#include "action.pb.h"
#include "tavcore/triggering/engine/ActionHandler.h"

namespace tav {

class AudioInputActionHandler final : public ActionHandler {
 public:
  int32_t GetExecutionOrder() const override { return 3; }
  // Only an action of the audio-input type.
  bool Create(ActionContext& context) override;
  void Execute(ActionContext& context) override;

 private:
  bh::data::Action_AudioInputType input_;
};

}  // namespace tav
