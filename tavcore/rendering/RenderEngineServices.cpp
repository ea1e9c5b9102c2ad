// Engine-wide services the host reaches through the exports: the statistics overlay, NDI discovery
// and the network clock.
#include "tavcore/rendering/RenderEngineController.h"
#include "zeapi/public/IBHRender.h"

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
