// The compositor's effect library as the core sees it: transition instances made from public
// records, and the public records of the loaded effects.
#include <cstring>
#include <memory>

#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/texobj/zeTexObj.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/facade/zeFacadeCompositor.h"

zeBHFX* zeBHRender::MakeTX(zeTransition const& record) {
  // The library is loaded when the compositor is created; before that nothing matches.
  zeTexObjRenderer* renderer = Renderer();
  zeBHFX* fx = renderer ? renderer->GetTX(record.renderId) : nullptr;
  if (!fx) return nullptr;
  // Records made from identifiers alone (legacy documents) carry no texts: the definition's stay.
  zeTransition filled = record;
  if (fx->definition) {
    if (filled.name.empty()) filled.name = fx->definition->name;
    if (filled.description.empty()) filled.description = fx->definition->description;
    if (filled.category.empty()) filled.category = fx->definition->category;
  }
  fx->FromPublic(filled);
  return fx;
}

std::vector<zeEffect> zeBHRender::GetAvailableEffects() {
  zeTexObjRenderer* renderer = Renderer();
  return renderer ? renderer->GetAvailableEffects() : std::vector<zeEffect>{};
}

std::vector<zeTransition> zeBHRender::GetAvailableTransitions() {
  zeTexObjRenderer* renderer = Renderer();
  return renderer ? renderer->GetAvailableTransitions() : std::vector<zeTransition>{};
}

std::vector<zeEffect> zeBHRender::GetBackgroundEffects() {
  std::vector<zeEffect> list;
  if (zeTexObjRenderer* renderer = Renderer())
    for (const auto& fx : renderer->BackgroundEffects())
      if (fx) list.push_back(fx->ToPublicEffect());
  return list;
}

namespace {

// Identification and mask targets: the target's place, and its picture (R, G, B, A) apart.
std::vector<zeTexObjRenderer::MarkTarget> MarkTargets(int count, const zeTarget* targets) {
  std::vector<zeTexObjRenderer::MarkTarget> list;
  for (int i = 0; targets && i < count; ++i) {
    const zeTarget& target = targets[i];
    zeTexObjRenderer::MarkTarget mark;
    mark.props = zefacade::ToTargetProps(target);
    mark.props.buffer.clear();
    mark.props.bufferWidth = mark.props.bufferHeight = 0;
    if (target.buffer && target.bufferWidth > 0 && target.bufferHeight > 0) {
      const size_t bytes = static_cast<size_t>(target.bufferWidth) * static_cast<size_t>(target.bufferHeight) * 4;
      mark.image.assign(target.buffer, target.buffer + bytes);
      mark.imageWidth = target.bufferWidth;
      mark.imageHeight = target.bufferHeight;
    }
    list.push_back(std::move(mark));
  }
  return list;
}

}  // namespace

void zeBHRender::IdentifyTargets(int count, zeTarget const* targets) {
  if (compositor_) compositor_->IdentifyTargets(MarkTargets(count, targets));
}

void zeBHRender::SetMasks(int count, zeTarget const* targets, double) {
  if (compositor_) compositor_->SetMasks(MarkTargets(count, targets));
}

void* zeBHRender::ImagesForTransition(zeTransitionFrameRequestInfo const& request) {
  zeTexObjRenderer* renderer = Renderer();
  if (!renderer) return nullptr;
  zeBHFX* transition = renderer->CreateTX(request.transition ? &*request.transition : nullptr, true);
  return renderer->GenerateTransitionImages(transition, request.source, request.destination, request.imageWidth,
                                            request.imageHeight, request.width, request.height, request.count);
}

void zeBHRender::FreeImageBuffer(void* buffer) { zeTexObjRenderer::FreeImageBuffer(buffer); }

int zeBHRender::ApplyEffectsToImage(thumbnailUpdateRequestInfo const* request) {
  zeTexObjRenderer* renderer = Renderer();
  if (!request || !renderer) return -1;
  return renderer->ApplyEffectsToImage(request->effects, request->input, request->inputWidth, request->inputHeight,
                                       request->output, request->outputWidth, request->outputHeight);
}

void zeBHRender::TriggerResourceImage(char const* name, int layer, int slot, float triggerTime) {
  zeTexObjRenderer* renderer = Renderer();
  if (!renderer || !IsReady()) return;
  std::unique_ptr<zeTexture> resource(renderer->GetResourceTexture(name));
  if (!resource) return;
  const int width = static_cast<int>(resource->desc.width), height = static_cast<int>(resource->desc.height);
  _triggerProps props;
  std::memset(static_cast<void*>(&props), 0, sizeof props);
  props.width = width;
  props.height = height;
  // The picture's size again where older hosts read it.
  std::memcpy(props.reserved0, &width, sizeof width);
  std::memcpy(props.reserved0 + sizeof width, &height, sizeof height);
  // The decoded rows come top row first: the picture stands as it is (no flip).
  props.flipMode = 0;
  props.slot = slot;
  props.triggerTime = triggerTime;
  auto* object = new zeTexObj(Device());
  object->bytesPerPixel = 4;
  object->textureFormat = texturePixelFormatRGBA;
  object->Create(resource->pixels, 0, 0, width, height, 0.0f, width, height, 0);
  object->alternateId = object;
  if (TriggerObject(object, layer, 0, &props, std::nullopt, {}) != 0) Collect(object);
}
