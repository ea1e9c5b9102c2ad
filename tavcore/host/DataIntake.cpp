#include "tavcore/host/DataIntake.h"

#include <atomic>
#include <memory>

#include "tavcore/host/ExportGuard.h"
#include "tavcore/host/HostCallbacks.h"
#include "tavcore/host/TavExports.h"
#include "tavcore/rendering/ScreenRecords.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/triggering/ITriggerController.h"

namespace tav::host {
namespace {

std::atomic<bool> g_workspaceSeen{false};

using Outputs = google::protobuf::RepeatedPtrField<bh::data::Screen>;

// The outputs of a screen's arrangement; none for a screen without one.
const Outputs* OutputsOf(const bh::data::TavimoScreen& screen) { return rendering::PhysicalScreens(screen); }

Outputs* MutableOutputsOf(bh::data::TavimoScreen& screen) {
  switch (screen.Arrangement_case()) {
    case bh::data::TavimoScreen::kArrangementSingle:
      return screen.mutable_arrangement_single()->mutable_screens();
    case bh::data::TavimoScreen::kArrangementCombined:
      return screen.mutable_arrangement_combined()->mutable_screens();
    case bh::data::TavimoScreen::kArrangementEdgeBlend:
      return screen.mutable_arrangement_edge_blend()->mutable_screens();
    default:
      return nullptr;
  }
}

// A later output with the same render id overwrites an earlier one.
void FillDelays(const google::protobuf::RepeatedPtrField<bh::data::TavimoScreen>& screens,
                DelayTable& delays) {
  for (const bh::data::TavimoScreen& screen : screens) {
    const Outputs* outputs = OutputsOf(screen);
    if (outputs == nullptr) continue;
    for (const bh::data::Screen& output : *outputs)
      if (output.has_output_display())
        delays.insert_or_assign(output.output_display().render_id(), output.output_display().video_delay());
  }
}

void ReplaceDelays(bh::data::TavimoWorkspace& workspace, const DelayTable& delays) {
  for (bh::data::TavimoScreen& screen : *workspace.mutable_tav_screens()) {
    Outputs* outputs = MutableOutputsOf(screen);
    if (outputs == nullptr) continue;
    for (bh::data::Screen& output : *outputs) {
      if (!output.has_output_display()) continue;
      auto found = delays.find(output.output_display().render_id());
      if (found != delays.end()) output.mutable_output_display()->set_video_delay(found->second);
    }
  }
}

TavResult HandleTestPattern(ExportServices& services, bh::data::TestPatternRequest& request,
                            int32_t messageId) {
  const std::shared_ptr<TestPatternLibraryFace> library = services.TestPatternLibrary();
  if (library == nullptr) return kFailed;
  bh::data::SendDataResponse response;
  response.set_message_id(messageId);
  bh::data::TestPatternResponse& answer = *response.mutable_test_pattern();
  switch (request.Request_case()) {
    case bh::data::TestPatternRequest::kGetDefinitions: {
      for (bh::data::TestPatternDefinition& definition : library->TestPatternDefinitions())
        answer.mutable_get_definitions()->add_patterns()->Swap(&definition);
      break;
    }
    case bh::data::TestPatternRequest::kSetCurrentState:
      services.Stores().Set(&RuntimeStateStore::test_pattern_state, request.set_current_state());
      return kOk;
    case bh::data::TestPatternRequest::kGetCurrentState: {
      bh::data::TestPatternState& state = *answer.mutable_get_current_state();
      if (auto stored = services.Stores().CurrentTestPatternState()) {
        state.Swap(&*stored);
        break;
      }
      for (const bh::data::TestPatternDefinition& definition : library->TestPatternDefinitions()) {
        if (!definition.is_default()) continue;
        *state.mutable_pattern() = definition;
        break;
      }
      break;
    }
    case bh::data::TestPatternRequest::kGetThumbnail: {
      const bh::data::TestPatternRequest::GetThumbnail& wanted = request.get_thumbnail();
      bh::data::TestPatternRenderSettings settings;
      *settings.mutable_pattern() = wanted.pattern();
      std::string image = library->RenderTestPatternThumbnail(settings, wanted.width(), wanted.height());
      bh::data::TestPatternResponse::GetThumbnail& thumbnail = *answer.mutable_get_thumbnail();
      *thumbnail.mutable_pattern() = wanted.pattern().uuid();
      thumbnail.set_image(std::move(image));
      break;
    }
    default:
      return kInvalid;
  }
  InvokeSendDataResponseCallback(response);
  return kOk;
}

TavResult HandleWorkspace(ExportServices& services, const bh::data::TavimoWorkspace& workspace) {
  DelayTable delays;
  if (UpdateWorkspace(services, workspace, delays)) {
    // The host gives no client context here, so it is asked for one.
    triggering::Workspace request;
    request.handle = services.Trigger().AcquireTriggerHandle();
    request.clientContext = services.RequestClientContext(request.handle);
    request.workspace = workspace;
    services.Trigger().EnqueueRequest(
        std::make_unique<triggering::TriggerRequest>(triggering::TriggerRequest{std::move(request)}));
  }
  for (const auto& [renderId, delay] : delays) services.RenderEngine().SetOutputDelay(renderId, delay);
  return kOk;
}

TavResult HandleTriggerCue(ExportServices& services, bh::data::TriggerCue& message) {
  auto cue = std::make_shared<bh::data::TriggerCue>();
  cue->Swap(&message);
  if (cue->has_trigger_options()) {
    if (cue->trigger_options().request_client_context())
      ReportHandledException("request_client_context is for internal use only");
    cue->mutable_trigger_options()->set_request_client_context(false);
  }
  return services.Trigger().TriggerCue(std::move(cue));
}

// A playlist document whose type disagrees with its kind is ignored; a playlist it lacks leaves
// its property as it is.
void HandlePlaylist(StoreFace& stores, const bh::data::PlaylistDocument& document,
                    bh::data::PlaylistDocument::Type type,
                    tav_data::DataWrapper<bh::data::Playlist> DocumentStateStore::*rootProperty) {
  if (document.type() != type) return;
  if (type == bh::data::PlaylistDocument::TYPE_MEDIA && document.has_live_video_playlist())
    stores.Set(&DocumentStateStore::live_video_playlist, document.live_video_playlist());
  if (document.has_root_node()) stores.Set(rootProperty, document.root_node());
}

}  // namespace

bool UpdateWorkspace(ExportServices& services, const bh::data::TavimoWorkspace& workspace, DelayTable& delays) {
  // A workspace the device refuses is never installed: the store keeps the one on air, which every reader
  // of it (the network API's stage screens among them) and the next comparison see, and the workspace is
  // queued all the same, so that its operation fails and the host hears it each time it sends it.
  if (services.RenderEngine().DeviceRefusesWorkspace(workspace)) return true;
  StoreFace& stores = services.Stores();
  FillDelays(workspace.tav_screens(), delays);
  DelayTable stored;
  FillDelays(stores.StoredScreens(), stored);

  // With the stored delays put back, the copy differs from the store only in what is not a delay.
  bh::data::TavimoWorkspace withStoredDelays = workspace;
  ReplaceDelays(withStoredDelays, stored);
  const bool screensChanged = stores.SetWorkspaceAndWaitForScreens(withStoredDelays);
  stores.SetWorkspace(workspace);

  const bool first = !g_workspaceSeen.exchange(true);
  return first || screensChanged;
}

TavResult HandleSendData(ExportServices& services, bh::data::SendData& message) {
  if (services.ResolveHostRequest(message)) return kOk;

  StoreFace& stores = services.Stores();
  using M = bh::data::SendData;
  switch (message.MessageType_case()) {
    case M::kWorkspace:
      return HandleWorkspace(services, message.workspace());
    case M::kStageDocument:
      stores.Set(&DocumentStateStore::stage_document, message.stage_document());
      return kOk;
    case M::kTimersDocument:
      stores.Set(&DocumentStateStore::timers_document, message.timers_document());
      return kOk;
    case M::kValidateEncoderRequest:
      return services.RenderEngine().ValidateEncoder(message.validate_encoder_request().encoder(),
                                                     message.message_id());
    case M::kTriggerCue:
      return HandleTriggerCue(services, *message.mutable_trigger_cue());
    case M::kDigitalAudioSetup:
      stores.Set(&DocumentStateStore::digital_audio_setup, message.digital_audio_setup());
      return kOk;
    case M::kMacrosDocument:
      stores.Set(&DocumentStateStore::macros_document, message.macros_document());
      return kOk;
    case M::kMessageDocument: {
      stores.Set(&DocumentStateStore::message_document, message.message_document());
      // The network clients get the document whether or not the store saw a change.
      const std::string bytes = message.message_document().SerializeAsString();
      services.Hub().SetNetworkMessageData(reinterpret_cast<const uint8_t*>(bytes.data()),
                                           static_cast<int32_t>(bytes.size()));
      return kOk;
    }
    case M::kPropDocument:
      stores.Set(&DocumentStateStore::prop_document, message.prop_document());
      return kOk;
    case M::kCcliDocument:
      stores.Set(&DocumentStateStore::ccli_document, message.ccli_document());
      return kOk;
    case M::kAudienceLooks:
      stores.SetItems(&DocumentStateStore::audience_looks, message.audience_looks(),
                      message.audience_looks().collection());
      return kOk;
    case M::kLiveAudienceLook:
      stores.Set(&DocumentStateStore::live_audience_look, message.live_audience_look());
      return kOk;
    case M::kMasks:
      stores.SetItems(&DocumentStateStore::masks, message.masks(), message.masks().collection());
      return kOk;
    case M::kRecordingSettingsDocument:
      stores.Set(&DocumentStateStore::record_settings, message.recording_settings_document());
      return kOk;
    case M::kCaptureActionResponse:
      services.CompleteCaptureActionRequest(message.message_id(), message.capture_action_response());
      return kOk;
    case M::kCopyrightLayout:
      stores.Set(&DocumentStateStore::copyright_layout, message.copyright_layout());
      return kOk;
    case M::kGlobalBackgroundTransition:
      stores.Set(&DocumentStateStore::global_background_transition, message.global_background_transition());
      return kOk;
    case M::kGlobalMessagesTransition:
      stores.Set(&DocumentStateStore::global_messages_transition, message.global_messages_transition());
      return kOk;
    case M::kGlobalForegroundTransition:
      stores.Set(&DocumentStateStore::global_foreground_transition, message.global_foreground_transition());
      return kOk;
    case M::kGlobalPropsTransition:
      stores.Set(&DocumentStateStore::global_props_transition, message.global_props_transition());
      return kOk;
    case M::kGlobalAudioTransition:
      stores.Set(&DocumentStateStore::global_audio_transition, message.global_audio_transition());
      return kOk;
    case M::kPreferences:
      stores.Set(&DocumentStateStore::preferences, message.preferences());
      // The strings load only once per process; later languages are stored but not loaded.
      services.LoadLocalizedStrings(message.preferences().general().language());
      return kOk;
    case M::kTestPattern:
      return HandleTestPattern(services, *message.mutable_test_pattern(), message.message_id());
    case M::kStartupComplete:
      services.Trigger().SetStartupComplete();
      return kOk;
    case M::kVisualPlaylistDoc:
      HandlePlaylist(stores, message.visual_playlist_doc(), bh::data::PlaylistDocument::TYPE_MEDIA,
                     &DocumentStateStore::media_playlist);
      return kOk;
    case M::kAudioPlaylistDoc:
      HandlePlaylist(stores, message.audio_playlist_doc(), bh::data::PlaylistDocument::TYPE_AUDIO,
                     &DocumentStateStore::audio_playlist);
      return kOk;
    case M::kKillWatchdog:
      if (auto trigger = InterfaceRegistry::Current().Get<triggering::ITriggerController>())
        trigger->KillWatchdog();
      return kOk;
    case M::kMacroIcons:
      stores.Set(&DocumentStateStore::macro_icons, message.macro_icons());
      return kOk;
    case M::kLibraryPlaylistDoc:
      HandlePlaylist(stores, message.library_playlist_doc(), bh::data::PlaylistDocument::TYPE_PRESENTATION,
                     &DocumentStateStore::library_playlist);
      return kOk;
    case M::kAudioPlaylistFocusUuid:
      stores.Set(&RuntimeStateStore::audio_playlist_focus_uuid, message.audio_playlist_focus_uuid());
      return kOk;
    case M::kMediaPlaylistFocusUuid:
      stores.Set(&RuntimeStateStore::media_playlist_focus_uuid, message.media_playlist_focus_uuid());
      return kOk;
    case M::kLibraryPlaylistFocusUuid:
      stores.Set(&RuntimeStateStore::library_playlist_focus_uuid, message.library_playlist_focus_uuid());
      return kOk;
    case M::kLibraryPlaylistItemFocusUuid:
      stores.Set(&RuntimeStateStore::library_playlist_item_focus_uuid,
                 message.library_playlist_item_focus_uuid());
      return kOk;
    case M::kPropPause:
      return services.Trigger().PauseProp(message.prop_pause(), message.message_id());
    case M::kMediaThumbnail:
      ReportHandledException("Received a media thumbnail that was not a response to a known request");
      return kOk;
    case M::kPcoData:
      stores.Set(&RuntimeStateStore::pco_data, message.pco_data());
      return kOk;
    case M::kWebfillTokenAndCookies:
      ReportHandledException("Received a web token that was not a response to a known request");
      return kOk;
    case M::kDebugTriggerDataDump:
    case M::MESSAGETYPE_NOT_SET:
      return kInvalid;
  }
  return kInvalid;
}

void ResetFirstWorkspace() { g_workspaceSeen.store(false); }

}  // namespace tav::host

extern "C" TavResult tavSendData(TavCoreInstance* instance, const uint8_t* data, int32_t length) {
  using namespace tav::host;
  return Guarded(instance, [&](ExportServices& services) {
    bh::data::SendData message;
    if (!ParseRequiredBytes(message, data, length)) return kInvalid;
    return HandleSendData(services, message);
  });
}
