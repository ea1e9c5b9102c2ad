// The controller's life cycle: obtaining and starting the engine, its log and exception callbacks
// and observers, and taking it all down again in the reverse order.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "tavcore/rendering/MigrationFace.h"
#include "tavcore/rendering/VideoInputList.h"
#include "tavcore/runtime/ConfigFile.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/Log.h"
#include "tavworkspace.pb.h"
#include "zeapi/public/zeEngine.h"

namespace rendering {
namespace {

constexpr int32_t kAdoptEngine = 3;
constexpr TavResult kEngineDidNotStart = -9;
constexpr size_t kStatusText = 256;
constexpr int kStatusChannels = 64;

// Zero-filled and cut at the field's size.
void CopyText(char (&field)[kStatusText], const std::string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
}

}  // namespace

void EngineLogCallback(zeMessageType type, const char* text, void*) {
  switch (type) {
    case kMessageTypeInfo:
      tav::LogInfo("[zeAPI] %s", text);
      break;
    case kMessageTypeError:
      tav::LogError("[zeAPI] %s", text);
      break;
    case kMessageTypeFault:
      tav::LogInfo("[zeAPI] Fault %s", text);
      break;
    default:
      break;
  }
}

void EngineExceptionCallback(const std::string& text) { tav::ReportHandledException(text); }

zeRenderCreateOptions MakeEngineCreateOptions(const TavCoreInstanceCreateInfo& info,
                                              const char* installPath) {
  zeRenderCreateOptions options;
  options.installPath = installPath ? installPath : "";
  options.renderAPI = info.mode > kAdoptEngine ? -1 : info.mode;
  options.blendGroups = false;
  if (info.advancedStatistics == 1) options.advancedStatsMask = ~0u;
  options.ndiFinder.showLocalSources = info.ndiLocalSources != 0;
  options.ndiFinder.groups = info.ndiGroups;
  options.ndiFinder.extraIPs = info.ndiExtraAddresses;
  return options;
}

TavResult RenderEngineController::OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) {
  if (!info) return kEngineDidNotStart;
  mode_ = info->mode;
  // A host that adopts without handing an engine over gets a controller without one.
  if (info->mode == kAdoptEngine && !info->engineObject) return 1;
  InstallScreens({});
  zeSetExceptionCallback(&EngineExceptionCallback);
  zeSetLogCallback(&EngineLogCallback, nullptr);
  IBHRender* engine = nullptr;
  if (info->mode == kAdoptEngine) {
    engine = static_cast<IBHRender*>(info->engineObject);
  } else {
    if (info->mode == kRenderAPIDirect3D11 &&
        zeRenderAPIAfterFallback(kRenderAPIDirect3D11) != kRenderAPIDirect3D11)
      tav::LogInfo("Direct3D is not built on this platform: the render engine runs on OpenGL");
    // The engine finds its shaders and effect definitions in the install folder.
    ownedEngine_ = zeCreateBHRender(MakeEngineCreateOptions(*info, installPath));
    engine = ownedEngine_.get();
  }
  engine_ = engine;
  engine->AddConfigurationChangeObserver(this, &RenderEngineController::DeviceChangedObserver);
  if (engine->Startup() != kErrorNone) return kEngineDidNotStart;
  engine->SetOutputCloseButtonClickedObserver(this, &OnOutputCloseButtonClicked);
  engine->SetVideoInputStatusChangeObserver(this, &OnVideoInputStatusChanged);
  engine->SetAudioInStatusObserver(this, &OnAudioInputStatusChanged);
  videoInputs_->SetEngine(engine);
  {
    std::lock_guard render(renderMutex_);
    layers_.Build({});
  }
  workspaceEvent_ = ::DocumentStateStore::Instance().workspace.changed.Add(
      [this](const bh::data::TavimoWorkspace& workspace) { UpdateBeamwayInputs(workspace); });
  return 0;
}

TavResult RenderEngineController::OnShutdown() {
  IBHRender* engine = engine_;
  if (!engine) return 0;
  // First, before anything that may wait on a render group: the host's views write into its records.
  DestroyHostViews();
  // Identification work a host call handed to the render lock may still run on the lock's own thread,
  // after the call returned: that thread ends here, and what is still handed runs as the lock is next
  // let go, so none of it meets the engine's end below.
  renderMutex_.Stop();
  { const std::lock_guard render(renderMutex_); }
  videoInputs_->SetEngine(nullptr);
  // Waits for a delivery under way, which may still reach the engine.
  workspaceEvent_ = {};
  DestroyOutputWindows();
  EndRecordings();
  HideScreenIdentification(3);
  engine->StopNetworkClockSync();
  StopRenderer(true);
  engine->ClearAudioInStatusObserver();
  engine->ClearOutputCloseButtonClickedObserver();
  // Also the video input observer: no engine callback may reach a controller after this.
  engine->ClearVideoInputModeChangeObserver();
  engine->RemoveConfigurationChangeObserver(nullptr);
  {
    std::lock_guard device(deviceMutex_);
    pendingDevices_.clear();
  }
  audioInputs_.Clear(engine);
  digitalAudioEvent_ = {};
  engine->Terminate();
  engine_ = nullptr;
  // An engine this controller made is deleted with the controller, not here: a stop of another
  // controller that outlived its wait (the trigger controller's, drawing a slide) may still reach the
  // engine it found before. The core releases the controller once no stop runs any more, and never
  // when one never returns: then the engine is left allocated on purpose.
  zeSetExceptionCallback(nullptr);
  zeSetLogCallback(nullptr, nullptr);
  return 0;
}

