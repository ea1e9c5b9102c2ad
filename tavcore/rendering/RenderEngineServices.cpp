// Engine-wide services the host reaches through the exports: the statistics overlay, NDI discovery,
// the render clock's sources and the network clock.
#include "tavClockSource.pb.h"
#include "tavcore/rendering/DeviceRecords.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/Log.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/public/zeClockTypes.h"

namespace rendering {

TavResult RenderEngineController::SetOnScreenStatsVisible(bool visible) {
  IBHRender* engine = engine_;
  if (!engine) return tav::kNoEngine;
  engine->ShowStats(visible ? 1 : 0);
  return 0;
}

void RenderEngineController::UpdateNDIFinderSettings(bool showLocalSources, const char* groups,
                                                     const char* extraAddresses) {
  if (IBHRender* engine = engine_) engine->UpdateNDIFinderSettings(showLocalSources, groups, extraAddresses);
}

TavResult RenderEngineController::EnumerateAvailableNDIModes(TavNDIModeFunction function, void* user) {
  IBHRender* engine = engine_;
  if (!engine) return tav::kNoEngine;
  const int count = engine->GetAvailableNDIOutputModes(0, nullptr);
  if (count <= 0) return 0;
  std::vector<zeIOMode> modes(static_cast<size_t>(count));
  const int written = engine->GetAvailableNDIOutputModes(count, modes.data());
  for (int i = 0; i < written && i < count; ++i) {
    TavDeviceModeInfo record{};
    ModeInfoFromMode(&record, &modes[static_cast<size_t>(i)]);
    const tav::HostCall call;
    if (call) function(&record, user);
  }
  return 0;
}

std::vector<bh::data::TavClockSource> RenderEngineController::ClockSources() {
  std::vector<bh::data::TavClockSource> sources;
  IBHRender* engine = engine_;
  if (!engine) return sources;
  for (const zeRenderClockProps& props : engine->GetRenderClockSources()) {
    bh::data::TavClockSource& source = sources.emplace_back();
    source.set_uuid(props.uuid);
    source.set_name(props.name);
    source.set_connected(props.available);
    source.set_active(props.active);
    source.set_type(props.kind == 0   ? bh::data::TavClockSource::TYPE_INPUT
                    : props.kind == 1 ? bh::data::TavClockSource::TYPE_OUTPUT
                                      : bh::data::TavClockSource::TYPE_UNKOWN);
  }
  return sources;
}

TavResult RenderEngineController::SetClockSource(const bh::data::TavClockSource& source) {
  IBHRender* engine = engine_;
  if (!engine) return tav::kNoEngine;
  zeRenderClockProps props;
  props.uuid = source.uuid();
  props.name = source.name();
  props.active = source.active();
  props.available = source.connected();
  switch (source.type()) {
    case bh::data::TavClockSource::TYPE_OUTPUT:
      props.kind = 1;
      break;
    case bh::data::TavClockSource::TYPE_INPUT:
      props.kind = 0;
      break;
    default:
      tav::ReportHandledException("Unknown value for clock source type");
      props.kind = 0;
      break;
  }
  engine->SetRenderClock(props);
  return 0;
}

void RenderEngineController::AddClockSourceChangedCallback(void* context, TavClockSourceChangedFunction function) {
  {
    std::lock_guard lock(clockObserverMutex_);
    clockObserver_ = {context, function, &tav::CallingThreadsDoor()};
  }
  // The engine keeps one observer: the controller, which passes each change on to the host's.
  if (IBHRender* engine = engine_) engine->AddRenderClockSourceChangeObserver(this, &OnClockSourcesChanged);
}

void RenderEngineController::RemoveClockSourceChangedCallback(void* context) {
  {
    std::lock_guard lock(clockObserverMutex_);
    if (context != nullptr && context != clockObserver_.context) return;
    clockObserver_ = {};
  }
  if (IBHRender* engine = engine_) engine->RemoveRenderClockSourceChangeObserver(this);
}

void RenderEngineController::OnClockSourcesChanged(const void* self) {
  auto* controller = static_cast<RenderEngineController*>(const_cast<void*>(self));
  ClockObserver observer;
  {
    std::lock_guard lock(controller->clockObserverMutex_);
    observer = controller->clockObserver_;
  }
  if (!observer.function) return;
  const tav::HostCall call(tav::KeptDoor(observer.door));
  if (call) observer.function(observer.context);
}

void RenderEngineController::SetClockSyncMachineList(const std::vector<ClockSync::SyncMachine>& machines) {
  if (IBHRender* engine = engine_) engine->SetClockSyncMachineList(machines);
}

void RenderEngineController::StartNetworkClockSync(uint16_t port, std::function<void(uint64_t)> tick) {
  if (IBHRender* engine = engine_) engine->StartNetworkClockSync(port, tick);
}

void RenderEngineController::StopNetworkClockSync() {
  if (IBHRender* engine = engine_) engine->StopNetworkClockSync();
}

int64_t RenderEngineController::GetClockSyncRemoteOffset() {
  IBHRender* engine = engine_;
  return engine ? engine->GetClockSyncRemoteOffset() : 0;
}

}  // namespace rendering
