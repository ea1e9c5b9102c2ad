#include "tavcore/triggering/engine/ExecuteContext.h"

#include "tavCore.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/AudienceLookResource.h"
#include "tavcore/triggering/engine/MediaResource.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/engine/TestPatternResource.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {

using triggering::resources::ResourceKind;
using triggering::resources::SlideResource;

std::shared_ptr<SlideResource> ActionExecuteContext::Slide(ResourceHandle handle) {
  return context_.engine.ResolveSlideHandle(handle);
}

void ActionExecuteContext::TriggerSlide(ResourceHandle handle, const std::optional<zeTransition>& transition,
                                        const zeCOLOR* background, bool ignoreBackground, int32_t buildCount,
                                        bool clearForegroundMedia) {
  auto slide = Slide(handle);
  if (!slide) return;
  TriggerEngine& engine = context_.engine;
  const ResourceHostRecord& record = *slide->GetHostRecord();
  std::shared_ptr<SlideResource> previous;
  if (auto active = engine.FindResource(record.layer, record.slotKey, nullptr);
      active && active->Kind() == ResourceKind::Slide)
    previous = std::static_pointer_cast<SlideResource>(active);
  if (engine.AreSlidesOnStageOnly() &&
      (record.layer == TavLayerIndexPresentation || record.layer == TavLayerIndexAnnouncements)) {
    // The stage screens follow the presentation's own slides; copies for other owners stay off.
    if (record.slotKey == uuid::Null()) engine.ActivateResource(slide);
    return;
  }
  if (clearForegroundMedia) triggering::ClearForegroundMediaUnderSlide(context_, *slide);
  if (auto renderer = engine.Faces().renderer.lock())
    renderer->TriggerSlide(slide->RenderSlide().get(), transition, previous ? previous->RenderSlide().get() : nullptr,
                           background, ignoreBackground);
  for (int32_t build = 1; build <= buildCount; ++build) slide->TriggerBuildStep(build, nullptr, engine.Faces().renderer);
  engine.ActivateResource(slide);
  // A presentation slide again: the stage screens show its next slide, no cleared presentation.
  if (record.layer == TavLayerIndexPresentation) engine.SetStageSlidesCleared(false);
}

bool ActionExecuteContext::TriggerBuildIndex(ResourceHandle handle, int32_t build, int32_t* reached) {
  auto slide = Slide(handle);
  return slide && slide->TriggerBuildStep(build, reached, context_.engine.Faces().renderer);
}

int32_t ActionExecuteContext::GetSlideBuildIndex(ResourceHandle handle) {
  auto slide = Slide(handle);
  return slide ? slide->BuildIndex() : 0;
}

int32_t ActionExecuteContext::GetSlideBuildCount(ResourceHandle handle) {
  auto slide = Slide(handle);
  return slide && slide->RenderSlide() ? slide->RenderSlide()->GetBuildCount() : 0;
}

bool ActionExecuteContext::SetSlideBuildCount(ResourceHandle handle, int32_t count) {
  auto slide = Slide(handle);
  if (!slide) return false;
  if (slide->RenderSlide()) slide->RenderSlide()->SetBuildCount(count);
  return true;
}

zeCOLOR ActionExecuteContext::GetSlideBackgroundColor(ResourceHandle handle) {
  auto slide = Slide(handle);
  auto renderer = context_.engine.Faces().renderer.lock();
  if (!slide || !slide->RenderSlide() || !renderer) return zeCOLOR{};
  return renderer->GetSlideBackgroundColor(slide->RenderSlide().get());
}

void ActionExecuteContext::ApplyWorkspace(const bh::data::TavimoWorkspace& workspace) {
  if (auto renderer = context_.engine.Faces().renderer.lock()) renderer->ApplyWorkspace(workspace);
}

void ActionExecuteContext::AssignScreenSlide(ResourceHandle handle, const TavUUID& screen) {
  auto slide = Slide(handle);
  if (!slide || !slide->RenderSlide()) return;
  if (auto renderer = context_.engine.Faces().renderer.lock())
    renderer->AssignScreenSlide(slide->GetHostRecord()->layer, screen,
                                renderer->GetSlideBackgroundColor(slide->RenderSlide().get()),
                                slide->RenderSlide().get());
}

