// Identification while the operator sets up: of screens (requested by several callers at once),
// of the live look's layers, and of one output at a time.
#include <algorithm>

#include "tavcore/rendering/DeviceRecords.h"
#include "tavcore/rendering/IdentificationOverlays.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/public/zeEngine.h"

namespace rendering {
namespace {

constexpr int32_t kCaptionSlot = 1000;
constexpr int32_t kCaptionWidth = 1920, kCaptionHeight = 1080;
constexpr TavResult kAlreadyDone = 2;
// The kinds of drawing handed to the render lock.
enum IdentificationDrawing : int { kScreensDrawing, kLookDrawing };

}  // namespace

// The identification calls come from the host's thread: they never wait for a render group (which
// holds the render lock for a whole activation) but hand their drawing to the lock. A host that asks
// again and again (a view refreshing itself) must not queue drawings faster than they are drawn: a
// drawing still queued serves every later call of its kind, and each draws every screen.

void RenderEngineController::ShowScreenIdentification(uint32_t flags) {
  // Only the first request builds the overlays; later ones join it.
  if (identificationMask_.fetch_or(flags) != 0) return;
  ++screensAsked_;
  renderMutex_.RunOrHandLatest(kScreensDrawing, [this] { DrawScreenIdentification(); });
}

void RenderEngineController::HideScreenIdentification(uint32_t flags) {
  if ((identificationMask_.fetch_and(~flags) & ~flags) != 0) return;
  renderMutex_.RunOrHandLatest(kScreensDrawing, [this] { DrawScreenIdentification(); });
}

void RenderEngineController::DrawScreenIdentification() {
  if (identificationMask_.load() == 0) {
    for (const auto& overlay : screenOverlays_) overlay->Hide();
    screenOverlays_.clear();
    return;
  }
  const uint64_t asked = screensAsked_.load();
  if (asked == screensShownFor_) return;
  screensShownFor_ = asked;
  RebuildScreenIdentification();
}

void RenderEngineController::RebuildScreenIdentification() {
  std::lock_guard render(renderMutex_);
  for (const auto& overlay : screenOverlays_) overlay->Hide();
  screenOverlays_.clear();
  IBHRender* engine = engine_;
  if (identificationMask_.load() == 0 || !engine) return;
  const auto configuration = Configuration();
  const IdentificationOverlay::Outputs outputs = [this](const TavScreenInfo& screen, const OutputFunction& function) {
    return EnumerateScreenOutputs(screen, function);
  };
  for (const InstalledScreen& installed : configuration->screens) {
    const TavScreenInfo screen = ScreenInfoOf(installed);
    auto overlay = std::make_unique<IdentificationOverlay>(engine);
    if (!overlay->Create(screen, outputs)) continue;
    int32_t layer = 0;
    LayerMapEntry* entry = layers_.Find(TavLayerIndexIdentification, screen.uuid, &layer);
    if (!entry) {
      // Dropped, never shown elsewhere: the screen is beyond the sixteen that have layers.
      tav::ReportHandledException("Unable to get layer info for a screen that we know exists.");
      continue;
    }
    overlay->Show(entry->nextObjectIndex++, layer);
    screenOverlays_.push_back(std::move(overlay));
  }
}

void RenderEngineController::IdentifyLook() {
  if (!engine_) return;
  lookIdentification_ = true;
  renderMutex_.RunOrHandLatest(kLookDrawing, [this] { DrawLookIdentification(); });
}

void RenderEngineController::DisableLookIdentification() {
  lookIdentification_ = false;
  renderMutex_.RunOrHandLatest(kLookDrawing, [this] { DrawLookIdentification(); });
}

void RenderEngineController::DrawLookIdentification() {
  if (!lookIdentification_) {
    for (const auto& overlay : lookOverlays_) overlay->Hide(lookTransition_);
    lookOverlays_.clear();
    return;
  }
  IBHRender* engine = engine_;
  if (!engine) return;
  engine->GroupBegin();
  for (const TavLayerIndex kind :
       {TavLayerIndexLiveVideo, TavLayerIndexMedia, TavLayerIndexProps, TavLayerIndexMessages})
    ShowLookLayerIdentification(kind, tav::uuid::Null());
  const auto configuration = Configuration();
  for (const InstalledScreen& screen : configuration->screens) {
    if (screen.lookPresentationForeground)
      ShowLookLayerIdentification(TavLayerIndexPresentation, screen.uuid);
    else
      HideLookLayerIdentification(TavLayerIndexPresentation, screen.uuid);
    if (screen.lookAnnouncements)
      ShowLookLayerIdentification(TavLayerIndexAnnouncements, screen.uuid);
    else
      HideLookLayerIdentification(TavLayerIndexAnnouncements, screen.uuid);
  }
  engine->GroupEnd();
}

void RenderEngineController::ShowLookLayerIdentification(TavLayerIndex kind, const TavUUID& screen) {
  for (const auto& overlay : lookOverlays_)
    if (overlay->Kind() == kind && overlay->Screen() == screen) return;
  auto overlay = std::make_unique<LayerIdentificationOverlay>(engine_.load());
  if (!overlay->Create(kind, screen, kCaptionWidth, kCaptionHeight)) return;
  std::optional<int32_t> layer;
  if (screen == tav::uuid::Null()) {
    layer = layers_.EngineLayerFor(kind);
  } else if (int32_t own = 0; layers_.Find(kind, screen, &own)) {
    layer = own;
  }
  if (!layer) {
    tav::ReportHandledException("Unable to get layer info.");
    return;
  }
  overlay->Show(kCaptionSlot, *layer, lookTransition_);
  lookOverlays_.push_back(std::move(overlay));
}

void RenderEngineController::HideLookLayerIdentification(TavLayerIndex kind, const TavUUID& screen) {
  std::erase_if(lookOverlays_, [&](const std::unique_ptr<LayerIdentificationOverlay>& overlay) {
    if (overlay->Kind() != kind || !(overlay->Screen() == screen)) return false;
    overlay->Hide(lookTransition_);
    return true;
  });
}

// --- output identification

zeBaseOutput* RenderEngineController::FindActiveOutput(const std::string& key) {
  // The engine finds its video outputs by their clock-source UUID; only running ones take part.
  IBHRender* engine = engine_;
  zeBaseOutput* output = engine ? engine->GetOutput(key) : nullptr;
  return output && DescribeOutput(output).active ? output : nullptr;
}

TavResult RenderEngineController::ShowIdentificationOverlay(const std::string& key) {
  if (!engine_) return tav::kNoEngine;
  std::lock_guard device(deviceMutex_);
  if (!key.empty() && key == identifiedOutput_) return kAlreadyDone;
  (void)HideIdentificationOverlays();
  zeBaseOutput* output = FindActiveOutput(key);
  if (!output) return tav::kNoEngine;
  engine_.load()->ShowIdentificationOverlay(output);
  identifiedOutput_ = key;
  return 0;
}

TavResult RenderEngineController::HideIdentificationOverlays() {
  if (!engine_) return tav::kNoEngine;
  std::lock_guard device(deviceMutex_);
  if (identifiedOutput_.empty()) return kAlreadyDone;
  zeBaseOutput* output = FindActiveOutput(identifiedOutput_);
  identifiedOutput_.clear();
  if (!output) return tav::kNoEngine;
  engine_.load()->HideIdentificationOverlay(output);
  return 0;
}

}  // namespace rendering
