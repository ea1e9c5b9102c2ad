#pragma once
// Stage layouts: each of the action's assignments puts a layout of the stage document on a stage
// screen, and the remote stage service learns the document and the assignments.
#include <vector>

#include "stage.pb.h"
#include "tavcore/network/IRemoteStage.h"
#include "tavcore/triggering/engine/ActionHandler.h"
#include "tavcore/triggering/engine/ResourceFactory.h"

namespace tav {

// The document's layout for an assignment: by UUID, else by name, else the first unnamed one.
const bh::data::Stage_Layout* FindStageLayout(const bh::data::Stage_Document& document,
                                              const RemoteStageScreenAssignment& assignment);

class StageLayoutActionHandler final : public ActionHandler {
 public:
  int32_t GetExecutionOrder() const override { return 2; }
  bool Create(ActionContext& context) override;
  void Resolve(ActionContext& context) override;
  void Execute(ActionContext& context) override;

 private:
  void OnDocument(ActionContext& context);

  std::vector<RemoteStageScreenAssignment> assignments_;
  std::vector<ResourceHandle> slides_;
  bh::data::Stage_Document document_;
  bool forceRetrigger_ = false;
  int32_t stageScreens_ = 0;
  int32_t namedLayouts_ = 0;
};

}  // namespace tav
