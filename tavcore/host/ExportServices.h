#pragma once
// What the exported functions reach through an instance: the controllers they hand work to and the
// process-wide services (state stores, pending host requests, registry look-ups). The exports own
// the checks, the parsing and the result codes; everything behind these faces is the controllers'.
// The instance adapts its controllers to these faces; tests put recording doubles in their place.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clearGroups.pb.h"
#include "effects.pb.h"
#include "tavClockSource.pb.h"
#include "tavCore.pb.h"
#include "tavcore/host/TavExports.h"
#include "tavcore/triggering/TriggerRequest.h"
#include "testPattern.pb.h"

namespace tav::host {

// The 48-byte client context record of the client channel: two UUIDs and two words.
struct ClientContextRecord {
  TavUUID first{};
  TavUUID second{};
  uint64_t words[2]{};
};
static_assert(sizeof(ClientContextRecord) == 48);

// A capture's start or stop, as the render engine reports it.
struct StartStopData {
  int32_t kind = 0;  // 2: a Resi stream
  bool started = false;
  std::string folder;  // UTF-8
  std::string first, second, third;
};
using StartStopFunction = std::function<void(const StartStopData&)>;

inline constexpr int32_t kResiStream = 2;

// Major, minor, patch and build of the host application.
using ApplicationVersionNumbers = int32_t[4];

class TriggerFace {
 public:
  virtual ~TriggerFace() = default;
  virtual uint64_t AcquireTriggerHandle() = 0;  // 0 without an engine
  virtual void EnqueueRequest(std::unique_ptr<triggering::TriggerRequest> request) = 0;
  // Under the queue's lock, offers the queued requests oldest first until `merge` takes one.
  virtual bool MergeIntoQueued(const std::function<bool(triggering::TriggerRequest&)>& merge) = 0;
  virtual TavTimedPlaybackStatus GetTimedPlaybackSessionStatus(uint64_t session) = 0;
  virtual void SetForegroundMediaAudioBehavior(int32_t index, int32_t behaviour) = 0;
  virtual TavResult TriggerCue(std::shared_ptr<bh::data::TriggerCue> cue) = 0;
  virtual TavResult PauseProp(const bh::data::PropPauseRequest& request, int32_t messageId) = 0;
  virtual void SetStartupComplete() = 0;
};

class RenderEngineFace {
 public:
  virtual ~RenderEngineFace() = default;
  // Triggering and transport
  virtual TavResult ClearVideoInputPreview() = 0;
  virtual TavResult ClearInspector() = 0;
  virtual TavResult UpdateClearGroups(const bh::data::ClearGroupsDocument& document) = 0;
  virtual TavResult InspectAction(const bh::data::Action& action, const ClientContextRecord& channel) = 0;
  virtual TavResult ControlTransport(int32_t layer, const bh::data::ControlTransport& command) = 0;
  virtual void SetOutputDelay(const std::string& renderId, int32_t delay) = 0;
  virtual TavResult ValidateEncoder(const bh::data::Recording_Stream_Encoder& encoder, int32_t messageId) = 0;
  // Devices and clock sources
  virtual TavResult EnumerateDevices(int32_t kind, TavDeviceFunction function, void* user) = 0;
  virtual TavResult AddDeviceChangedCallback(int32_t kind, TavDeviceChangedFunction function, void* user) = 0;
  virtual TavResult RemoveDeviceChangedCallback(int32_t kind, TavDeviceChangedFunction function, void* user) = 0;
  virtual std::vector<bh::data::TavClockSource> ClockSources() = 0;
  virtual TavResult SetClockSource(const bh::data::TavClockSource& source) = 0;
  virtual void AddClockSourceChangedCallback(void* context, TavClockSourceChangedFunction function) = 0;
  virtual void RemoveClockSourceChangedCallback(void* context) = 0;
  // Outputs and identification
  virtual TavResult ShowOutputs(int32_t mask) = 0;
  virtual TavResult HideOutputs(int32_t mask) = 0;
  virtual TavResult ShowIdentificationOverlay(const std::string& outputName) = 0;
  virtual TavResult HideIdentificationOverlays() = 0;
  virtual void IdentifyScreens(int32_t requesterBits) = 0;
  virtual void DisableScreenIdentification(int32_t requesterBits) = 0;
  virtual void IdentifyLook() = 0;
  virtual void DisableLookIdentification() = 0;
  // Views, previews and GPU
  virtual void* CreateRenderView(int32_t location, void* window, void* unused) = 0;
  virtual TavResult DestroyRenderView(void* view) = 0;
  virtual TavResult SetSidebarPreviewScreenID(const TavUUID& screen) = 0;
  virtual TavResult RenderPreview(int32_t location, void* window, int32_t width, int32_t height) = 0;
  virtual TavResult CreateOutputWindow(const TavUUID& screen) = 0;
  virtual std::optional<bool> GpuMeetsMinRequirement() = 0;  // empty without an engine
  virtual TavResult SetOnScreenStatsVisible(bool visible) = 0;
  // Screen capture
  virtual TavResult StartScreenCapture(const bh::data::RecordRequest& request, int32_t* engineError,
                                       const ClientContextRecord& channel, StartStopFunction onStartStop) = 0;
  virtual TavResult StopScreenCapture(const TavUUID& capture, StartStopFunction onStop) = 0;
  virtual TavResult StopLocalScreenCapture(const TavUUID& capture) = 0;
  // Inputs
  virtual TavResult UpdateAudioInputs(const bh::data::AudioInputSettings& settings) = 0;
  virtual TavResult StartMonitoringAudioInput(int32_t index) = 0;
  virtual TavResult StopMonitoringAudioInput(int32_t index) = 0;
  virtual TavResult StartMonitoringVideoInputAudio(int32_t index) = 0;
  virtual TavResult StopMonitoringVideoInputAudio(int32_t index) = 0;
  virtual TavResult PreviewVideoInput(int32_t index) = 0;
  virtual void UpdateNDIFinderSettings(bool localSources, const char* groups, const char* extraAddresses) = 0;
  // Media, transitions, effects and codecs
  virtual TavResult GetMediaMetadata(const void* data, int32_t length, void* user, TavMediaMetadataFunction function,
                                     bool first, bool second) = 0;
  virtual TavResult GetPreviewSnapshot(int32_t kind, int32_t width, int32_t height, const float* insets,
                                       int32_t rotation, void* further, TavSnapshotFunction function) = 0;
  virtual TavResult EnumerateAvailableNDIModes(TavNDIModeFunction function, void* user) = 0;
  virtual std::vector<bh::data::Transition> AvailableTransitions() = 0;
  virtual std::vector<bh::data::Effect> AvailableEffects() = 0;
  virtual std::optional<std::vector<uint32_t>> AvailableCodecs() = 0;  // empty without an engine
  // The rendered frames, all in one buffer; empty when the engine rendered nothing.
  virtual std::vector<uint8_t> GenerateTransitionImages(const bh::data::Transition& transition,
                                                        const TavSourceImage& first, const TavSourceImage& second,
                                                        int32_t a, int32_t b, int32_t c) = 0;
  // Network clock
  virtual void StopNetworkClockSync() = 0;
};

// The listener ids of the hub's command director used by the exports.
inline constexpr int32_t kRemoteNetworkListener = 1;
inline constexpr int32_t kNetworkApiListener = 7;

class HubFace {
 public:
  virtual ~HubFace() = default;
  virtual void SetNetworkMessageData(const uint8_t* data, int32_t length) = 0;
  virtual void SetConfigurationData(const uint8_t* data, int32_t length) = 0;
  virtual void SetEndpointCallbacks(void* user, void* registration, void* third, void* request) = 0;
  // The hub copies the bytes out; the caller keeps ownership.
  virtual void SendCommand(int32_t listener, uint64_t clientId, const TavDataOut& data) = 0;
  virtual TavResult RegisterLinkCallback(TavLinkFunction function) = 0;
  virtual bool HasLinkCallback() = 0;
};

class ResiFace {
 public:
  virtual ~ResiFace() = default;
  virtual void SetProcessLocation(std::string location) = 0;
  virtual void SetAccessToken(std::string token) = 0;
  virtual void BeginPluginRemoval() = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual TavResult RefreshDestinationGroups() = 0;
  virtual TavResult AbortRemoteRequest() = 0;
  virtual TavResult AbortFileUpload() = 0;
  virtual void PrepareForShutdown() = 0;
  virtual void EnumerateEncoderProfiles(TavResiRecordFunction function, void* user) = 0;
  virtual void EnumerateDestinationGroups(TavResiRecordFunction function, void* user) = 0;
  virtual void StartStream(const std::string& folder, const std::string& first, const std::string& second,
                           const std::string& third) = 0;
  virtual void StopStream() = 0;
};

class TestPatternFace {
 public:
  virtual ~TestPatternFace() = default;
  virtual TavResult RenderPreview(const bh::data::TestPatternState& state, void* texture, int32_t width,
                                  int32_t height) = 0;
};

// The 2D renderer library's test-pattern services.
class TestPatternLibraryFace {
 public:
  virtual ~TestPatternLibraryFace() = default;
  virtual std::vector<bh::data::TestPatternDefinition> TestPatternDefinitions() = 0;
  virtual std::string RenderTestPatternThumbnail(const bh::data::TestPatternRenderSettings& settings, int32_t width,
                                                 int32_t height) = 0;
};

class RemoteStageFace {
 public:
  virtual ~RemoteStageFace() = default;
  virtual void SetServiceName(std::string name) = 0;
  virtual void SetServiceVersion(const ApplicationVersionNumbers& version) = 0;
};

// The properties of the document and runtime state stores that data intake writes.
enum class StoreProperty {
  // document state store
  StageDocument, TimersDocument, DigitalAudioSetup, MacrosDocument, MessageDocument, PropDocument, CCLIDocument,
  AudienceLooks, LiveAudienceLook, Masks, RecordSettings, CopyrightLayout, GlobalBackgroundTransition,
  GlobalMessagesTransition, GlobalForegroundTransition, GlobalPropsTransition, GlobalAudioTransition, Preferences,
  LiveVideoPlaylist, MediaPlaylist, AudioPlaylist, LibraryPlaylist, MacroIcons,
  // runtime state store
  AudioPlaylistFocusUuid, MediaPlaylistFocusUuid, LibraryPlaylistFocusUuid, LibraryPlaylistItemFocusUuid, PcoData,
  TestPatternState,
};

class StoreFace {
 public:
  virtual ~StoreFace() = default;
  // Sets the property from the message; AudienceLooks and Masks take the collection message and
  // store its list. Raises the property's event only on a real change.
  virtual void Set(StoreProperty property, const google::protobuf::Message& value) = 0;
  virtual void SetVideoInputsAndWait(std::vector<bh::data::VideoInput> inputs) = 0;
  virtual std::optional<bh::data::TestPatternState> CurrentTestPatternState() = 0;
  // Workspace: the stored screens; a set that reports whether the screens event fired (its delivery
  // awaited); and a plain set.
  virtual google::protobuf::RepeatedPtrField<bh::data::TavimoScreen> StoredScreens() = 0;
  virtual bool SetWorkspaceAndWaitForScreens(const bh::data::TavimoWorkspace& workspace) = 0;
  virtual void SetWorkspace(const bh::data::TavimoWorkspace& workspace) = 0;
};

// Everything an export reaches through one instance.
class ExportServices {
 public:
  virtual ~ExportServices() = default;
  virtual bool ShuttingDown() const = 0;
  virtual const ApplicationVersionNumbers& ApplicationVersion() const = 0;

