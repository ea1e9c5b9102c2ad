// The workspace onto the engine: screens, displays, layouts and layer targets, the renderer and its
// outputs restarted only when the outputs changed, and the screen queries over the installed
// configuration.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analyticsEvent.pb.h"
#include "tavcore/rendering/BeamwayReceivers.h"
#include "tavcore/rendering/DeviceRecords.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/Uuid.h"
#include "tavscreen.pb.h"
#include "tavworkspace.pb.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/public/zeClockTypes.h"
#include "zeapi/public/zeEngine.h"
#include "zeapi/public/zeSaturate.h"
#include "zeapi/public/zeScreenRecords.h"

namespace rendering {
namespace {

constexpr int32_t kAudienceVisible = 1;
constexpr int32_t kStageVisible = 2;
constexpr int32_t kScreenOutput = 1;
constexpr int32_t kCardOutput = 2;
constexpr int32_t kNdiOutput = 3;
constexpr int32_t kVideoOutputs = 0;
constexpr size_t kBackgroundViews = 16;

template <size_t N>
void CopyName(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The mode of a card output that matches the display; the first mode when none does.
int32_t CardModeIndex(zeBaseOutput* output, const OutputRecord& display) {
  const std::vector<zeIOMode> modes = DescribeOutput(output).modes;
  for (size_t i = 0; i < modes.size(); ++i) {
    const zeIOMode& mode = modes[i];
    const bool interlaced = mode.fieldDominance == kFieldLowerFirst || mode.fieldDominance == kFieldUpperFirst;
    if (mode.width == display.width && mode.height == display.height &&
        std::fabs(mode.frameRate - display.refreshRate) <= 0.01 && interlaced == display.interlaced)
      return static_cast<int32_t>(i);
  }
  return 0;
}

const ScreenLayout* LayoutOfDisplay(const ScreenLayouts& layouts, const std::string& display) {
  for (const ScreenLayout& layout : layouts.layouts)
    if (layout.renderId == display) return &layout;
  return nullptr;
}

bool SameOutputs(const ScreenLayouts& installed, const ScreenLayouts& next) {
  if (next.displays.empty() || installed.displays.size() != next.displays.size()) return false;
  for (size_t d = 0; d < next.displays.size(); ++d) {
    const OutputRecord& a = installed.outputs[d];
    const OutputRecord& b = next.outputs[d];
    const DisplayRecord& da = installed.displays[d];
    const DisplayRecord& db = next.displays[d];
    const int32_t keyA = d < installed.layouts.size() ? installed.layouts[d].alphaKeyMode : 0;
    const int32_t keyB = d < next.layouts.size() ? next.layouts[d].alphaKeyMode : 0;
    if (a.available != b.available || a.name != b.name || da.renderId != db.renderId ||
        da.modeIndex != db.modeIndex || da.width != db.width || da.height != db.height || keyA != keyB ||
        a.interlaced != b.interlaced || a.refreshRate != b.refreshRate)
      return false;
  }
  return true;
}

bool SameClockSources(const std::vector<zeRenderClockProps>& a, const std::vector<zeRenderClockProps>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const zeRenderClockProps& x, const zeRenderClockProps& y) {
    return x.uuid == y.uuid && x.name == y.name && x.active == y.active && x.available == y.available &&
           x.kind == y.kind;
  });
}

// A screen keeps what the live look enabled on it when it is found again by UUID, else by name.
void CarryLookState(const ScreenConfiguration& installed, std::vector<InstalledScreen>& next) {
  for (const InstalledScreen& old : installed.screens) {
    auto found = std::find_if(next.begin(), next.end(), [&](const InstalledScreen& s) { return s.uuid == old.uuid; });
    if (found == next.end())
      found = std::find_if(next.begin(), next.end(), [&](const InstalledScreen& s) { return s.name == old.name; });
    if (found == next.end()) continue;
    found->lookPresentationForeground = old.lookPresentationForeground;
    found->lookAnnouncements = old.lookAnnouncements;
  }
}

_screenProps EngineScreen(const ScreenLayout& layout) {
  _screenProps screen;
  screen.rect = {layout.outputRect[0], layout.outputRect[1], layout.outputRect[2], layout.outputRect[3]};
  screen.workspaceRect = {layout.canvasRect[0], layout.canvasRect[1], layout.canvasRect[2], layout.canvasRect[3]};
  screen.displaySize[0] = layout.size[0];
  screen.displaySize[1] = layout.size[1];
  screen.outlineColor = layout.color;
  screen.currentColor = layout.color;
  screen.backgroundColor = layout.background;
  CopyName(screen.name, layout.renderId);
  CopyName(screen.identifier, layout.screenId);
  screen.isEdgeBlend = layout.hasEdgeBlend;
  screen.blackLevel = layout.edgeBlend.blackLevel;
  return screen;
}

}  // namespace