std::array<bool, 17> ActionExecuteContext::GetLayerAutoAdvance() const {
  std::array<bool, 17> flags{};
  for (int32_t layer = 0; layer < 17; ++layer)
    flags[static_cast<size_t>(layer)] = context_.engine.GetLayerAutoAdvanceFlag(layer);
  return flags;
}

void ActionExecuteContext::RestoreLayerAutoAdvance(const std::array<bool, 17>& flags) {
  for (int32_t layer = 0; layer < 17; ++layer)
    context_.engine.NotifyResourceStateChanged(flags[static_cast<size_t>(layer)], layer, context_.operation);
}

void ActionExecuteContext::ClearLayerSlot(int32_t layer, const TavUUID& slot, bool cancelPending, bool forward) {
  TriggerEngine& engine = context_.engine;
  if (auto network = forward ? engine.Network() : nullptr)
    if (auto active = engine.FindResource(layer, slot, nullptr))
      if (const auto* options = engine.GetTriggerOptions(active->GetHostRecord()->owner.triggerHandle);
          options && options->has_network_identifier())
        network->ForwardClear(layer, options->network_identifier());
  engine.ClearSlot(layer, slot, cancelPending);
}

void ActionExecuteContext::ActivateAudienceLook(
    const std::shared_ptr<triggering::resources::AudienceLookResource>& look) {
  if (!look) return;
  // Without a renderer the look still goes on air in the engine's bookkeeping.
  if (auto renderer = context_.engine.Faces().renderer.lock()) renderer->SetAudienceLook(&look->Look());
  context_.engine.ActivateResource(look);
  DocumentStateStore::Instance().live_audience_look.Set(look->Look());
}

namespace {
// The overlay requester bit of test patterns.
constexpr uint32_t kPatternIdentification = 2;

std::shared_ptr<triggering::resources::TestPatternResource> ResolvePatternHandle(TriggerEngine& engine,
                                                                                ResourceHandle handle) {
  auto resource = engine.ResolveHandle(handle);
  if (!resource || resource->Kind() != ResourceKind::TestPattern) return nullptr;
  return std::static_pointer_cast<triggering::resources::TestPatternResource>(resource);
}
}  // namespace

void ActionExecuteContext::TriggerTestPattern(ResourceHandle handle) {
  TriggerEngine& engine = context_.engine;
  auto pattern = ResolvePatternHandle(engine, handle);
  if (!pattern) return;
  std::shared_ptr<triggering::resources::TestPatternResource> previous;
  const ResourceHostRecord& record = *pattern->GetHostRecord();
  if (auto shown = engine.FindResource(record.layer, record.slotKey, nullptr);
      shown && shown->Kind() == ResourceKind::TestPattern)
    previous = std::static_pointer_cast<triggering::resources::TestPatternResource>(shown);
  if (auto renderer = engine.Faces().renderer.lock()) {
    if (pattern->Image())
      renderer->TriggerClientImage(pattern->Image(), previous ? previous->Image() : nullptr);
    else if (pattern->Pattern())
      renderer->TriggerTestPattern(pattern->Pattern(), previous ? previous->Pattern() : nullptr);
  }
  engine.ActivateResource(pattern);
}

void ActionExecuteContext::UpdateTestPattern(ResourceHandle handle,
                                             const bh::data::TestPatternRenderSettings& settings) {
  if (auto pattern = ResolvePatternHandle(context_.engine, handle)) pattern->UpdateSettings(settings);
}

void ActionExecuteContext::ShowScreenIdentification() {
  if (auto renderer = context_.engine.Faces().renderer.lock()) renderer->ShowScreenIdentification(kPatternIdentification);
}

void ActionExecuteContext::HideScreenIdentification() {
  if (auto renderer = context_.engine.Faces().renderer.lock()) renderer->HideScreenIdentification(kPatternIdentification);
}

}  // namespace tav
