#pragma once
// Applies new display settings: the workspace's live audience look goes on air as the one shared
// resource of the audience-look layer, replacing the look before it. What the new settings no
// longer show leaves the air first: everything on the screens the workspace drops, masks no screen
// of the new look uses, and the per-screen slides of screens whose new look hides them.
#include <vector>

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
  void NoteWhatLeaves(ActionContext& context);

  bh::data::TavimoWorkspace workspace_;
  std::shared_ptr<triggering::resources::AudienceLookResource> look_;
  std::vector<TavUUID> removedScreens_;
  std::vector<TavUUID> oldMasks_;
  std::vector<TavUUID> presentationScreensToClear_;
  std::vector<TavUUID> announcementScreensToClear_;
};

}  // namespace tav
