#include "tavcore/host/CreationFunctions.h"

#include <cstdarg>
#include <cstdio>

#include "bh2d.pb.h"
#include "clearGroups.pb.h"
#include "tavCore.pb.h"
#include "tavcore/host/HostCallbacks.h"
#include "tavcore/runtime/CoreUrlResolver.h"
#include "tavcore/runtime/Log.h"

namespace tav::host {

void XmlErrorForwarder(void*, const char* format, ...) {
  thread_local char buffer[65536];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  LogWarning("%s", buffer);
}

void ProtobufLogForwarder(google::protobuf::LogLevel, const char*, int, const std::string& message) {
  LogWarning("protobuf: %s", message.c_str());
}

bool ResolveUrlForLibrary(const bh::data::URL& url, std::string* path) { return url::ResolveUrl(url, path); }

bool MediaPreviewCallback(const bh::data::MediaPreview& preview, bh2d::IMediaPreview* target) {
  bh::data::SendDataResponse request;
  bh::data::GetMediaThumbnail* thumbnail = request.mutable_get_media_thumbnail();
  if (preview.has_media()) {
    *thumbnail->mutable_media() = preview.media();
  } else {
    *thumbnail->mutable_action() = preview.action();
  }
  thumbnail->set_width_hint(target->GetWidthHint());
  thumbnail->set_height_hint(target->GetHeightHint());
  std::shared_ptr<bh2d::IMediaPreview> owned(target);
  SendRequestToHostWithCallback(request, [owned](const bh::data::SendData& answer) {
    const bh::data::MediaThumbnail& picture = answer.has_media_thumbnail()
                                                  ? answer.media_thumbnail()
                                                  : bh::data::MediaThumbnail::default_instance();
    owned->SetImage(picture.width(), picture.height(),
                    reinterpret_cast<const uint8_t*>(picture.data().data()), picture.data().size(),
                    picture.stride());
  });
  return true;
}

ClockSyncMachineListFunction MakeClockSyncMachineListFunction(rendering::RenderEngineController* engine) {
  return [engine](const std::vector<ClockSync::SyncMachine>& machines) {
    engine->SetClockSyncMachineList(machines);
  };
}

std::function<void(uint64_t)> MakeClockSyncTickFunction(
    rendering::RenderEngineController* engine, std::weak_ptr<triggering::INetworkTriggerController> network) {
  return [engine, network](uint64_t value) {
    auto controller = network.lock();
    if (!controller) return;
    const int64_t offset = engine->GetClockSyncRemoteOffset();
    controller->UpdateClockSync(value, engine->GetCurrentRenderTime(), offset);
  };
}

ClockSyncEnableFunction MakeClockSyncEnableFunction(
    rendering::RenderEngineController* engine, std::weak_ptr<triggering::INetworkTriggerController> network) {
  return [engine, network](bool enabled, uint16_t port) {
    if (!enabled) {
      engine->StopNetworkClockSync();
      return;
    }
    engine->StartNetworkClockSync(port, MakeClockSyncTickFunction(engine, network));
  };
}

}  // namespace tav::host
