#pragma once
// The functions creation hands to other components, which call back into the core with them for the
// life of the instance: libxml2's error function, protobuf's log handler, the 2D renderer library's URL
// resolver and media preview function, and the hub's two clock-sync functions.
#include <google/protobuf/stubs/logging.h>

#include <memory>
#include <string>

#include "tavcore/network/TavIPCHub.h"
#include "tavcore/render2d/BH2D.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/INetworkTriggerController.h"

namespace tav::host {

// libxml2's generic error function: the message goes to the log as a warning.
void XmlErrorForwarder(void* context, const char* format, ...);

// protobuf's log handler: its lines (one per invalid UTF-8 string field of host input, for one) go
// to the log as warnings instead of standard error.
void ProtobufLogForwarder(google::protobuf::LogLevel level, const char* file, int line,
                          const std::string& message);

bool ResolveUrlForLibrary(const bh::data::URL& url, std::string* path);

// Asks the host for the picture of a media item or action; the answer goes to the target, which is
// destroyed after it. Always true.
bool MediaPreviewCallback(const bh::data::MediaPreview& preview, bh2d::IMediaPreview* target);

ClockSyncMachineListFunction MakeClockSyncMachineListFunction(rendering::RenderEngineController* engine);
// What the engine calls with each clock-sync value; nothing happens once the network controller is gone.
std::function<void(uint64_t)> MakeClockSyncTickFunction(
    rendering::RenderEngineController* engine, std::weak_ptr<triggering::INetworkTriggerController> network);
ClockSyncEnableFunction MakeClockSyncEnableFunction(
    rendering::RenderEngineController* engine, std::weak_ptr<triggering::INetworkTriggerController> network);

}  // namespace tav::host
