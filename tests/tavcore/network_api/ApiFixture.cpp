#include "ApiFixture.h"

#include "playlist.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavCoreFeatureFlags.pb.h"

namespace tav::test {

void ApiTest::SetUp() {
  auto& documents = DocumentStateStore::Instance();
  auto& runtime = RuntimeStateStore::Instance();
  documents.masks.Set({});
  documents.audience_looks.Set({});
  documents.live_audience_look.Set({});
  documents.video_inputs.Set({});
  documents.tav_screens.Set({});
  documents.stage_layout_mappings.Set({});
  documents.timers_document.Set({});
  documents.stage_document.Set({});
  documents.macros_document.Set({});
  documents.message_document.Set({});
  documents.prop_document.Set({});
  documents.audio_playlist.Set({});
  documents.library_playlist.Set({});
  documents.media_playlist.Set({});
  documents.live_video_playlist.Set({});
  documents.macro_icons.Set({});
  bh::data::ResolvedFeatureFlags flags;
  flags.set_core_networkapi_playlist(true);
  flags.set_core_networkapi_presentation(true);
  documents.feature_flags.Set(flags);
  runtime.presentation_media.Set(std::nullopt);
  runtime.stage_message.Set("");
  runtime.presentation.Set(std::nullopt);
  runtime.announcement.Set(std::nullopt);
  runtime.timer_runtime_states.Set({});
  runtime.active_props.Set({});
  runtime.active_audio_item_uuid.Set({});
  runtime.active_media_item_uuid.Set({});
  runtime.active_live_video_item_uuid.Set({});
  runtime.audio_playlist_focus_uuid.Set({});
  runtime.media_playlist_focus_uuid.Set({});
  runtime.library_playlist_focus_uuid.Set({});
  runtime.library_playlist_item_focus_uuid.Set({});
  InterfaceRegistry::Current().Set<IIPCHub>(std::shared_ptr<IIPCHub>(hub));
  InterfaceRegistry::Current().Set<triggering::ITriggerController>(
      std::shared_ptr<triggering::ITriggerController>(trigger));
  SetSendDataResponseSink([this](const bh::data::SendDataResponse& response) {
    std::lock_guard lock(hostMutex_);
    host_.push_back(DecodeAs("bh.data.SendDataResponse", response.SerializeAsString()));
  });
}

}  // namespace tav::test
