#include "tavcore/host/InstanceServices.h"

#include <atomic>
#include <filesystem>

#include "tavcore/host/CoreInstance.h"
#include "tavcore/host/ExportGuard.h"
#include "tavcore/host/HostCallbacks.h"
#include "tavcore/migration/MigrateDocument.h"
#include "tavcore/network/StageNetworkHandler.h"
#include "tavcore/render2d/BH2DController.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/ConfigFile.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/LocalizedStrings.h"
#include "tavcore/runtime/RuntimeStateStore.h"

namespace tav::host {
namespace {

template <typename T>
const T& As(const google::protobuf::Message& message) {
  return static_cast<const T&>(message);
}

template <typename T>
std::vector<T> Copies(const google::protobuf::RepeatedPtrField<T>& items) {
  return std::vector<T>(items.begin(), items.end());
}

class Stores final : public StoreFace {
 public:
  void Set(StoreProperty property, const google::protobuf::Message& v) override {
    DocumentStateStore& d = DocumentStateStore::Instance();
    RuntimeStateStore& r = RuntimeStateStore::Instance();
    using P = StoreProperty;
    switch (property) {
      case P::StageDocument: d.stage_document.Set(As<bh::data::Stage_Document>(v)); break;
      case P::TimersDocument: d.timers_document.Set(As<bh::data::TimersDocument>(v)); break;
      case P::DigitalAudioSetup: d.digital_audio_setup.Set(As<bh::data::DigitalAudio_Setup>(v)); break;
      case P::MacrosDocument: d.macros_document.Set(As<bh::data::MacrosDocument>(v)); break;
      case P::MessageDocument: d.message_document.Set(As<bh::data::MessageDocument>(v)); break;
      case P::PropDocument: d.prop_document.Set(As<bh::data::PropDocument>(v)); break;
      case P::CCLIDocument: d.ccli_document.Set(As<bh::data::CCLIDocument>(v)); break;
      case P::AudienceLooks:
        d.audience_looks.Set(Copies(As<bh::data::AudienceLookCollection>(v).collection()));
        break;
      case P::LiveAudienceLook: d.live_audience_look.Set(As<bh::data::TavAudienceLook>(v)); break;
      case P::Masks: d.masks.Set(Copies(As<bh::data::MaskCollection>(v).collection())); break;
      case P::RecordSettings: d.record_settings.Set(As<bh::data::Recording_SettingsDocument>(v)); break;
      case P::CopyrightLayout: d.copyright_layout.Set(As<bh::data::CopyrightLayout>(v)); break;
      case P::GlobalBackgroundTransition: d.global_background_transition.Set(As<bh::data::Transition>(v)); break;
      case P::GlobalMessagesTransition: d.global_messages_transition.Set(As<bh::data::Transition>(v)); break;
      case P::GlobalForegroundTransition: d.global_foreground_transition.Set(As<bh::data::Transition>(v)); break;
      case P::GlobalPropsTransition: d.global_props_transition.Set(As<bh::data::Transition>(v)); break;
      case P::GlobalAudioTransition: d.global_audio_transition.Set(As<bh::data::Transition>(v)); break;
      case P::Preferences: d.preferences.Set(As<bh::data::Preferences>(v)); break;
      case P::LiveVideoPlaylist: d.live_video_playlist.Set(As<bh::data::Playlist>(v)); break;
      case P::MediaPlaylist: d.media_playlist.Set(As<bh::data::Playlist>(v)); break;
      case P::AudioPlaylist: d.audio_playlist.Set(As<bh::data::Playlist>(v)); break;
      case P::LibraryPlaylist: d.library_playlist.Set(As<bh::data::Playlist>(v)); break;
      case P::MacroIcons: d.macro_icons.Set(As<bh::data::MacroIcons>(v)); break;
      case P::AudioPlaylistFocusUuid: r.audio_playlist_focus_uuid.Set(As<bh::data::UUID>(v)); break;
      case P::MediaPlaylistFocusUuid: r.media_playlist_focus_uuid.Set(As<bh::data::UUID>(v)); break;
      case P::LibraryPlaylistFocusUuid: r.library_playlist_focus_uuid.Set(As<bh::data::UUID>(v)); break;
      case P::LibraryPlaylistItemFocusUuid: r.library_playlist_item_focus_uuid.Set(As<bh::data::UUID>(v)); break;
      case P::PcoData: r.pco_data.Set(As<bh::data::PCOData>(v)); break;
      case P::TestPatternState: r.test_pattern_state.Set(As<bh::data::TestPatternState>(v)); break;
    }
  }

