// The host's windows onto the engine: render views, previews, output windows per screen, and the
// screens' targets for whoever draws a screen's picture elsewhere.
#include <cstring>

#include "analyticsEvent.pb.h"
#include "tavcore/analytics/AnalyticRecord.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/Log.h"
#include "zeapi/public/IBHRender.h"

namespace rendering {

namespace {

constexpr int32_t kModeWithoutWindows = 2;

// The host's preview locations onto the engine's; none for the host's "unknown".
std::optional<zePreviewLocation> EngineLocation(int32_t location) {
  switch (location) {
    case 0:
      return kPreviewLeadingSidebar;
    case 1:
      return kPreviewInspector;
    case 2:
      return kPreviewVideoInputBin;
    case 3:
      return kPreviewVideoInputPreferenceTab;
    case -1:
    case 2147483647:
      tav::ReportHandledException("should have a preview location != unknown");
      return std::nullopt;
    default:
      return static_cast<zePreviewLocation>(0);  // the engine refuses it
  }
}

}  // namespace

void* RenderEngineController::CreateRenderView(int32_t location, void* window, void*) {
  IBHRender* engine = Engine();
  if (!engine || (!window && mode_.load() != kModeWithoutWindows)) return nullptr;
  const auto mapped = EngineLocation(location);
  if (!mapped) return nullptr;
  zeRenderPreviewOptions options;
  options.location = *mapped;
  options.parentView = window;
  void* view = engine->CreateRenderView(options);
  if (view) {
    std::lock_guard lock(windowsMutex_);
    hostViews_.push_back(view);
  }
  return view;
}

TavResult RenderEngineController::DestroyRenderView(void* view) {
  IBHRender* engine = Engine();
  if (!engine || engine->DestroyRenderView(view) != 0) return -1000000000;
  std::lock_guard lock(windowsMutex_);
  std::erase(hostViews_, view);
  return 0;
}

void RenderEngineController::DestroyHostViews() {
  std::vector<void*> views;
  {
    std::lock_guard lock(windowsMutex_);
    views.swap(hostViews_);
  }
  if (IBHRender* engine = Engine())
    for (void* view : views) engine->DestroyRenderView(view);
}

TavResult RenderEngineController::RenderPreview(int32_t location, void* target, int32_t width, int32_t height) {
  IBHRender* engine = Engine();
  if (!engine) return tav::kNoEngine;
  const auto mapped = EngineLocation(location);
  if (!mapped) return -1;
  engine->RenderPreview(*mapped, target, width, height);
  return 0;
}

TavResult RenderEngineController::CreateOutputWindow(const TavUUID& screen) {
  IBHRender* engine = Engine();
  if (!engine) return tav::kNoEngine;
  const auto screens = Screens();
  const InstalledScreen* found = nullptr;
  for (const auto& installed : *screens)
    if (installed.uuid == screen) {
      found = &installed;
      break;
    }
  if (!found) return tav::kNoEngine;
  zeRenderPreviewOptions options;
  options.location = kPreviewWindowedOutput;
  options.name = found->name;
  void* view = engine->CreateRenderView(options);
  if (!view) return -2;
  size_t count = 0;
  {
    std::lock_guard lock(windowsMutex_);
    outputWindows_.emplace(screen, view);
    count = outputWindows_.size();
  }
  bh::analytics::Event event;
  auto* created = event.mutable_ui_windowed_output_created();
  created->set_num_active_windowed_outputs(static_cast<int32_t>(count));
  created->set_screen_type(found->kind == 0 ? bh::analytics::ui::WindowedOutputCreated::AUDIENCE
                                            : bh::analytics::ui::WindowedOutputCreated::STAGE);
  if (analytics_) analytics_(event);
  return 0;
}

void RenderEngineController::OutputWindowClosed(void* view) {
  std::lock_guard lock(windowsMutex_);
  for (auto it = outputWindows_.begin(); it != outputWindows_.end();) it = it->second == view ? outputWindows_.erase(it) : std::next(it);
}

size_t RenderEngineController::OutputWindowCount() const {
  std::lock_guard lock(windowsMutex_);
  return outputWindows_.size();
}

void RenderEngineController::DestroyOutputWindows() {
  std::unordered_multimap<TavUUID, void*, tav::uuid::Hasher> windows;
  {
    std::lock_guard lock(windowsMutex_);
    windows.swap(outputWindows_);
  }
  if (IBHRender* engine = Engine())
    for (const auto& [screen, view] : windows) engine->DestroyRenderView(view);
}

std::optional<bool> RenderEngineController::GpuMeetsMinRequirement() {
  IBHRender* engine = Engine();
  if (!engine) return std::nullopt;
  return engine->GPUMeetsMinimumRequirements();
}

std::optional<TavUUID> RenderEngineController::GetScreenTarget(const TavUUID& screen, const char* name,
                                                              zeTarget* target) {
  if (!target) {
    tav::ReportHandledException("target is an out argument and should not be nullptr");
    return std::nullopt;
  }
  const auto screens = Screens();
  if (screens->empty()) return std::nullopt;
  const InstalledScreen* chosen = nullptr;
  for (const auto& installed : *screens)
    if (installed.uuid == screen) chosen = chosen ? chosen : &installed;
  if (!chosen && name)
    for (const auto& installed : *screens)
      if (installed.name == name) {
        chosen = &installed;
        break;
      }
  if (!chosen)
    for (const auto& installed : *screens)
      if (installed.kind == 0) {
        chosen = &installed;
        break;
      }
  if (!chosen) return std::nullopt;
  std::memcpy(target, &chosen->target, sizeof(zeTarget));
  return chosen->uuid;
}

void RenderEngineController::SendAirplayData(const void* data, uint64_t length) {
  if (IBHRender* engine = Engine()) engine->SendAirplayData(static_cast<const char*>(data), length);
}

VideoInputInfo RenderEngineController::GetVideoInputInfo(int32_t input) {
  IBHRender* engine = Engine();
  if (!engine) return {};
  const IBHRender::VideoInputInfo info = engine->GetVideoInputInfo(input);
  return {info.width, info.height, info.frameRate, info.numAudioChannels};
}

}  // namespace rendering
