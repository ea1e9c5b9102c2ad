#include "tavcore/triggering/engine/ResourceFactory.h"

#include "clearGroups.pb.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/triggering/engine/SlideResource.h"
#include "tavcore/triggering/engine/TestPatternResource.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace tav {

ResourceHandle HandleValue(TypedResourceHandle handle) {
  return static_cast<ResourceHandle>(uint64_t{handle.operationId} | uint64_t{handle.stepIndex} << 32 |
                                     uint64_t{handle.resourceIndex} << 48);
}

TypedResourceHandle HandleFromValue(ResourceHandle value) {
  const auto bits = static_cast<uint64_t>(value);
  return {static_cast<uint32_t>(bits), static_cast<uint16_t>(bits >> 32), static_cast<uint16_t>(bits >> 48)};
}

zeTransition TransitionFromMessage(const bh::data::Transition& transition) {
  zeTransition result;
  result.name = transition.effect().name();
  result.renderId = transition.effect().render_id();
  result.duration = static_cast<float>(transition.duration());
  return result;
}

bh::data::ClearGroupsDocument_ClearGroup ResourceFactory::FindClearGroup(const TavUUID& id,
                                                                        const std::string& name) const {
  auto factory = engine_.Faces().factory.lock();
  return factory ? factory->FindClearGroup(id, name) : bh::data::ClearGroupsDocument_ClearGroup();
}

ResourceHandle ResourceFactory::CreateSlide(const bh::data::Slide& slide, int32_t destination, const TavUUID& owner,
                                            const bh::data::Presentation* presentation) {
  return CreateSlideOnLayer(slide, destination == 1 ? TavLayerIndexAnnouncements : TavLayerIndexPresentation,
                            owner, owner, presentation);
}

ResourceHandle ResourceFactory::CreateStageSlide(const TavUUID& screen, const std::string& screenName,
                                                 const bh::data::Slide* slide) {
  auto factory = engine_.Faces().factory.lock();
  rendering::TavScreenInfo info;
  if (!slide || !factory || !factory->FindScreenInfo(screen, screenName, &info) || info.type != 2)
    return kNoResource;
  auto renderSlide = factory->CreateSlide(*slide, TavLayerIndexStage, &info.uuid, screenName.c_str());
  if (!renderSlide) return kNoResource;
  factory->CreateSlideElements(renderSlide.get(), *slide, {}, nullptr, nullptr);
  auto resource = std::make_shared<triggering::resources::SlideResource>(operation_->context, std::move(renderSlide),
                                                                         *slide, info.uuid);
  engine_.AddResource(step_, resource);
  return HandleValue(resource->Handle());
}

ResourceHandle ResourceFactory::CreateLookSlide(const bh::data::Slide& slide, const TavUUID& owner) {
  return CreateSlideOnLayer(slide, TavLayerIndexMask, owner, owner, nullptr);
}

std::shared_ptr<triggering::resources::SlideResource> ResourceFactory::CreateSecondarySlide(ResourceHandle slide,
                                                                                            int32_t destination,
                                                                                            const TavUUID& owner) {
  auto primary = engine_.ResolveSlideHandle(slide);
  auto factory = engine_.Faces().factory.lock();
  if (!primary || !primary->RenderSlide() || !factory) return nullptr;
  const TavLayerIndex layer = destination == 1 ? TavLayerIndexAnnouncements : TavLayerIndexPresentation;
  auto copy = factory->CreateSecondarySlide(primary->RenderSlide().get(), layer, &owner, nullptr);
  if (!copy) return nullptr;
  auto resource = std::make_shared<triggering::resources::SlideResource>(operation_->context, std::move(copy),
                                                                         bh::data::Slide(), owner);
  resource->SetSecondaryCopy(true);
  engine_.AddResource(step_, resource);
  return resource;
}

ResourceHandle ResourceFactory::CreateSlideOnLayer(const bh::data::Slide& slide, TavLayerIndex layer,
                                                   const TavUUID& screen, const TavUUID& owner,
                                                   const bh::data::Presentation* presentation) {
  auto factory = engine_.Faces().factory.lock();
  if (!factory) return kNoResource;
  auto renderSlide = factory->CreateSlide(slide, layer, &screen, nullptr);
  if (!renderSlide) {
    LogError("Could not create a slide for layer %d", layer);
    return kNoResource;
  }
  factory->CreateSlideElements(renderSlide.get(), slide, {}, presentation, nullptr);
  auto resource = std::make_shared<triggering::resources::SlideResource>(operation_->context, std::move(renderSlide),
                                                                         slide, owner);
  engine_.AddResource(step_, resource);
  return HandleValue(resource->Handle());
}

void ResourceFactory::UpdateSlide(ResourceHandle slide, const bh::data::Slide& data,
                                  const triggering::ElementRenderInfoMap& info) {
  if (slide == kNoResource) return;
  auto resource = engine_.ResolveSlideHandle(slide);
  auto factory = engine_.Faces().factory.lock();
  if (!resource || !factory || !resource->RenderSlide()) return;
  rendering::SlideTextElementInfo text;
  for (const auto& [element, layers] : info)
    if (!layers.empty()) text.textElements.push_back(element);
  static const bh::data::Presentation kNoPresentation;
  factory->CreateSlideElements(resource->RenderSlide().get(), data, text, &kNoPresentation, nullptr);
  resource->CreateElementData(data, *resource->RenderSlide());
}

ResourceHandle ResourceFactory::CreateTestPattern(const rendering::TavScreenInfo& screen,
                                                  const bh::data::TestPatternRenderSettings& settings) {
  auto factory = engine_.Faces().factory.lock();
  if (!factory) return kNoResource;
  auto pattern = factory->CreateTestPattern(screen.uuid, settings);
  if (!pattern) return kNoResource;
  auto resource = std::make_shared<triggering::resources::TestPatternResource>(
      operation_->context, screen.uuid, std::move(pattern), engine_.Faces().renderer);
  engine_.AddResource(step_, resource);
  return HandleValue(resource->Handle());
}

ResourceHandle ResourceFactory::CreateClientTestPattern(const rendering::TavScreenInfo& screen, int32_t width,
                                                        int32_t height) {
  auto factory = engine_.Faces().factory.lock();
  if (!factory) return kNoResource;
  auto image = factory->CreateClientImage(width, height, TavLayerIndexTestPattern, screen.uuid);
  if (!image) return kNoResource;
  auto resource = std::make_shared<triggering::resources::TestPatternResource>(
      operation_->context, screen.uuid, std::move(image), engine_.Faces().renderer, &engine_.Host());
  engine_.AddResource(step_, resource);
  return HandleValue(resource->Handle());
}

}  // namespace tav
