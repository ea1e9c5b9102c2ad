// Slides onto engine layers: creation, triggering and clearing, and the layer clears.
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/rendering/SkiaSlide.h"
#include "tavcore/rendering/Slide.h"
#include "tavcore/rendering/SlideLayers.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/public/IBHRender.h"

namespace rendering {

double RenderEngineController::GetCurrentRenderTime() {
  IBHRender* engine = Engine();
  return engine ? engine->GetCurrentRenderTime() : 0.0;
}

std::optional<zeEffect> RenderEngineController::FindBackgroundEffect(const std::string& name) {
  IBHRender* engine = Engine();
  if (!engine) return std::nullopt;
  for (auto& effect : engine->GetBackgroundEffects())
    if (effect.name == name) return effect;
  return std::nullopt;
}

std::shared_ptr<ISlide> RenderEngineController::CreateSlide(const bh::data::Slide& message, TavLayerIndex kind,
                                                            const TavUUID* screen, const char* screenName) {
  // The document decides who draws its slides: the core's 2D renderer, or the host layer by layer.
  std::shared_ptr<SlideCore> slide;
  if (CoreDrawsSlides())
    slide = std::make_shared<SkiaSlide>(Engine());
  else
    slide = std::make_shared<Slide>(Engine());
  if (!slide->Initialize(message, kind)) return nullptr;
  slide->SetScreen(screen, screenName);
  return slide;
}

std::optional<int32_t> RenderEngineController::FindLayerForScreen(TavLayerIndex kind, const TavUUID& screen,
                                                                  const std::string& name) {
  std::lock_guard render(renderMutex_);
  int32_t engineLayer = 0;
  if (layers_.Find(kind, screen, &engineLayer)) return engineLayer;
  // The installed screens are an immutable snapshot: no device lock (it ranks below the configuration's).
  std::optional<TavUUID> byName;
  for (const auto& installed : *Screens()) {
    if (installed.name == name) {
      byName = installed.uuid;
      break;
    }
  }
  if (!byName || *byName == tav::uuid::Null()) return std::nullopt;
  if (layers_.Find(kind, *byName, &engineLayer)) return engineLayer;
  return std::nullopt;
}

void RenderEngineController::TriggerSlide(ISlide* slide, const std::optional<zeTransition>& transition,
                                          ISlide* previous, const zeCOLOR* background, bool clearBackground) {
  if (!slide) return;
  std::lock_guard render(renderMutex_);
  const TavLayerIndex kind = slide->GetLayer();
  const auto engineLayer = FindLayerForScreen(kind, slide->GetScreenUUID(), slide->GetScreenName());
  if (!engineLayer) {
    tav::LogError("Tried to trigger a slide to a screen that no longer exists.");
    return;
  }
  LayerMapEntry* entry = layers_.At(*engineLayer);
  int32_t objectIndex = 0;
  if (previous && previous->GetLayer() == kind) {
    objectIndex = previous->GetObjectIndex();
    if (objectIndex < 0) objectIndex = entry ? std::max(entry->nextObjectIndex - 1, 0) : 0;
  } else if (!previous) {
    objectIndex = entry ? entry->nextObjectIndex++ : 0;
    if (objectIndex < 0) tav::ReportHandledException("Object index must be >= 0");
  }
  if (IBHRender* engine = Engine()) engine->RemoveAllObserversForLayer(*engineLayer, objectIndex);
  slide->Trigger(transition, objectIndex, *engineLayer, ChangeTime(),
                 background, clearBackground);
}

void RenderEngineController::ClearSlide(ISlide* slide, const std::optional<zeTransition>& transition) {
  if (!slide || slide->GetObjectIndex() < 0) return;
  std::lock_guard render(renderMutex_);
  int32_t engineLayer = 0;
  if (!layers_.Find(slide->GetLayer(), slide->GetScreenUUID(), &engineLayer)) {
    tav::LogWarning("Tried to clear a slide on a screen that no longer exists.");
    return;
  }
  if (IBHRender* engine = Engine()) {
    engine->RemoveAllObserversForLayer(engineLayer, slide->GetObjectIndex());
    engine->ClearLayer(engineLayer, slide->GetObjectIndex(), ChangeTime(), transition);
  }
  ResetLayerState(slide->GetLayer());
}

void RenderEngineController::ClearEntry(int32_t engineLayer, LayerMapEntry& entry) {
  if (IBHRender* engine = Engine()) {
    engine->RemoveAllObserversForLayer(engineLayer, -1);
    engine->ClearLayer(engineLayer, -1, ChangeTime(), std::nullopt);
  }
  ResetLayerState(entry.kind);
  entry.nextObjectIndex = 0;
}

void RenderEngineController::ClearLayer(TavLayerIndex kind) {
  std::lock_guard render(renderMutex_);
  IBHRender* engine = Engine();
  if (kind == TavLayerIndexMedia && engine) engine->SetForegroundVideoActive(false);
  if (kind == TavLayerIndexInspector) {
    if (engine) {
      engine->RemoveAllObserversForLayer(kInspectorEngineLayer, -1);
      engine->ClearLayer(kInspectorEngineLayer, -1, ChangeTime(), std::nullopt);
    }
    ReportInspectorTransport(nullptr);
    if (layerTransport_) layerTransport_(kind, TavTransportStatus{});
    return;
  }
  bool matched = false;
  for (auto& [engineLayer, entry] : layers_.Entries()) {
    if (entry.kind != kind) {
      if (matched) break;  // the entries of one kind are adjacent
      continue;
    }
    matched = true;
    ClearEntry(engineLayer, entry);
  }
}

void RenderEngineController::ClearAllLayersExcept(TavLayerIndex keep) {
  std::lock_guard render(renderMutex_);
  for (auto& [engineLayer, entry] : layers_.Entries()) {
    if (entry.kind > TavLayerIndexSoundEffects) break;
    if (entry.kind == keep) continue;
    ClearEntry(engineLayer, entry);
    if (entry.kind == TavLayerIndexMedia)
      if (IBHRender* engine = Engine()) engine->SetForegroundVideoActive(false);
  }
}

}  // namespace rendering
