#pragma once
// The render engine controller: screens, layers and media on top of zeAPI's facade. The engine
// itself comes with its own work; until then the controller does not start and answers as a
// controller without an engine.
#include <atomic>
#include <functional>
#include <vector>

#include "tavcore/rendering/IRenderEngine.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/runtime/Controller.h"

namespace rendering {

class RenderEngineController final : public tav::Controller,
                                     public IRenderAccess,
                                     public IRenderFactory,
                                     public IRenderer,
                                     public IRenderTimecode,
                                     public IRenderTransport,
                                     public IRenderEngine {
 public:
  RenderEngineController();

  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override;
  TavResult OnShutdown() override;

  bool HasEngine() const override { return false; }
  double GetCurrentRenderTime() override { return 0.0; }

  // Network clock sync, driven by the hub's clock-sync functions.
  void SetClockSyncMachineList(const std::vector<ClockSync::SyncMachine>& machines);
  void StartNetworkClockSync(uint16_t port, std::function<void(uint64_t)> tick);
  void StopNetworkClockSync() override;
  int64_t GetClockSyncRemoteOffset() { return 0; }
};

}  // namespace rendering