  void SetVideoInputsAndWait(std::vector<bh::data::VideoInput> inputs) override {
    auto& property = DocumentStateStore::Instance().video_inputs;
    property.Set(std::move(inputs));
    property.changed.WaitForPendingRaise();
  }

  std::optional<bh::data::TestPatternState> CurrentTestPatternState() override {
    return RuntimeStateStore::Instance().test_pattern_state.Get();
  }

  google::protobuf::RepeatedPtrField<bh::data::TavimoScreen> StoredScreens() override {
    return DocumentStateStore::Instance().tav_screens.Read([](const std::vector<bh::data::TavimoScreen>& screens) {
      return google::protobuf::RepeatedPtrField<bh::data::TavimoScreen>(screens.begin(), screens.end());
    });
  }

  bool SetWorkspaceAndWaitForScreens(const bh::data::TavimoWorkspace& workspace) override {
    auto& screens = DocumentStateStore::Instance().tav_screens;
    const bool changed = screens.Set(Copies(workspace.tav_screens()));
    screens.changed.WaitForPendingRaise();
    return changed;
  }

  void SetWorkspace(const bh::data::TavimoWorkspace& workspace) override {
    DocumentStateStore::Instance().workspace.Set(workspace);
  }
};

class TriggerWithoutEngine final : public TriggerFace {
 public:
  explicit TriggerWithoutEngine(TavCore& core) : core_(core) {}
  uint64_t AcquireTriggerHandle() override { return core_.trigger->AcquireTriggerHandle(); }
  // Without a running trigger loop nothing would ever take a request off the queue.
  void EnqueueRequest(std::unique_ptr<triggering::TriggerRequest>) override {}
  bool MergeIntoQueued(const std::function<bool(triggering::TriggerRequest&)>&) override { return false; }
  TavTimedPlaybackStatus GetTimedPlaybackSessionStatus(uint64_t) override { return {}; }
  void SetForegroundMediaAudioBehavior(int32_t, int32_t) override {}
  TavResult TriggerCue(std::shared_ptr<bh::data::TriggerCue>) override { return kOk; }
  TavResult PauseProp(const bh::data::PropPauseRequest&, int32_t) override { return kOk; }
  void SetStartupComplete() override { core_.trigger->SetStartupComplete(); }

 private:
  TavCore& core_;
};

class HubWithoutHub final : public HubFace {
 public:
  void SetNetworkMessageData(const uint8_t*, int32_t) override {}
  void SetConfigurationData(const uint8_t*, int32_t) override {}
  void SetEndpointCallbacks(void*, void*, void*, void*) override {}
  void SendCommand(int32_t, uint64_t, const TavDataOut&) override {}
  TavResult RegisterLinkCallback(TavLinkFunction function) override {
    TavLinkFunction expected = nullptr;
    return link_.compare_exchange_strong(expected, function) ? kOk : kAlreadyRegistered;
  }
  bool HasLinkCallback() override { return link_.load() != nullptr; }

 private:
  std::atomic<TavLinkFunction> link_{nullptr};
};

class TestPatternWithoutRenderer final : public TestPatternFace {
 public:
  TavResult RenderPreview(const bh::data::TestPatternState&, void*, int32_t, int32_t) override { return kFailed; }
};

class Library final : public TestPatternLibraryFace {
 public:
  explicit Library(bh2d::IBH2D& library) : library_(library) {}
  std::vector<bh::data::TestPatternDefinition> TestPatternDefinitions() override {
    google::protobuf::RepeatedPtrField<bh::data::TestPatternDefinition> definitions;
    library_.GetTestPatternDefinitions(&definitions);
    return std::vector<bh::data::TestPatternDefinition>(definitions.begin(), definitions.end());
  }
  std::string RenderTestPatternThumbnail(const bh::data::TestPatternRenderSettings& settings, int32_t width,
                                         int32_t height) override {
    std::string bytes;
    library_.RenderTestPatternThumbnail(&bytes, settings, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    return bytes;
  }

 private:
  bh2d::IBH2D& library_;
};

class Stage final : public RemoteStageFace {
 public:
  explicit Stage(std::shared_ptr<IRemoteStage> stage) : stage_(std::move(stage)) {}
  void SetServiceName(std::string name) override { stage_->SetServiceName(name); }
  void SetServiceVersion(const ApplicationVersionNumbers& version) override { stage_->SetServiceVersion(version); }