void RenderEngineController::SetStartWait(std::function<bool(const std::function<bool()>&)> wait) {
  startWait_ = std::move(wait);
}

void RenderEngineController::ApplyWorkspace(const bh::data::TavimoWorkspace& workspace) {
  IBHRender* engine = engine_;
  if (!engine) return;
  std::lock_guard render(renderMutex_);
  auto next = std::make_shared<ScreenConfiguration>(BuildScreenConfiguration(workspace));
  if (RefusedByDevice(*next, *engine)) return;
  engine->RemoveBackgroundEffectViews();
  std::vector<TavUUID> uuids;
  for (const InstalledScreen& screen : next->screens) uuids.push_back(screen.uuid);
  layers_.Build(uuids);
  next->layerTargets = AssignLayerTargets(*next, layers_);

  const std::optional<DeviceCallback> outputCallback = FirstDeviceCallback(kVideoOutputs);
  std::unique_lock configuration(configurationMutex_);
  std::vector<RenderOutput> outputs;
  for (size_t d = 0; d < next->layouts.displays.size(); ++d) {
    OutputRecord& entry = next->layouts.outputs[d];
    const DisplayRecord& display = next->layouts.displays[d];
    RenderOutput& output = outputs.emplace_back();
    output.device = engine->GetOutput(display.renderId);
    output.modeIndex = output.device && entry.type == kCardOutput ? CardModeIndex(output.device, entry) : 0;
    output.mode.width = display.width;
    output.mode.height = display.height;
    output.mode.frameRate = static_cast<float>(entry.refreshRate);
    output.mode.fieldDominance = entry.interlaced ? kFieldUpperFirst : kFieldProgressive;
    if (const ScreenLayout* layout = LayoutOfDisplay(next->layouts, display.renderId))
      output.alphaKeyMode = layout->alphaKeyMode;
    output.deviceProps = display.deviceProps;
    if (output.device && (entry.type == kScreenOutput || entry.type == kCardOutput)) {
      entry.available = DescribeOutput(output.device).available;
    } else if (entry.type == kNdiOutput) {
      // Available either way, so that the same workspace applied again does not restart the renderer.
      entry.available = true;
      if (output.device && DescribeOutput(output.device).name == entry.name) continue;
      // A failed creation leaves the display without an output: the renderer skips it.
      output.device = engine->CreateNDI(entry.name.c_str(), output.mode, entry.renderId.c_str());
      if (!output.device) {
        tav::LogWarning("No NDI output could be made for \"%s\"", entry.name.c_str());
        continue;
      }
      entry.name = DescribeOutput(output.device).name;
      NotifyOutputDevice(outputCallback, entry, output.device);
    } else if (!output.device && (entry.type == 0 || entry.type == kCustomOutputType)) {
      const auto& known = configuration_->layouts.outputs;
      const bool configured = std::any_of(known.begin(), known.end(), [&](const OutputRecord& old) {
        return old.type == kCustomOutputType && old.renderId == entry.renderId;
      });
      if (!configured) NotifyOutputDevice(outputCallback, entry, nullptr);
    }
  }

  const std::vector<zeRenderClockProps> clockSources = engine->GetRenderClockSources();
  const ScreenLayouts& installed = configuration_->layouts;
  const bool changed = !SameOutputs(installed, next->layouts);
  if (changed) StopRenderer(false);
  // Displays that went away: screens and cards are switched off and kept for later; the outputs
  // made for the workspace are told to the host and removed.
  for (size_t d = 0; d < installed.displays.size(); ++d) {
    const std::string& name = installed.displays[d].renderId;
    const OutputRecord& old = installed.outputs[d];
    bool kept = false;
    for (size_t n = 0; n < next->layouts.displays.size(); ++n)
      kept = kept || (next->layouts.displays[n].renderId == name &&
                      (old.type != kNdiOutput || next->layouts.outputs[n].name == old.name));
    if (kept) continue;
    if (old.type == kScreenOutput || old.type == kCardOutput) {
      if (zeBaseOutput* device = engine->GetOutput(name)) engine->EnableTheOutput(device, 0);
    } else if (old.type == kNdiOutput || old.type == 4 || old.type == kCustomOutputType) {
      zeBaseOutput* device = old.type == kNdiOutput ? engine->GetNDIOutput(old.name.c_str()) : engine->GetOutput(name);
      NotifyOutputDevice(outputCallback, old, device);
      if (device) engine->RemoveOutput(device);
    }
  }
  CarryLookState(*configuration_, next->screens);
  configuration_ = next;

  std::vector<_displayProps> displays(next->layouts.displays.size());
  for (size_t d = 0; d < displays.size(); ++d) {
    CopyName(displays[d].name, next->layouts.displays[d].renderId);
    displays[d].width = next->layouts.displays[d].width;
    displays[d].height = next->layouts.displays[d].height;
    displays[d].deviceProps = next->layouts.displays[d].deviceProps;
  }
  engine->SetDisplays(static_cast<int>(displays.size()), displays.data());
  std::vector<_screenProps> screens;
  for (const ScreenLayout& layout : next->layouts.layouts) screens.push_back(EngineScreen(layout));
  engine->SetScreens(static_cast<int>(screens.size()), screens.data());

  for (const InstalledScreen& screen : next->screens) ApplyScreenBackgroundColor(*next, screen);
  if (!(sidebarScreen_ == tav::uuid::Null())) ApplySidebarPreview(*next);
  size_t views = 0;
  for (const InstalledScreen& screen : next->screens) {
    if (views++ == kBackgroundViews) break;
    if (screen.kind == 1) continue;
    zeTarget target = screen.target;
    target.rect[0] = -(screen.target.rect[0] + screen.target.rect[2]);
    engine->CreateBackgroundEffectView(&target);
  }
  RefreshRenderViews(*next);
  if (changed) StartRenderer(outputs);
  if (!SameClockSources(clockSources, engine->GetRenderClockSources())) engine->RenderClockSourceChange();

  ApplyLayerTargets(next->layerTargets, 0.0);
  ApplyOutputVisibility(*next);
  // The overlays read the installed snapshot through the queries, which take the lock.
  configuration.unlock();
  MoveRecordings(*next);
  RebuildScreenIdentification();
  if (lookIdentification_) IdentifyLook();
  // A workspace without a setup (a host that routes no audio) leaves the outputs' routing as it is.
  if (workspace.has_digital_audio_setup()) ApplyDigitalAudio(workspace.digital_audio_setup());
  UpdateBeamwayInputs(workspace);
}

