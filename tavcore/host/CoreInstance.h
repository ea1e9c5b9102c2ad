#pragma once
// The core object behind a host's instance handle: the analytics manager, the eight controllers,
// the start table and the core's copy of the creation record. tavCreateInstance builds and starts
// it; tavDestroyInstance stops the controllers, each on a thread of its own, and frees it.
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "tavcore/TavCoreExport.h"
#include "tavcore/analytics/AnalyticManager.h"
#include "tavcore/datalinks/DataLinkResolver.h"
#include "tavcore/TavCoreTypes.h"
#include "tavcore/network/ResiController.h"
#include "tavcore/network/TavIPCHub.h"
#include "tavcore/render2d/BH2DController.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/FileSystemWatcher.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/triggering/TestPatternController.h"
#include "tavcore/triggering/TriggerController.h"

extern "C" {
TAV_EXPORT TavResult tavCreateInstance(const TavCoreInstanceCreateInfo* info, const char* installPath,
                                       TavCoreInstance** out);
TAV_EXPORT void tavDestroyInstance(TavCoreInstance* instance);
}

namespace tav::host {

class ExportServices;

class TavCore {
 public:
  explicit TavCore(const TavCoreInstanceCreateInfo& record);
  ~TavCore();

  bool IsShuttingDown() const { return shuttingDown.load(); }

  AnalyticManager analytics;
  InterfaceRegistry* registry = &InterfaceRegistry::Global();
  std::atomic<bool> shuttingDown{false};
  std::shared_ptr<rendering::BH2DController> bh2d;
  std::shared_ptr<rendering::RenderEngineController> renderEngine;
  std::shared_ptr<TriggerController> trigger;
  std::shared_ptr<ResiController> resi;
  std::shared_ptr<TavIPCHub> hub;
  std::shared_ptr<TestPatternController> testPattern;
  std::shared_ptr<DataLinkResolver> dataLinks;
  std::shared_ptr<FileSystemWatcher> fileSystemWatcher;
  // In start order; each controller's index is its place here.
  std::array<std::shared_ptr<Controller>, 8> startTable;
  TavCoreInstanceCreateInfo info;
  std::unique_ptr<ExportServices> services;
};

// The start table in start order, built from the core's controllers. One function, so that the
// order lives in one place (and tests can stand in scripted controllers).
using StartTableBuilder = std::function<std::array<std::shared_ptr<Controller>, 8>(TavCore& core)>;
std::array<std::shared_ptr<Controller>, 8> BuildStartTable(TavCore& core);

// Test seams: a start table of one's own (empty function: the real one) and the wait for each
// controller's shut-down (10 seconds).
void SetStartTableBuilder(StartTableBuilder builder);
void SetShutdownTimeLimit(std::chrono::milliseconds limit);

}  // namespace tav::host