 private:
  std::shared_ptr<IRemoteStage> stage_;
};

class EngineWithoutEngine final : public RenderEngineFace {
 public:
  TavResult ClearVideoInputPreview() override { return kNoEngine; }
  TavResult ClearInspector() override { return kNoEngine; }
  TavResult UpdateClearGroups(const bh::data::ClearGroupsDocument&) override { return kNoEngine; }
  TavResult InspectAction(const bh::data::Action&, const ClientContextRecord&) override { return kNoEngine; }
  TavResult ControlTransport(int32_t, const bh::data::ControlTransport&) override { return kNoEngine; }
  void SetOutputDelay(const std::string&, int32_t) override {}
  TavResult ValidateEncoder(const bh::data::Recording_Stream_Encoder&, int32_t) override { return kNoEngine; }
  TavResult EnumerateDevices(int32_t, TavDeviceFunction, void*) override { return kNoEngine; }
  TavResult AddDeviceChangedCallback(int32_t, TavDeviceChangedFunction, void*) override { return kNoEngine; }
  TavResult RemoveDeviceChangedCallback(int32_t, TavDeviceChangedFunction, void*) override { return kNoEngine; }
  std::vector<bh::data::TavClockSource> ClockSources() override { return {}; }
  TavResult SetClockSource(const bh::data::TavClockSource&) override { return kNoEngine; }
  void AddClockSourceChangedCallback(void*, TavClockSourceChangedFunction) override {}
  void RemoveClockSourceChangedCallback(void*) override {}
  TavResult ShowOutputs(int32_t) override { return kNoEngine; }
  TavResult HideOutputs(int32_t) override { return kNoEngine; }
  TavResult ShowIdentificationOverlay(const std::string&) override { return kNoEngine; }
  TavResult HideIdentificationOverlays() override { return kNoEngine; }
  void IdentifyScreens(int32_t) override {}
  void DisableScreenIdentification(int32_t) override {}
  void IdentifyLook() override {}
  void DisableLookIdentification() override {}
  void* CreateRenderView(int32_t, void*, void*) override { return nullptr; }
  TavResult DestroyRenderView(void*) override { return kNoEngine; }
  TavResult SetSidebarPreviewScreenID(const TavUUID&) override { return kNoEngine; }
  TavResult RenderPreview(int32_t, void*, int32_t, int32_t) override { return kNoEngine; }
  TavResult CreateOutputWindow(const TavUUID&) override { return kNoEngine; }
  std::optional<bool> GpuMeetsMinRequirement() override { return std::nullopt; }
  TavResult SetOnScreenStatsVisible(bool) override { return kNoEngine; }
  TavResult StartScreenCapture(const bh::data::RecordRequest&, int32_t*, const ClientContextRecord&, StartStopFunction) override { return kNoEngine; }
  TavResult StopScreenCapture(const TavUUID&, StartStopFunction) override { return kNoEngine; }
  TavResult StopLocalScreenCapture(const TavUUID&) override { return kNoEngine; }
  TavResult UpdateAudioInputs(const bh::data::AudioInputSettings&) override { return kNoEngine; }
  TavResult StartMonitoringAudioInput(int32_t) override { return kNoEngine; }
  TavResult StopMonitoringAudioInput(int32_t) override { return kNoEngine; }
  TavResult StartMonitoringVideoInputAudio(int32_t) override { return kNoEngine; }
  TavResult StopMonitoringVideoInputAudio(int32_t) override { return kNoEngine; }
  TavResult PreviewVideoInput(int32_t) override { return kNoEngine; }
  void UpdateNDIFinderSettings(bool, const char*, const char*) override {}
  TavResult GetMediaMetadata(const void*, int32_t, void*, TavMediaMetadataFunction, bool, bool) override { return kNoEngine; }
  TavResult GetPreviewSnapshot(int32_t, int32_t, int32_t, const float*, int32_t, void*, TavSnapshotFunction) override { return kNoEngine; }
  TavResult EnumerateAvailableNDIModes(TavNDIModeFunction, void*) override { return kNoEngine; }
  std::vector<bh::data::Transition> AvailableTransitions() override { return {}; }
  std::vector<bh::data::Effect> AvailableEffects() override { return {}; }
  std::optional<std::vector<uint32_t>> AvailableCodecs() override { return std::nullopt; }
  std::vector<uint8_t> GenerateTransitionImages(const bh::data::Transition&, const TavSourceImage&, const TavSourceImage&, int32_t, int32_t, int32_t) override { return {}; }
  void StopNetworkClockSync() override {}
};

class ResiWithoutEncoder final : public ResiFace {
 public:
  void SetProcessLocation(std::string) override {}
  void SetAccessToken(std::string) override {}
  void BeginPluginRemoval() override {}
  void BeginUpdate() override {}
  void EndUpdate() override {}
  TavResult RefreshDestinationGroups() override { return kOk; }
  TavResult AbortRemoteRequest() override { return kOk; }
  TavResult AbortFileUpload() override { return kOk; }
  void PrepareForShutdown() override {}
  void EnumerateEncoderProfiles(TavResiRecordFunction, void*) override {}
  void EnumerateDestinationGroups(TavResiRecordFunction, void*) override {}
  void StartStream(const std::string&, const std::string&, const std::string&, const std::string&) override {}
  void StopStream() override {}
};
class Services final : public ExportServices {
 public:
  explicit Services(TavCore& core) : core_(core), trigger_(core) {}