void RenderEngineController::MoveRecordings(const ScreenConfiguration& configuration) {
  // A recording shows its screen's place and size in the workspace on air, as one started now would; one
  // whose screen the workspace dropped stays where it was. The engine is called outside the recording
  // lock, which its stream statuses take.
  std::vector<std::pair<int32_t, zeTarget>> moves;
  {
    std::lock_guard lock(recordingMutex_);
    for (ActiveStream& stream : activeStreams_) {
      for (const InstalledScreen& screen : configuration.screens) {
        if (!(screen.uuid == stream.screen.uuid)) continue;
        stream.screen = screen;
        moves.emplace_back(stream.handle, screen.target);
        break;
      }
    }
  }
  for (const auto& [handle, target] : moves) engine_.load()->MoveTargetStream(handle, target);
}

bool RenderEngineController::RefusesWorkspace(const bh::data::TavimoWorkspace& workspace) {
  IBHRender* engine = engine_;
  return engine && RefusedByDevice(BuildScreenConfiguration(workspace), *engine);
}

bool RenderEngineController::DeviceRefusesWorkspace(const bh::data::TavimoWorkspace& workspace) {
  IBHRender* engine = engine_;
  return engine && !DeviceSizeRefusal(BuildScreenConfiguration(workspace), engine->GetMaxTextureSize()).empty();
}

bool RenderEngineController::RefusedByDevice(const ScreenConfiguration& configuration, IBHRender& engine) {
  // A size past the device (a host's uninitialised one, a stored workspace's) would have the engine
  // make textures of gigabytes: the workspace is refused whole, and the one installed stays.
  const std::string refusal = DeviceSizeRefusal(configuration, engine.GetMaxTextureSize());
  if (refusal.empty()) return false;
  const std::string text = "The workspace is refused: " + refusal;
  tav::LogError("%s", text.c_str());
  tav::ReportHandledException(text);
  return true;
}

