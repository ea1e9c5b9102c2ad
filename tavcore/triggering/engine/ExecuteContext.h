#pragma once
// A handler's only way to the outputs at execution: the step's prepared resources go live through
// the renderer and the engine's slots. Made by the engine for one step's execution or one build
// request, inside the operation's render group.
#include <array>
#include <optional>

#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/triggering/engine/ActionHandler.h"
#include "tavcore/triggering/engine/ResourceFactory.h"

namespace tav {

namespace triggering::resources {
class SlideResource;
class AudienceLookResource;
}

class ActionExecuteContext {
 public:
  explicit ActionExecuteContext(ActionContext& context) : context_(context) {}

  void TriggerSlide(ResourceHandle handle, const std::optional<zeTransition>& transition, const zeCOLOR* background,
                    bool ignoreBackground, int32_t buildCount, bool clearForegroundMedia);
  bool TriggerBuildIndex(ResourceHandle handle, int32_t build, int32_t* reached);
  int32_t GetSlideBuildIndex(ResourceHandle handle);
  int32_t GetSlideBuildCount(ResourceHandle handle);
  bool SetSlideBuildCount(ResourceHandle handle, int32_t count);
  zeCOLOR GetSlideBackgroundColor(ResourceHandle handle);
  // The render side takes the screens and outputs of a workspace.
  void ApplyWorkspace(const bh::data::TavimoWorkspace& workspace);
  // The look's screen settings go live on the render side; the look becomes the one on air and the
  // document's live look.
  void ActivateAudienceLook(const std::shared_ptr<triggering::resources::AudienceLookResource>& look);
  // Hands the renderer the slide's layer and background for the screen; nothing for no slide.
  void AssignScreenSlide(ResourceHandle handle, const TavUUID& screen);
  // The auto-advance flags of layers 0 to 16, and their return, in layer order.
  std::array<bool, 17> GetLayerAutoAdvance() const;
  void RestoreLayerAutoAdvance(const std::array<bool, 17>& flags);

  // The test pattern or host picture goes on its screen, over the one shown there before.
  void TriggerTestPattern(ResourceHandle handle);
  // New settings for the drawn pattern of the handle; nothing when it names none.
  void UpdateTestPattern(ResourceHandle handle, const bh::data::TestPatternRenderSettings& settings);
  // Screen identification overlays as the test pattern asks for them; other requesters keep theirs.
  void ShowScreenIdentification();
  void HideScreenIdentification();

  // Clears one slot; with forward, a prop or message that came with a network identifier is cleared
  // on the linked machines too.
  void ClearLayerSlot(int32_t layer, const TavUUID& slot, bool cancelPending, bool forward);

  ActionContext& Context() { return context_; }

 private:
  std::shared_ptr<triggering::resources::SlideResource> Slide(ResourceHandle handle);

  ActionContext& context_;
};

}  // namespace tav