void RenderEngineController::SetHostNotices(RenderHostNotices notices) { notices_ = std::move(notices); }

void RenderEngineController::InstallScreens(std::vector<InstalledScreen> screens) {
  auto snapshot = std::make_shared<ScreenConfiguration>();
  snapshot->screenCount = static_cast<int32_t>(screens.size());
  for (const InstalledScreen& screen : screens) snapshot->stageScreenCount += screen.kind == 1 ? 1 : 0;
  snapshot->screens = std::move(screens);
  std::lock_guard lock(configurationMutex_);
  configuration_ = std::move(snapshot);
}

std::shared_ptr<const std::vector<InstalledScreen>> RenderEngineController::Screens() const {
  auto configuration = Configuration();
  return {configuration, &configuration->screens};
}

std::shared_ptr<const ScreenConfiguration> RenderEngineController::Configuration() const {
  std::lock_guard lock(configurationMutex_);
  return configuration_;
}

void RenderEngineController::OnOutputCloseButtonClicked(const void* self, const zeIODevice* device) {
  auto* controller = const_cast<RenderEngineController*>(static_cast<const RenderEngineController*>(self));
  if (!controller || !device) return;
  int32_t mask = 0;
  // An immutable snapshot: no device lock (it ranks below the configuration's).
  for (const InstalledScreen& screen : *controller->Screens()) {
    for (const std::string& output : screen.outputDeviceNames) {
      if (mask == 3) break;
      if (output == device->deviceName) mask |= screen.kind + 1;
    }
  }
  if (mask != 0 && controller->notices_.closeDisplayButton) controller->notices_.closeDisplayButton(mask);
}

void RenderEngineController::OnVideoInputStatusChanged(const void* self, const zeIODeviceStatus* status) {
  auto* controller = static_cast<const RenderEngineController*>(self);
  if (!controller || !status) return;
  VideoInputStatusRecord record;
  CopyText(record.uuid, status->uuid);
  record.signal = status->signal != 0 ? 1 : 0;
  record.mode = status->mode;
  CopyText(record.name, status->name);
  if (controller->notices_.videoInputStatus) controller->notices_.videoInputStatus(&record);
  controller->videoInputs_->UpdateModeIndex(status->uuid.c_str(), status->mode);
}

void RenderEngineController::OnAudioInputStatusChanged(const void* self, const zeAudioInputStatus* status) {
  auto* controller = static_cast<const RenderEngineController*>(self);
  if (!controller || !status) return;
  TavAudioInputStatus record;
  std::memset(&record, 0, sizeof record);
  CopyText(record.name, status->uuid);
  const int count = std::min(static_cast<int>(status->channels.size()), kStatusChannels);
  record.channelCount = count;
  for (int i = 0; i < count; ++i) {
    record.firstValues[i] = status->channels[i].rmsDB;
    record.secondValues[i] = status->channels[i].peakDB;
    record.flags[i] = status->channels[i].clipped ? 1 : 0;
  }
  if (controller->notices_.audioInputStatus) controller->notices_.audioInputStatus(&record);
}

void RenderEngineController::LoadRenderEngineConfig() {
  std::string folder = tav::GetHostExecutablePath();
  const size_t cut = folder.find_last_of("/\\");
  folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
  LoadRenderEngineConfig(folder + "../render_engine.config");
}

void RenderEngineController::LoadRenderEngineConfig(const std::string& path) {
  IBHRender* engine = engine_;
  if (!engine) return;
  std::unordered_map<std::string, std::string> values;
  tav::ReadConfigFile(path, values);
  const auto found = values.find("CACHE_SIZE");
  if (found == values.end()) return;
  // As the standard conversion reads it: leading spaces and a sign, text after the digits ignored.
  const char* text = found->second.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
    tav::LogError("render_engine.config: CACHE_SIZE \"%s\" is not a 32-bit number; ignored", text);
    return;
  }
  engine->SetTextureCacheSize(static_cast<int>(value));
}

}  // namespace rendering