void RenderEngineController::UpdateBeamwayInputs(const bh::data::TavimoWorkspace& workspace) {
  IBHRender* engine = engine_;
  if (!engine) return;
  const BeamwayReceivers receivers = CollectBeamwayReceivers(workspace);
  engine->SetBeamwayInputs(receivers.inputs);
  if (const std::optional<bh::analytics::Event> event = BeamwayConfigurationEvent(receivers); event && analytics_)
    analytics_(*event);
}

std::optional<RenderEngineController::DeviceCallback> RenderEngineController::FirstDeviceCallback(int32_t kind) {
  std::lock_guard device(deviceMutex_);
  for (const DeviceCallback& callback : deviceCallbacks_)
    if (callback.kind == kind) return callback;
  return std::nullopt;
}

TavResult RenderEngineController::AddDeviceChangedCallback(int32_t kind, TavDeviceChangedFunction function,
                                                           void* user) {
  std::lock_guard device(deviceMutex_);
  for (const DeviceCallback& callback : deviceCallbacks_)
    if (callback.kind == kind && callback.function == function && callback.user == user) return 1;
  deviceCallbacks_.push_back({kind, function, user, &tav::CallingThreadsDoor()});
  DeliverPendingDevices();
  return 0;
}

TavResult RenderEngineController::RemoveDeviceChangedCallback(int32_t kind, TavDeviceChangedFunction function,
                                                              void* user) {
  std::lock_guard device(deviceMutex_);
  const auto found = std::find_if(deviceCallbacks_.begin(), deviceCallbacks_.end(), [&](const DeviceCallback& c) {
    return c.kind == kind && c.function == function && c.user == user;
  });
  if (found == deviceCallbacks_.end()) return -5;
  deviceCallbacks_.erase(found);
  return 0;
}

bool RenderEngineController::FillOutputRecord(TavDeviceInfo& record, const OutputRecord& entry, zeBaseOutput* output) {
  std::memset(&record, 0, sizeof(TavDeviceInfo));
  if (entry.type == kCustomOutputType) {
    record.kind = kVideoOutputRecord;
    CopyText(record.uniqueId, entry.renderId.data(), entry.renderId.size());
    CopyText(record.name, entry.name.data(), entry.name.size());
    CopyText(record.video.displayName, entry.name.data(), entry.name.size());
    record.deviceType = kCustomOutputType;
    record.count = 1;
    record.video.modes[0].width = entry.width;
    record.video.modes[0].height = entry.height;
    record.current = 0;
    return true;
  }
  if (!output) return false;
  DeviceInfoFromVideoOutput(record, output);
  return true;
}

void RenderEngineController::NotifyOutputDevice(const std::optional<DeviceCallback>& callback,
                                                const OutputRecord& entry, zeBaseOutput* output) {
  if (!callback || !callback->function) return;
  auto record = std::make_unique<TavDeviceInfo>();
  const tav::HostCall call(tav::KeptDoor(callback->door));
  if (call && FillOutputRecord(*record, entry, output)) callback->function(record.get(), 0, callback->user);
}

void RenderEngineController::ApplyLayerTargets(const std::map<int32_t, std::vector<zeTarget>>& targets,
                                               double duration) {
  IBHRender* engine = engine_;
  engine->SetNumLayers(static_cast<int>(layers_.Size()));
  engine->SetLayerTargets(std::unordered_map<int, std::vector<zeTarget>>(targets.begin(), targets.end()), duration);
}

void RenderEngineController::ApplyScreenBackgroundColor(const ScreenConfiguration& configuration,
                                                        const InstalledScreen& screen) {
  std::lock_guard device(deviceMutex_);
  const std::string id = tav::uuid::ToString(screen.uuid);
  for (const ScreenLayout& layout : configuration.layouts.layouts) {
    if (layout.screenId != id) continue;
    engine_.load()->SetScreenBackgroundColor(id.c_str(), layout.background, GetCurrentRenderTime(), 0);
    return;
  }
}

void RenderEngineController::StopRenderer(bool shutdown) {
  IBHRender* engine = engine_;
  if (!engine) return;
  if (shutdown) {
    engine->Shutdown();
  } else {
    engine->Stop();
  }
  engine->StopOutputs(shutdown);
  // Bounded like the start: the engine answers a stop before its state says so, and under load
  // the frame that carries the stop out comes late; a restart meanwhile would be stopped by it.
  if (!startWait_([engine] { return !engine->IsRunning(); }))
    tav::ReportHandledException("RenderEngineController::StopRenderer failed to stop the render engine");
}

