#pragma once
// Triggers a slide together with the slides that go with it on other screens (alternate, CCLI
// and secondary copies), each with its own transition and background, and moves all of them to a
// build index together.
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "tavCore.pb.h"
#include "tavcore/triggering/AudienceLookResource.h"
#include "tavcore/triggering/ExecuteContext.h"

namespace tav::triggering {

struct SecondarySlide {
  ResourceHandle slide = kNoResource;
  bool drawsBackground = false;
  std::optional<zeTransition> transition;
};

// Fetches the text layout of each element of data from the host and adds data to the slide.
void PrepareSlideResource(ActionContext& context, ResourceHandle slide, const bh::data::Slide& data,
                          IClientChannel& channel);
// Prerolls the slide after whatever its slot shows now on a worker; callback then runs on the loop.
void PrerollSlide(ActionContext& context, ResourceHandle slide, std::function<void(ActionContext&)> callback);

class SlideTriggerHelper {
 public:
  void SetDestination(int32_t destination) { destination_ = destination; }
  void SetSlideState(const std::optional<bh::data::TriggerTransferRenderState_SlideState>& state) { state_ = state; }
  // Takes the screens of the audience look on air.
  void BeginPreroll(ActionContext& context);
  const std::vector<ScreenLook>& GetScreenLooks() const { return screenLooks_; }
  void SetSlide(ResourceHandle slide, const std::optional<zeTransition>& transition, bool triggerMainSlide);
  void AddSecondarySlide(SecondarySlide slide) { secondary_.push_back(std::move(slide)); }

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

  int32_t destination_ = 0;
  ResourceHandle slide_ = kNoResource;
  std::optional<zeTransition> actionTransition_;
  std::vector<SecondarySlide> secondary_;
  bool triggerMainSlide_ = true;
  std::optional<bh::data::TriggerTransferRenderState_SlideState> state_;
  std::shared_ptr<triggering::resources::AudienceLookResource> look_;
  std::vector<ScreenLook> screenLooks_;
};

}  // namespace tav::triggering
