#pragma once
// Triggers a slide together with the slides that go with it on other screens (alternate, CCLI
// and secondary copies), each with its own transition and background, and moves all of them to a
// build index together.
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/AudienceLookResource.h"
#include "tavcore/triggering/engine/ExecuteContext.h"

namespace bh::data {
class Presentation;
class Slide;
class TriggerTransferRenderState_SlideState;
}  // namespace bh::data

namespace tav::triggering {

struct SecondarySlide {
  ResourceHandle slide = kNoResource;
  bool drawsBackground = false;
  std::optional<zeTransition> transition;
};

using AudienceLook = std::shared_ptr<resources::AudienceLookResource>;

// Fetches the text layout of each element of data from the host and adds data to the slide.
void PrepareSlideResource(ActionContext& context, ResourceHandle slide, const bh::data::Slide& data,
                          IClientChannel& channel);
// Prerolls the slide after whatever its slot shows now on a worker; callback then runs on the loop.
void PrerollSlide(ActionContext& context, ResourceHandle slide, std::function<void(ActionContext&)> callback);
// After a job of the step, on the loop: a copy of the slide for the screen owner, with the slide's
// transition, prepared and pending, handed to callback.
void PrerollSecondarySlide(ActionContext& context, ResourceHandle slide, int32_t destination, const TavUUID& owner,
                           std::function<void(ActionContext&, ResourceHandle)> callback);
// callback runs on the loop after a job of the step that does nothing, so the step waits for what it
// builds there.
void RequestMaskSlide(ActionContext& context, std::function<void(ActionContext&)> callback);

// The presentation's background colour, when it has one enabled.
std::optional<zeCOLOR> PresentationBackground(const bh::data::Presentation& presentation);

// The look on air in the audience-look layer's shared slot.
AudienceLook LiveAudienceLook(TriggerEngine& engine);
// The look the operation has pending there, else the live one.
AudienceLook OperationAudienceLook(ActionContext& context);
// The operation's pending look, else the live one, when it is not look; null for no look.
AudienceLook OtherAudienceLook(ActionContext& context, const AudienceLook& look);
// The engine's standard transition with the look's duration (0 without a look).
zeTransition MakeLookTransition(const resources::AudienceLookResource* look);
// The requested transition with the duration transition's length; the duration transition itself
// when the requested one has no length or is missing.
std::optional<zeTransition> EffectiveTransition(const std::optional<zeTransition>& requested,
                                                const std::optional<zeTransition>& duration);
// A step of the operation puts a presentation slide on air.
bool OperationHasSlideAction(const ActionContext& context);
// The first clear of the operation takes the presentation slides (layer 2 or all layers).
bool OperationClearsSlides(const ActionContext& context);

class SlideTriggerHelper {
 public:
  void SetDestination(int32_t destination) { destination_ = destination; }
  void SetSlideState(const std::optional<bh::data::TriggerTransferRenderState_SlideState>& state) { state_ = state; }
  // Takes the screens of the audience look on air.
  void BeginPreroll(ActionContext& context);
  const std::vector<ScreenLook>& GetScreenLooks() const { return screenLooks_; }
  void SetSlide(ResourceHandle slide, const std::optional<zeTransition>& transition, bool triggerMainSlide);
  // A copy of the main slide for the screen, triggered with it.
  void AddSecondarySlide(ActionContext& context, const TavUUID& screen);
  const std::vector<SecondarySlide>& SecondarySlides() const { return secondary_; }
  const std::optional<zeTransition>& LookTransition() const { return lookTransition_; }

  // Asks the host for the licence notice of the slide (the main slide by default) on a worker; the
  // reply joins the slide, which then prerolls. callback runs first, on the loop.
  void RequestCCLISlide(ActionContext& context, ResourceHandle slide = kNoResource,
                        std::function<void(ActionContext&)> callback = {});
  // Asks the host on a worker for the slide the look's screen shows instead of the main slide; a
  // reply becomes a slide of that screen, given to callback first, and goes on air with the main one.
  void RequestAltSlide(ActionContext& context, const ScreenLook& screen,
                       std::function<void(const bh::data::Slide&)> callback);

  // Returns the largest build count of the slides triggered.
  int32_t Trigger(ActionExecuteContext& context, const zeCOLOR* background, bool ignoreBackground, bool flag);
  // True only when every slide accepted the index; reached ends at the smallest index reported.
  bool TriggerBuildIndex(ActionExecuteContext& context, int32_t build, int32_t* reached);

  int32_t Destination() const { return destination_; }

 private:
  void HandleAltSlideResponse(ActionContext& context, const bh::data::Slide& slide,
                              const std::shared_ptr<ClientChannel>& channel, const TavUUID& screen);
  void HandleCCLISlideResponse(ActionContext& context, ResourceHandle slide, const bh::data::Slide* reply,
                               const std::shared_ptr<ClientChannel>& channel);
  void PushSecondarySlide(bool lookChanged, ResourceHandle slide, bool drawsBackground);
  // How the screen's part of the look in effect differs from the live look for this destination.
  int32_t LookChangeCode(const TavUUID& screen) const;

  int32_t destination_ = 0;
  ResourceHandle slide_ = kNoResource;
  std::optional<zeTransition> actionTransition_;
  std::optional<zeTransition> lookTransition_;
  bool operationHasSlideAction_ = false;
  // In the order of the look's screens, so copies go on air in a fixed order.
  std::vector<std::pair<TavUUID, int32_t>> lookChangeCodes_;
  std::vector<SecondarySlide> secondary_;
  bool triggerMainSlide_ = true;
  std::optional<bh::data::TriggerTransferRenderState_SlideState> state_;
  std::shared_ptr<triggering::resources::AudienceLookResource> look_;
  std::vector<ScreenLook> screenLooks_;
};

}  // namespace tav::triggering
