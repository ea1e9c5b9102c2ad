#pragma once
// Sends presentation slides to the stage screens only, or back to every screen.
#include "tavcore/triggering/ActionHandler.h"

namespace tav {

class SlideDestinationActionHandler final : public ActionHandler {
 public:
  // The engine's own form: the flag to apply, no action.
  SlideDestinationActionHandler(bool apply, bool stageOnly) : apply_(apply), stageOnly_(stageOnly) {}

  bool Create(ActionContext&) override { return apply_; }
  void Execute(ActionContext& context) override;

 private:
  bool apply_;
  bool stageOnly_;
};

}  // namespace tav
