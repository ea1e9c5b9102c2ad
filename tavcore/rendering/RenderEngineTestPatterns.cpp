// Test patterns onto the test-pattern layer of their screen.
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/rendering/TestPattern.h"
#include "tavcore/runtime/Log.h"
#include "testPattern.pb.h"
#include "zeapi/public/IBHRender.h"

namespace rendering {

std::unique_ptr<ITestPattern> RenderEngineController::CreateTestPattern(
    const TavUUID& screen, const bh::data::TestPatternRenderSettings& settings) {
  // The screen by its UUID alone: a pattern for a screen that is gone is not made.
  const auto configuration = Configuration();
  for (const InstalledScreen& installed : configuration->screens) {
    if (!(installed.uuid == screen)) continue;
    return std::make_unique<TestPattern>(Engine(), ScreenInfoOf(installed), settings, GetOutputChannelCount());
  }
  return nullptr;
}

void RenderEngineController::TriggerTestPattern(ITestPattern* pattern, ITestPattern* previous) {
  if (!pattern) return;
  std::lock_guard render(renderMutex_);
  const auto engineLayer =
      FindLayerForScreen(TavLayerIndexTestPattern, pattern->GetScreenUUID(), pattern->GetScreenName());
  if (!engineLayer) {
    tav::LogError("Tried to trigger a slide to a screen that no longer exists.");
    return;
  }
  int32_t objectIndex = 0;
  if (previous) {
    objectIndex = previous->GetObjectIndex();
  } else if (LayerMapEntry* entry = layers_.At(*engineLayer)) {
    objectIndex = entry->nextObjectIndex++;
  }
  if (objectIndex < 0) tav::ReportHandledException("Object index must be >= 0");
  if (IBHRender* engine = Engine()) engine->RemoveAllObserversForLayer(*engineLayer, objectIndex);
  pattern->Trigger(objectIndex, *engineLayer, ChangeTime());
}

void RenderEngineController::ClearTestPattern(ITestPattern* pattern) {
  if (!pattern || pattern->GetObjectIndex() < 0) return;
  std::lock_guard render(renderMutex_);
  int32_t engineLayer = 0;
  if (!layers_.Find(TavLayerIndexTestPattern, pattern->GetScreenUUID(), &engineLayer)) {
    tav::LogWarning("Tried to clear a test pattern on a screen that no longer exists.");
    return;
  }
  if (IBHRender* engine = Engine()) {
    engine->RemoveAllObserversForLayer(engineLayer, pattern->GetObjectIndex());
    engine->ClearLayer(engineLayer, pattern->GetObjectIndex(), ChangeTime(), std::nullopt);
  }
}

}  // namespace rendering
