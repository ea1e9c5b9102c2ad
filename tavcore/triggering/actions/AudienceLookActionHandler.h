#pragma once
// Switches the audience from the look in effect to a new one: a cue's look action, or the display
// settings, whose workspace brings its live look along. What the new look no longer shows leaves
// the air (screens the workspace drops, masks no screen uses, slides of screens that hide them);
// the slides that stay take the look's transition; screens whose template changed get their
// alternate slides, screens that now show announcements their copies, changed masks their slides;
// all of it goes on air together.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavcore/triggering/engine/ActionHandler.h"
#include "tavcore/triggering/engine/AudienceLookResource.h"
#include "tavcore/triggering/actions/SlideTriggerHelper.h"

namespace bh::data {
class CollectionElementType;
class TavimoWorkspace;
}  // namespace bh::data

namespace tav {

class AudienceLookActionHandler final : public ActionHandler {
 public:
  // A cue's look action: the look is named by the action and found in the document store.
  AudienceLookActionHandler() = default;
  explicit AudienceLookActionHandler(bh::data::TavimoWorkspace workspace)
      : workspace_(std::make_unique<bh::data::TavimoWorkspace>(std::move(workspace))) {}

  int32_t GetExecutionOrder() const override { return 1; }
  // A look action that replaces pending display settings applies their workspace itself.
  void TakeOverFrom(ActionHandler& older) override;
  bool Create(ActionContext& context) override;
  void Resolve(ActionContext& context) override;
  void Preroll(ActionContext& context) override;
  void Execute(ActionContext& context) override;

  bool OwnsWorkspace() const { return workspace_ != nullptr; }
  const std::vector<ResourceHandle>& MaskSlides() const { return maskSlides_; }

 private:
  void SizeScreenLooks(ActionContext& context);
  void GiveLookTransition(ActionContext& context, int32_t layer, const TavUUID& screen) const;
  void RequestMask(ActionContext& context, const TavUUID& mask, const TavUUID& screen);
  // Nothing would change: the same look is live and every slide built is already shown.
  bool AlreadyShown(ActionContext& context) const;

  bh::data::CollectionElementType identification_;
  TavUUID lookId_{};
  std::string lookName_;
  std::vector<TavUUID> presentationScreensToClear_;
  std::vector<TavUUID> announcementScreensToClear_;
  std::vector<TavUUID> removedScreens_;
  std::vector<TavUUID> oldMasks_;
  // Screens that showed a mask and whose new look has none: their mask slot is keyed by the screen.
  std::vector<TavUUID> maskScreensToClear_;
  std::vector<ResourceHandle> maskSlides_;
  ResourceHandle presentationSlide_ = kNoResource;
  triggering::AudienceLook look_;
  std::unique_ptr<bh::data::TavimoWorkspace> workspace_;
  bool operationHasSlideAction_ = false;
  std::optional<zeTransition> lookTransition_;
  bool looksDiffer_ = true;
  triggering::SlideTriggerHelper presentation_;
  triggering::SlideTriggerHelper announcements_;
};

}  // namespace tav