void RenderEngineController::StartRenderer(const std::vector<RenderOutput>& outputs) {
  IBHRender* engine = engine_;
  int count = 0;
  for (const RenderOutput& output : outputs) count += output.device ? 1 : 0;
  engine->SetOutputs(count, [engine, outputs] { SetRenderOutputs(*engine, outputs); });
  LoadRenderEngineConfig();
  engine->Restart();
  engine->StartOutputs();
  // Bounded: an engine that never runs must not hold the trigger loop and the update's locks.
  if (!startWait_([engine] { return engine->IsRunning(); }))
    tav::ReportHandledException("RenderEngineController::StartRenderer: the render engine did not start");
}

void RenderEngineController::SetRenderOutputs(IBHRender& engine, const std::vector<RenderOutput>& outputs) {
  int number = 0;
  for (size_t position = 0; position < outputs.size(); ++position) {
    const RenderOutput& output = outputs[position];
    if (!output.device) continue;
    engine.AddOutput(output.device);
    engine.SetOutput(number++, static_cast<int>(position), output.device, output.modeIndex, &output.mode, 0, 0,
                     output.mode.width, output.mode.height, static_cast<ScreenAlphaKeyMode>(output.alphaKeyMode),
                     std::weak_ptr<const IDisplayDeviceProps>(output.deviceProps));
  }
}

bool RenderEngineController::WaitForRunning(const std::function<bool()>& running) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!running()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

void RenderEngineController::RefreshRenderViews(const ScreenConfiguration& configuration) {
  IBHRender* engine = engine_;
  std::lock_guard lock(windowsMutex_);
  for (auto& [uuid, view] : outputWindows_) {
    const InstalledScreen* found = nullptr;
    for (const InstalledScreen& screen : configuration.screens)
      if (screen.uuid == uuid) found = &screen;
    if (!found) {
      engine->DestroyRenderView(view);
      continue;
    }
    zeTarget target = found->target;
    CopyName(target.name, tav::uuid::ToString(found->uuid));
    engine->UpdateWindowedOutput(found->name, target);
  }
}

void RenderEngineController::ApplyOutputVisibility(const ScreenConfiguration& configuration) {
  IBHRender* engine = engine_;
  const int32_t visible = outputVisibility_.load();
  const ScreenLayouts& layouts = configuration.layouts;
  for (size_t d = 0; d < layouts.displays.size(); ++d) {
    zeBaseOutput* device = engine->GetOutput(layouts.displays[d].renderId);
    if (!device) continue;
    const bool audience = (layouts.audienceOutputs >> d & 1u) != 0 && (visible & kAudienceVisible) != 0;
    const bool stage = (layouts.stageOutputs >> d & 1u) != 0 && (visible & kStageVisible) != 0;
    engine->EnableTheOutput(device, audience || stage ? 1 : 0);
  }
}

TavResult RenderEngineController::ShowOutputs(int32_t mask) { return ChangeOutputVisibility(mask, true); }
TavResult RenderEngineController::HideOutputs(int32_t mask) { return ChangeOutputVisibility(mask, false); }

TavResult RenderEngineController::ChangeOutputVisibility(int32_t mask, bool show) {
  if (!engine_) return tav::kNoEngine;
  const int32_t before = outputVisibility_.load();
  const int32_t after = show ? before | (mask & 3) : before & ~mask;
  if (after == before) return 0;
  outputVisibility_ = after;
  std::lock_guard configuration(configurationMutex_);
  ApplyOutputVisibility(*configuration_);
  return 0;
}

TavResult RenderEngineController::SetSidebarPreviewScreenID(const TavUUID& screen) {
  std::lock_guard configuration(configurationMutex_);
  sidebarScreen_ = screen;
  if (!engine_) return tav::kNoEngine;
  return ApplySidebarPreview(*configuration_);
}

