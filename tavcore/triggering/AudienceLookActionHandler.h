#pragma once
// Applies new display settings: the workspace's live audience look goes on air as the one shared
// resource of the audience-look layer, replacing the look before it.
#include "tavcore/triggering/ActionHandler.h"
#include "tavcore/triggering/AudienceLookResource.h"
#include "tavworkspace.pb.h"

namespace tav {

class AudienceLookActionHandler final : public ActionHandler {
 public:
  explicit AudienceLookActionHandler(bh::data::TavimoWorkspace workspace) : workspace_(std::move(workspace)) {}
  void Preroll(ActionContext& context) override;
  void Execute(ActionContext& context) override;

 private:
  bh::data::TavimoWorkspace workspace_;
  std::shared_ptr<triggering::resources::AudienceLookResource> look_;
};

}  // namespace tav
