#pragma once
// Sends presentation slides to the stage screens only, or back to every screen: a cue's slide
// destination action, or the engine's own step when the host asks for it.
#include <optional>

#include "tavcore/triggering/engine/ActionHandler.h"

namespace tav {

class SlideDestinationActionHandler final : public ActionHandler {
 public:
  // The cue action's form: the action says what to do, or that nothing changes.
  SlideDestinationActionHandler() = default;
  // The engine's own form: the switch to set, no action.
  explicit SlideDestinationActionHandler(bool stageOnly) : stageOnly_(stageOnly) {}

  int32_t GetExecutionOrder() const override { return 2; }
  bool Create(ActionContext& context) override;
  void Preroll(ActionContext& context) override;
  void Execute(ActionContext& context) override;

  // Empty when the destination stays as it is.
  const std::optional<bool>& StageOnly() const { return stageOnly_; }

 private:
  std::optional<bool> stageOnly_;
};

}  // namespace tav