  virtual TriggerFace& Trigger() = 0;
  virtual RenderEngineFace& RenderEngine() = 0;
  virtual HubFace& Hub() = 0;
  virtual ResiFace& Resi() = 0;
  virtual TestPatternFace& TestPattern() = 0;
  virtual StoreFace& Stores() = 0;

  // Look-ups that may find nothing. Shared, so that a host thread keeps what it found alive while
  // another thread looks it up again.
  virtual std::shared_ptr<TestPatternLibraryFace> TestPatternLibrary() = 0;  // the 2D renderer library
  virtual std::shared_ptr<RemoteStageFace> RemoteStage() = 0;                // from the interface registry

  virtual TavResult MigrateDocument(const char* input, const char* output, int32_t kind) = 0;
  // Pending requests of the core to the host: true when the message answered one.
  virtual bool ResolveHostRequest(const bh::data::SendData& message) = 0;
  virtual void CompleteCaptureActionRequest(int32_t messageId, const bh::data::CaptureActionResponse& response) = 0;
  // Asks the host, through its TriggerTransfer callback, for the client context of a new trigger.
  virtual triggering::ClientContext RequestClientContext(uint64_t handle) = 0;
  virtual void LoadLocalizedStrings(const std::string& language) = 0;
};

// How an instance handle leads to its services; installed by the instance life cycle (and by tests).
using ServicesResolver = ExportServices* (*)(TavCoreInstance* instance);
void SetServicesResolver(ServicesResolver resolver);
ExportServices* ServicesOf(TavCoreInstance* instance);

}  // namespace tav::host
