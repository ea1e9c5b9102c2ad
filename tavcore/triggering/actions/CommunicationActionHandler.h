#pragma once
// Actions the host carries out itself: a command to an external device (communication) and the
// mode and volume of an audio input. The step keeps a copy of the action's record and hands it to
// the host when it executes.
#include "action.pb.h"
#include "tavcore/triggering/engine/ActionHandler.h"

namespace tav {

class CommunicationActionHandler final : public ActionHandler {
 public:
  int32_t GetExecutionOrder() const override { return 2; }
  // False without an action; another kind of action sends an empty command.
  bool Create(ActionContext& context) override;
  void Preroll(ActionContext& context) override;
  void Execute(ActionContext& context) override;

 private:
  bh::data::Action_CommunicationType command_;
};

}  // namespace tav
