#include "tavcore/rendering/SkiaLayers.h"

#include <algorithm>

#include "tavcore/rendering/BH2DRendererProxy.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "zeapi/public/IBHRender.h"

namespace rendering::layers {

void ElementHeaderFromProto(zeSlideElement* record, const bh::data::Slide_Element& element) {
  const auto& graphics = element.element();
  record->rotation = static_cast<float>(graphics.rotation());
  record->scaleMode = 3;
  record->positionAlignment = 4;
  record->flipMode = 0;
  record->opacity = static_cast<float>(std::clamp(graphics.opacity(), 0.0, 1.0));
}

void SkiaLayerBase::AttachRenderer(const std::shared_ptr<bh2d::ISlideElementRenderer>& renderer, uint32_t index) {
  if (!engine_ || !object_) return;
  if (renderer) {
    const auto& size = renderLayer_.bounds().size();
    renderer->ExternalInit(static_cast<int>(size.width()), static_cast<int>(size.height()), index);
  }
  engine_->SetExternalRenderer(object_, new BH2DRendererProxy(renderer, index), 0);
}

SkiaCompositeLayer::SkiaCompositeLayer(const bh::data::Slide_Element& element,
                                       const bh::data::RenderLayer& renderLayer)
    : SkiaLayerBase(renderLayer) {
  ElementHeaderFromProto(&record_, element);
}

bool SkiaCompositeLayer::CreateEngineObject(zeTexObj* slide) {
  opacity_ = record_.opacity;
  object_ = engine_ ? engine_->CreateSlideElement(slide, &record_) : nullptr;
  return object_ != nullptr;
}

namespace {

zeFXVarType BlurVariable(const char* name, const char* label, const char* description, float value) {
  zeFXVarType variable;
  variable.name = name;
  variable.label = label;
  variable.description = description;
  variable.type = 1;
  variable.min = {0, 0, 0, 0};
  variable.max = {1.0f, 0, 0, 0};
  variable.defValue = {0.5f, 0, 0, 0};
  variable.value = {value, 0, 0, 0};
  return variable;
}

}  // namespace

SkiaBackgroundEffectLayer::SkiaBackgroundEffectLayer(const bh::data::Slide_Element& element,
                                                     const bh::data::RenderLayer& renderLayer,
                                                     RenderEngineController* controller)
    : SkiaLayerBase(renderLayer) {
  if (!controller) return;
  ElementHeaderFromProto(&record_, element);
  const auto& effect = renderLayer.background_effect();
  if (effect.has_backgroundinvert()) {
    if (auto found = controller->FindBackgroundEffect("Background Invert")) record_.effects.push_back(*found);
  } else if (effect.has_backgroundblur()) {
    auto found = controller->FindBackgroundEffect("Background Blur");
    if (!found) return;
    const float saturation = static_cast<float>(effect.backgroundblur().saturation());
    const float amount = static_cast<float>(effect.backgroundblur().blur_amount());
    if (found->variables.size() < 2) {
      found->variables = {BlurVariable("saturation", "Saturation", "mix between object and effect", saturation),
                          BlurVariable("blurAmount", "Intensity", "amount to blur by", amount)};
    } else {
      found->variables[0].value[0] = saturation;
      found->variables[1].value[0] = amount;
    }
    record_.effects.push_back(*found);
  }
}

bool SkiaBackgroundEffectLayer::CreateEngineObject(zeTexObj* slide) {
  opacity_ = record_.opacity;
  object_ = engine_ ? engine_->CreateSlideElement(slide, &record_) : nullptr;
  return object_ != nullptr;
}

}  // namespace rendering::layers
