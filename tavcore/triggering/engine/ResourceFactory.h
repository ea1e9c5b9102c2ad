#pragma once
// Makes the resources of one step and registers them with the engine: the step holds them, the
// host hears them prerolling. A handle names a resource of the step by value; -1 names none.
#include <cstdint>
#include <memory>
#include <optional>

#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/triggering/engine/ClientChannel.h"
#include "tavcore/triggering/engine/TriggerOperation.h"

namespace bh::data {
class ClearGroupsDocument_ClearGroup;
class Presentation;
class Slide;
class Transition;
}  // namespace bh::data

namespace tav {

class TriggerEngine;
namespace triggering::resources {
class SlideResource;
class TestPatternResource;
}

using ResourceHandle = int64_t;
inline constexpr ResourceHandle kNoResource = -1;
ResourceHandle HandleValue(TypedResourceHandle handle);
TypedResourceHandle HandleFromValue(ResourceHandle value);

class ResourceFactory {
 public:
  ResourceFactory(TriggerEngine& engine, std::shared_ptr<TriggerOperation> operation, std::shared_ptr<TriggerStep> step)
      : engine_(engine), operation_(std::move(operation)), step_(std::move(step)) {}

  // A slide on layer 4 for announcements (destination 1), else on layer 2; kNoResource when the
  // render side cannot make it.
  // The render side's clear group with that UUID, else that name; an empty one when there is none.
  bh::data::ClearGroupsDocument_ClearGroup FindClearGroup(const TavUUID& id, const std::string& name) const;
  ResourceHandle CreateSlide(const bh::data::Slide& slide, int32_t destination, const TavUUID& owner,
                             const bh::data::Presentation* presentation = nullptr);
  // A slide on a shared layer (a message's or prop's slide), keyed by owner: it belongs to no screen.
  ResourceHandle CreateSlideForLayer(const bh::data::Slide& slide, TavLayerIndex layer, const TavUUID& owner) {
    return CreateSlideOnLayer(slide, layer, uuid::Null(), owner, nullptr);
  }
  // A slide on the stage layer for the stage screen found by UUID, else by name, keyed by that
  // screen; kNoResource for no slide, no such screen or an audience screen.
  ResourceHandle CreateStageSlide(const TavUUID& screen, const std::string& screenName, const bh::data::Slide* slide);
  // A slide on the mask layer, drawn on and keyed by the screen owner.
  ResourceHandle CreateLookSlide(const bh::data::Slide& slide, const TavUUID& owner);
  // A copy of the render slide of the handle's slide for the screen owner, on layer 4 for
  // announcements (destination 1), else 2; null when the handle names no slide.
  std::shared_ptr<triggering::resources::SlideResource> CreateSecondarySlide(ResourceHandle slide,
                                                                             int32_t destination,
                                                                             const TavUUID& owner);
  // Adds the content of data (elements the host lays out itself named in info) to the slide of the
  // handle; nothing for a handle that names no slide.
  void UpdateSlide(ResourceHandle slide, const bh::data::Slide& data, const triggering::ElementRenderInfoMap& info);
  // A test pattern drawn from the settings on the screen's test-pattern layer, keyed by the screen.
  ResourceHandle CreateTestPattern(const rendering::TavScreenInfo& screen,
                                   const bh::data::TestPatternRenderSettings& settings);
  // A width x height picture on the screen's test-pattern layer that the host draws while it prerolls.
  ResourceHandle CreateClientTestPattern(const rendering::TavScreenInfo& screen, int32_t width, int32_t height);

 private:
  // The render side finds the slide's engine layer by `screen`; the resource is keyed by owner.
  ResourceHandle CreateSlideOnLayer(const bh::data::Slide& slide, TavLayerIndex layer, const TavUUID& screen,
                                    const TavUUID& owner, const bh::data::Presentation* presentation);

  TriggerEngine& engine_;
  std::shared_ptr<TriggerOperation> operation_;
  std::shared_ptr<TriggerStep> step_;
};

// The engine's transition record of a stored transition: effect identity and duration.
zeTransition TransitionFromMessage(const bh::data::Transition& transition);

}  // namespace tav
