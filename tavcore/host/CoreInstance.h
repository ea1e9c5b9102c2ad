#pragma once
// The core object behind a host's instance handle: the analytics manager, the eight controllers,
// the start table and the core's copy of the creation record. tavCreateInstance builds and starts
// it; tavDestroyInstance stops the controllers, each on a thread of its own, and frees it. A core
// whose shut-down outlived its wait stays allocated behind its handle; once every late stop has
// returned 0 its controllers and analytics manager are released (their threads joined). The stops
// run beside the calling thread, which makes their calls into the host while it waits for them.
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tavcore/TavCoreExport.h"
#include "tavcore/TavCoreTypes.h"
#include "tavcore/analytics/AnalyticManager.h"
#include "tavcore/datalinks/DataLinkResolver.h"
#include "tavcore/network/NetworkApiMonitors.h"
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

using StartTable = std::array<std::shared_ptr<Controller>, kControllerCount>;

// The creation record's mode: a graphics back end of the engine and the 2D renderer, or the
// adoption of the engine object the host made (and then no fonts are loaded).
enum class EngineMode : int32_t { OpenGL = 0, NoTextureWrappers = 1, Direct3D = 2, AdoptEngine = 3 };

class TavCore {
 public:
  explicit TavCore(const TavCoreInstanceCreateInfo& record);
  ~TavCore();

  bool IsShuttingDown() const { return shuttingDown.load(); }
  // The controllers in reverse member order, then the analytics manager. The shell (record,
  // flags, services) stays, so that a kept handle still answers as shutting down.
  void ReleaseObjects();

  std::optional<AnalyticManager> analytics;
  // The instance's own (its host door's), set before any controller is made.
  InterfaceRegistry* registry = nullptr;
  std::atomic<bool> shuttingDown{false};
  std::shared_ptr<rendering::BH2DController> bh2d;
  std::shared_ptr<rendering::RenderEngineController> renderEngine;
  std::shared_ptr<TriggerController> trigger;
  std::shared_ptr<ResiController> resi;
  std::shared_ptr<TavIPCHub> hub;
  std::shared_ptr<TestPatternController> testPattern;
  std::shared_ptr<DataLinkResolver> dataLinks;
  std::shared_ptr<FileSystemWatcher> fileSystemWatcher;
  // Not a controller: the network API's answers, found by the hub's listener.
  std::shared_ptr<INetworkApiDispatcher> networkApi;
  // In start order; each controller's index is its place here.
  StartTable startTable;
  TavCoreInstanceCreateInfo info;
  std::unique_ptr<ExportServices> services;
};

// The start table: each of the core's controllers at its index (`ControllerRole` holds the order).
// Tests can stand in scripted controllers.
using StartTableBuilder = std::function<StartTable(TavCore& core)>;
StartTable BuildStartTable(TavCore& core);

// The 2D library's creation record for an instance of `mode` (an `EngineMode`).
bh2d::CreateInfo MakeLibraryOptions(int32_t mode);

// Test seams: a start table of one's own (empty function: the real one) and the wait for each
// controller's shut-down (10 seconds).
void SetStartTableBuilder(StartTableBuilder builder);
void SetShutdownTimeLimit(std::chrono::milliseconds limit);
// Waits at most `bound` until no core waits on a late stop any more; true when none does.
bool WaitUntilNoLateShutdown(std::chrono::milliseconds bound);
// Waits at most `bound` until every destruction asked for from inside a callback has ended (its core
// freed or kept); true when none runs any more.
bool WaitUntilNoPendingDestruction(std::chrono::milliseconds bound);
// Instances kept allocated so far (their shut-down failed or outlived its wait).
size_t KeptInstanceCount();

}  // namespace tav::host
