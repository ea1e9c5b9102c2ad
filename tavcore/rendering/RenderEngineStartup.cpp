// The controller's life cycle: obtaining and starting the engine, its log and exception callbacks,
// and taking it all down again in the reverse order.
#include <string>

#include "tavcore/rendering/MigrationFace.h"
#include "tavcore/runtime/Log.h"
#include "zeapi/facade/zeBHRender.h"

namespace rendering {
namespace {

constexpr int32_t kAdoptEngine = 3;
constexpr TavResult kEngineDidNotStart = -9;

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

TavResult RenderEngineController::OnStartup(const TavCoreInstanceCreateInfo* info, const char*) {
  if (!info) return kEngineDidNotStart;
  // A host that adopts without handing an engine over gets a controller without one. The engine
  // this library would make itself is not made yet: those instances run without one too.
  if (info->mode != kAdoptEngine || !info->engineObject) return 1;
  zeSetExceptionCallback(&EngineExceptionCallback);
  zeSetLogCallback(&EngineLogCallback, nullptr);
  auto* engine = static_cast<IBHRender*>(info->engineObject);
  engine_ = engine;
  if (engine->Startup() != kErrorNone) return kEngineDidNotStart;
  return 0;
}

TavResult RenderEngineController::OnShutdown() {
  IBHRender* engine = engine_;
  if (!engine) return 0;
  engine->StopNetworkClockSync();
  engine->Shutdown();
  engine->StopOutputs(true);
  if (engine->IsRunning())
    tav::ReportHandledException("RenderEngineController::StopRenderer failed to stop the render engine");
  engine->Terminate();
  // Nothing reaches the engine after this; one the controller made goes with it.
  engine_ = nullptr;
  ownedEngine_.reset();
  zeSetExceptionCallback(nullptr);
  zeSetLogCallback(nullptr, nullptr);
  return 0;
}

}  // namespace rendering