TavResult RenderEngineController::ApplySidebarPreview(const ScreenConfiguration& configuration) {
  const InstalledScreen* found = nullptr;
  for (const InstalledScreen& screen : configuration.screens)
    if (!found && screen.uuid == sidebarScreen_) found = &screen;
  for (const InstalledScreen& screen : configuration.screens)
    if (!found && screen.kind == 0) found = &screen;
  if (!found) return tav::kNoEngine;
  zeTarget target = found->target;
  CopyName(target.name, tav::uuid::ToString(found->uuid));
  engine_.load()->SetSidebarPreviewTarget(target);
  return 0;
}

void RenderEngineController::SetOutputDelay(const std::string& output, int32_t delay) {
  if (IBHRender* engine = engine_) engine->SetOutputDelay(output.c_str(), delay);
}

// --- screen queries

int32_t RenderEngineController::GetScreenCount() { return Configuration()->screenCount; }
int32_t RenderEngineController::GetStageScreenCount() { return Configuration()->stageScreenCount; }

bool RenderEngineController::GetScreenInfo(int32_t index, TavScreenInfo* info) {
  if (!info) return false;
  const auto configuration = Configuration();
  if (index < 0 || index >= static_cast<int32_t>(configuration->screens.size())) return false;
  *info = ScreenInfoOf(configuration->screens[index]);
  return true;
}

bool RenderEngineController::FindScreenInfo(const TavUUID& uuid, const std::string& name, TavScreenInfo* info) {
  if (!info) return false;
  const auto configuration = Configuration();
  for (const InstalledScreen& screen : configuration->screens) {
    if (!(screen.uuid == uuid)) continue;
    *info = ScreenInfoOf(screen);
    return true;
  }
  for (const InstalledScreen& screen : configuration->screens) {
    if (screen.name != name) continue;
    *info = ScreenInfoOf(screen);
    return true;
  }
  // Skipped workspace screens still count: their entries are empty, and an empty name finds one.
  if (name.empty() && configuration->screenCount > static_cast<int32_t>(configuration->screens.size())) {
    *info = ScreenInfoOf(InstalledScreen{});
    return true;
  }
  return false;
}

bool RenderEngineController::ScreenInfoFromScreen(const bh::data::TavimoScreen& message, TavScreenInfo* info) {
  if (!info) return false;
  TavUUID uuid{};
  if (!tav::uuid::FromMessage(message.uuid(), &uuid)) return false;
  const auto type = message.screen_type();
  if (type != bh::data::TavimoScreen::SCREEN_TYPE_AUDIENCE && type != bh::data::TavimoScreen::SCREEN_TYPE_STAGE)
    return false;
  Arrangement arrangement = Arrangement::Single;
  const auto* physical = PhysicalScreens(message, &arrangement);
  if (!physical) return false;
  double width = 0, height = 0;
  if (!physical->empty()) {
    const auto& first = physical->Get(0).bounds().size();
    width = first.width();
    height = first.height();
    if (arrangement == Arrangement::Combined) {
      width *= message.arrangement_combined().columns();
      height *= message.arrangement_combined().rows();
    } else if (arrangement == Arrangement::EdgeBlend) {
      const auto& last = physical->Get(physical->size() - 1).bounds();
      width = last.origin().x() + last.size().width();
    }
  }
  info->uuid = uuid;
  info->name = message.name();
  // A workspace's sizes are any doubles: infinite, not a number or past an int's range too.
  info->width = std::max(zeSaturatedInt32(std::round(width)), 0);
  info->height = std::max(zeSaturatedInt32(std::round(height)), 0);
  info->type = type;
  return true;
}

bool RenderEngineController::EnumerateScreenOutputs(const TavScreenInfo& info, const OutputFunction& function) {
  const auto configuration = Configuration();
  const InstalledScreen* found = nullptr;
  for (const InstalledScreen& screen : configuration->screens)
    if (!found && screen.uuid == info.uuid) found = &screen;
  if (!found) return false;
  const ScreenLayouts& layouts = configuration->layouts;
  for (size_t o = 0; o < layouts.outputs.size(); ++o) {
    const OutputRecord& output = layouts.outputs[o];
    bool shows = false;
    for (const std::string& name : found->outputDeviceNames) shows = shows || name == output.name;
    if (!shows) continue;
    const ScreenLayout* layout = LayoutOfDisplay(layouts, output.renderId);
    if (!layout) continue;
    const TavRect rect{layout->outputRect[0] - found->target.rect[0], layout->outputRect[1] - found->target.rect[1],
                       layout->outputRect[2], layout->outputRect[3]};
    function(output.name, rect, output.refreshRate);
  }
  return true;
}

}  // namespace rendering