  bool ShuttingDown() const override { return core_.IsShuttingDown(); }
  const ApplicationVersionNumbers& ApplicationVersion() const override { return core_.info.applicationVersion; }
  TriggerFace& Trigger() override { return trigger_; }
  RenderEngineFace& RenderEngine() override { return engine_; }
  HubFace& Hub() override { return hub_; }
  ResiFace& Resi() override { return resi_; }
  TestPatternFace& TestPattern() override { return testPattern_; }
  StoreFace& Stores() override { return ProcessStores(); }

  std::shared_ptr<TestPatternLibraryFace> TestPatternLibrary() override {
    bh2d::IBH2D* library = core_.bh2d ? core_.bh2d->Library() : nullptr;
    if (library == nullptr) return nullptr;
    return std::make_shared<Library>(*library);
  }
  std::shared_ptr<RemoteStageFace> RemoteStage() override {
    auto stage = InterfaceRegistry::Global().Get<IRemoteStage>();
    if (!stage) return nullptr;
    return std::make_shared<Stage>(std::move(stage));
  }
  TavResult MigrateDocument(const char* input, const char* output, int32_t kind) override {
    // No engine effects yet: converting a transition or an effect answers "Render controller not
    // configured" until the render engine controller offers them.
    migration::MigrationContext context;
    return tav::MigrateDocument(input, output, kind, context, reinterpret_cast<MessageLog*>(&core_));
  }
  bool ResolveHostRequest(const bh::data::SendData& message) override { return tav::ResolveHostRequest(message); }
  void CompleteCaptureActionRequest(int32_t, const bh::data::CaptureActionResponse&) override {}
  triggering::ClientContext RequestClientContext(uint64_t) override { return 0; }
  void LoadLocalizedStrings(const std::string& language) override {
    // The folder "resources" beside the host's executable; the load's result does not matter here.
    const auto resources = std::filesystem::path(GetHostExecutablePath()).parent_path() / "resources";
    (void)LocalizedStringsImpl::Instance().Load(resources, language);
  }

 private:
  TavCore& core_;
  TriggerWithoutEngine trigger_;
  EngineWithoutEngine engine_;
  HubWithoutHub hub_;
  ResiWithoutEncoder resi_;
  TestPatternWithoutRenderer testPattern_;
};

}  // namespace

StoreFace& ProcessStores() {
  static Stores stores;
  return stores;
}

std::unique_ptr<ExportServices> MakeInstanceServices(TavCore& core) { return std::make_unique<Services>(core); }

}  // namespace tav::host
