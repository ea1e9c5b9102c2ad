#pragma once
// The render engine controller: the core's owner of the engine. It maps layer kinds and screens
// onto the engine's layers and offers the faces through which the trigger engine makes, triggers
// and clears render objects. Without an engine every operation answers as a controller without one.
#include <array>
#include <atomic>
#include <cstddef>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tavcore/rendering/AudioInputList.h"
#include "tavcore/rendering/IRenderEngine.h"
#include "tavcore/rendering/LayerMap.h"
#include "tavcore/rendering/MediaInformation.h"
#include "tavcore/rendering/MediaRecords.h"
#include "tavcore/rendering/RenderInterfaces.h"
#include "tavcore/rendering/RenderLock.h"
#include "tavcore/rendering/ScreenConfiguration.h"
#include "tavcore/runtime/Controller.h"
#include "tavcore/runtime/Event.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/Uuid.h"
#include "zeapi/public/zeFacadeTypes.h"
#include "zeapi/public/zeLog.h"
#include "zeapi/public/zeRenderRecords.h"

class IBHRender;
class zeBaseOutput;
class zeBHFX;
struct _streamStatus;
struct _transportStatus;
struct TavDeviceInfo;
struct zeAudioInputStatus;
class zeTexObj;
struct zeIODevice;
struct zeIODeviceStatus;

namespace tav {
class IMigrationEffects;
}

namespace bh::analytics {
class Event;
}
namespace bh::data {
class DigitalAudio_Setup;
class SendDataResponse;
}  // namespace bh::data

namespace rendering {

class IdentificationOverlay;
class Media;
class LayerIdentificationOverlay;
class VideoInputList;

// The engine's log lines into the core's log, and its exceptions to the host as handled ones.
void EngineLogCallback(zeMessageType type, const char* text, void* user);
void EngineExceptionCallback(const std::string& text);
// The engine's creation options for a creation record that does not adopt an engine.
zeRenderCreateOptions MakeEngineCreateOptions(const TavCoreInstanceCreateInfo& info, const char* installPath);

// The video input status record the host receives (520 bytes).
struct VideoInputStatusRecord {
  char uuid[256];
  int32_t signal;
  int32_t mode;
  char name[256];
};
static_assert(sizeof(VideoInputStatusRecord) == 520);

// What the controller tells the host; the core wires these to the host's callbacks.
struct RenderHostNotices {
  std::function<void(int32_t mask)> closeDisplayButton;
  std::function<void(VideoInputStatusRecord*)> videoInputStatus;
  std::function<void(TavAudioInputStatus*)> audioInputStatus;
  std::function<void(void* record)> screenCaptureStatus{};  // a CaptureStatusRecord, valid during the call
  std::function<void(const bh::data::SendDataResponse&)> sendDataResponse{};
};

// What the host's ScreenCaptureStatusChanged callback receives (104 bytes).
struct CaptureStatusRecord {
  TavUUID stream{};
  int32_t status = 0;       // 0 stopped, 1 active, 2 caution, 3 error
  int32_t engineState = 0;  // as the engine reported it, 0 outside 1 to 5
  int32_t diskWarning = 0;  // 0 none, 1 low, 2 critical
  int32_t gap0 = 0;
  const char* outputPath = nullptr;
  double elapsed = 0.0;
  int32_t lostFrames = 0;
  int32_t gap1 = 0;
  double lostRatio = 0.0;
  double videoBitrate = 0.0;
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  TavUUID preset{};
};
static_assert(sizeof(CaptureStatusRecord) == 104 && offsetof(CaptureStatusRecord, outputPath) == 32);
static_assert(offsetof(CaptureStatusRecord, lostRatio) == 56 && offsetof(CaptureStatusRecord, preset) == 88);

// One running stream of a recording, from its start until the engine reports it stopped.
struct ActiveStream {
  TavUUID id{};
  InstalledScreen screen;
  int32_t handle = -1;
  std::string location;    // the resolved folder of the last file or Resi destination
  std::string outputPath;  // the last file or manifest path built
  double frameRate = 0.0;
  double videoBitrate = 0.0;
  // Lost frames in windows of about 5 s of the stream's elapsed time.
  int32_t lastLost = 0;
  int32_t windowLost = 0;
  double windowStart = 0.0;
  std::vector<double> windowRatios;  // at most 11
  DiskSpace space;
  bool spaceKnown = false;
  double freeSeconds = 0.0;  // of recording the free bytes hold at the video bit rate
  int32_t localCount = 0;    // file and Resi destinations still recording
  int32_t slotCount = 0;
  StartStopFunction callback;
  int32_t startKind = 0;  // the kind the start notification carried: 0 file, 1 RTMP, 2 Resi
  // What the stop's own status tells the host: 0, or 3 (error) when the watch stopped the stream
  // because its file took no more, went from its volume or the volume was all but full, or when the
  // stop left no whole file.
  int32_t stopStatus = 0;
  bool stopAsked = false;   // the engine was told to stop it (its files are being finished)
  bool watchesFile = false;  // the watch queries the volume of the file itself (outputPath)
  // The file the watch follows, as first seen: another file at its path means this one is gone.
  bool fileSeen = false;
  uint64_t fileDevice = 0, fileInode = 0;
  double failingSince = -1.0;  // the elapsed time of the first of the queries failing in a row
};

// What recording asks of the machine; tests put fakes in.
struct RecordingEnvironment {
  std::function<DiskSpace(const std::string& path)> diskSpace;
  std::function<std::time_t()> now;
};
// Who hears a layer's transport status that concerns no object (a cleared layer's zeroed one).
using LayerTransportNotice = std::function<void(TavLayerIndex kind, const TavTransportStatus& status)>;

class RenderEngineController final : public tav::Controller,
                                     public IRenderFactory,
                                     public IRenderAccess,
                                     public IRenderer,
                                     public IRenderTimecode,
                                     public IRenderTransport,
                                     public IRenderEngine {
 public:
  RenderEngineController();
  ~RenderEngineController() override;

  TavResult OnStartup(const TavCoreInstanceCreateInfo* info, const char* installPath) override;
  TavResult OnShutdown() override;

  // IRenderFactory
  std::unique_ptr<IClientImage> CreateClientImage(int32_t width, int32_t height, TavLayerIndex kind,
                                                  const TavUUID& screen) override;
  std::unique_ptr<IMedia> CreateMedia(const bh::data::Media& media, TavLayerIndex kind, bool flag) override;
  std::shared_ptr<ISlide> CreateSecondarySlide(ISlide* primary, TavLayerIndex kind, const TavUUID* screen,
                                               const char* screenName) override;
  std::shared_ptr<ISlide> CreateSlide(const bh::data::Slide& slide, TavLayerIndex kind, const TavUUID* screen,
                                      const char* screenName) override;
  std::unique_ptr<ITestPattern> CreateTestPattern(
      const TavUUID& screen, const bh::data::TestPatternRenderSettings& settings) override;
  void CreateSlideElements(ISlide* slide, const bh::data::Slide& message,
                           const SlideTextElementInfo& textElements,
                           const bh::data::Presentation* presentation,
                           const tav::DataLinkContext* context) override;
  int32_t GetScreenCount() override;
  int32_t GetStageScreenCount() override;
  bool FindScreenInfo(const TavUUID& uuid, const std::string& name, TavScreenInfo* info) override;
  bool ScreenInfoFromScreen(const bh::data::TavimoScreen& screen, TavScreenInfo* info) override;
  bool GetScreenInfo(int32_t index, TavScreenInfo* info) override;
  bool EnumerateScreenOutputs(const TavScreenInfo& info, const OutputFunction& function) override;
  bh::data::ClearGroupsDocument_ClearGroup FindClearGroup(const TavUUID& uuid,
                                                          const std::string& name) override;
  TavResult StartOutputRecording(const bh::data::RecordRequest& request, int32_t* out, IURLResolver* resolver,
                                 const StartStopFunction& callback) override;
  void StopAllOutputRecordings(const StartStopFunction& callback) override;
  bool IsOutputRecording() override;
  double GetCurrentRenderTime() override;

  // IRenderAccess
  int32_t BeginRenderGroup(double renderTime) override;
  void EndRenderGroup() override;

  // IRenderer
  void ApplyWorkspace(const bh::data::TavimoWorkspace& workspace) override;
  bool RefusesWorkspace(const bh::data::TavimoWorkspace& workspace) override;
  bool DeviceRefusesWorkspace(const bh::data::TavimoWorkspace& workspace) override;
  void SetOutputDelay(const std::string& output, int32_t delay) override;
  void TriggerClientImage(IClientImage* image, IClientImage* previous) override;
  void TriggerMedia(std::shared_ptr<IMedia> media, const std::optional<zeTransition>& transition,
                    const std::vector<zeEffect>& effects, IMedia* previous, bool flag, double delay) override;
  void TriggerSlide(ISlide* slide, const std::optional<zeTransition>& transition, ISlide* previous,
                    const zeCOLOR* background, bool clearBackground) override;
  void TriggerTestPattern(ITestPattern* pattern, ITestPattern* previous) override;
  bool TriggerBuild(ISlide* slide, int32_t build, int32_t* current) override;
  void ReleaseMedia(IMedia* media) override;
  void ClearMedia(IMedia* media) override;
  void ClearSlide(ISlide* slide, const std::optional<zeTransition>& transition) override;
  void ClearTestPattern(ITestPattern* pattern) override;
  void ClearLayer(TavLayerIndex kind) override;
  void ClearAllLayersExcept(TavLayerIndex keep) override;
  TavResult ControlTransport(TavLayerIndex kind, const bh::data::ControlTransport& command) override;
  void SetAudienceLook(const bh::data::TavAudienceLook* look) override;
  zeCOLOR GetSlideBackgroundColor(ISlide* slide) override;
  void GroupBegin() override;
  void GroupEnd() override;
  void ShowScreenIdentification(uint32_t flags) override;
  void HideScreenIdentification(uint32_t flags) override;
  VideoInputInfo GetVideoInputInfo(int32_t input) override;
  // The renderer face's form: the request's rotation, not the file's.
  TavResult GetMediaMetadata(const void* request, int32_t length, void* user,
                             TavMediaMetadataFunction callback, bool release) override;
  // The engine's transitions and effects as the host lists them.
  std::vector<bh::data::Transition> AvailableTransitions() override;
  std::vector<bh::data::Effect> AvailableEffects() override;
  std::optional<TavUUID> GetScreenTarget(const TavUUID& screen, const char* name, zeTarget* target) override;
  void SendAirplayData(const void* data, uint64_t length) override;

  // IRenderTimecode
  TavResult CreateTimecodeCapture(const char* input, int32_t channel, float a, double b) override;
  TavResult DestroyTimecodeCapture() override;
  TavResult GetTimecodeTime(double* time, int32_t* value) override;
  TavResult EnableTimecodeMonitor(bool enable) override;

  // Recording and streaming of a screen's picture.
  TavResult StartScreenCapture(const bh::data::RecordRequest& request, int32_t* out,
                               const ClientContextRecord& channel, StartStopFunction callback) override;
  TavResult StopScreenCapture(const TavUUID& stream, StartStopFunction callback) override;
  TavResult StopLocalScreenCapture(const TavUUID& stream) override;
  // The answer reaches the host later, from a thread of its own.
  TavResult ValidateEncoder(const bh::data::Recording_Stream_Encoder& encoder, int32_t messageId) override;
  std::optional<std::vector<uint32_t>> AvailableCodecs() override;
  // The engine's status of a stream (on the engine's threads); self is the controller.
  static void OnStreamStatus(const void* self, int stream, _streamStatus* status);
  void SetRecordingEnvironment(RecordingEnvironment environment);
  std::vector<ActiveStream> ActiveStreams();

  // The exports' operations
  TavResult UpdateClearGroups(const bh::data::ClearGroupsDocument& document) override;
  // Shows the media of a media action in the inspector layer, or clears that layer.
  TavResult InspectAction(const bh::data::Action& action, const ClientContextRecord& channel) override;
  TavResult ClearInspector() override;
  // A media file's facts and picture, handed to callback before this returns.
  TavResult GetMediaMetadata(const void* request, int32_t length, void* user,
                             TavMediaMetadataFunction callback, bool release, bool useFileRotation) override;
  // What the inspector (kind 1) or the video input preview (kind 3) shows now.
  TavResult GetPreviewSnapshot(int32_t kind, int32_t width, int32_t height, const float* insets,
                               int32_t rotation, void* further, TavSnapshotFunction function) override;
  std::vector<uint8_t> GenerateTransitionImages(const bh::data::Transition& transition,
                                                const TavSourceImage& source,
                                                const TavSourceImage& destination, int32_t width,
                                                int32_t height, int32_t count) override;
  // True once the engine is ready; false after `seconds` or once it shuts down.
  bool WaitForEngine(double seconds);
  static void OnInspectorTransportStatus(const void* self, const void* object, int layer, int slot,
                                         _transportStatus* status);
  // What the inspector shows now; the engine owns it.
  zeTexObj* Inspected() const { return inspected_; }
  TavResult ControlTransport(int32_t kind, const bh::data::ControlTransport& command) override {
    return ControlTransport(static_cast<TavLayerIndex>(kind), command);
  }

  // The render clock's sources; the host's observer hears when they change.
  std::vector<bh::data::TavClockSource> ClockSources() override;
  TavResult SetClockSource(const bh::data::TavClockSource& source) override;
  void AddClockSourceChangedCallback(void* context, TavClockSourceChangedFunction function) override;
  void RemoveClockSourceChangedCallback(void* context) override;
  static void OnClockSourcesChanged(const void* self);

  // Network clock sync, driven by the hub's clock-sync functions.
  void SetClockSyncMachineList(const std::vector<ClockSync::SyncMachine>& machines);
  void StartNetworkClockSync(uint16_t port, std::function<void(uint64_t)> tick);
  void StopNetworkClockSync() override;
  int64_t GetClockSyncRemoteOffset();

  // The engine's own services the exports reach.
  TavResult SetOnScreenStatsVisible(bool visible) override;
  void UpdateNDIFinderSettings(bool showLocalSources, const char* groups,
                               const char* extraAddresses) override;
  TavResult EnumerateAvailableNDIModes(TavNDIModeFunction function, void* user) override;

  // Effects of the engine's library, for the legacy document migration. The caller owns the
  // transition instance.
  zeBHFX* MakeTransitionEffect(const zeTransition& transition);
  std::optional<zeEffect> FindAvailableEffect(const std::string& identifier);
  // The migration's face over the two above; null while the controller has no engine.
  tav::IMigrationEffects* MigrationEffects();

  void SetHostNotices(RenderHostNotices notices);
  // Who hears the inspector's transport: null for a stopped one (nothing inspected, or a still).
  void SetInspectorTransportNotice(std::function<void(const _transportStatus*)> notice) {
    inspectorTransport_ = std::move(notice);
  }
  // Swaps in the installed screens; readers keep the snapshot they took.
  void InstallScreens(std::vector<InstalledScreen> screens);
  std::shared_ptr<const std::vector<InstalledScreen>> Screens() const;
  std::shared_ptr<const ScreenConfiguration> Configuration() const;

  // One display as the renderer's outputs are set from it.
  struct RenderOutput {
    zeBaseOutput* device = nullptr;
    int32_t modeIndex = 0;
    zeIOMode mode;
    int32_t alphaKeyMode = 0;
    std::shared_ptr<IDisplayDeviceProps> deviceProps;
  };
  // Host functions told of device changes, one list for every device kind.
  TavResult AddDeviceChangedCallback(int32_t kind, TavDeviceChangedFunction function, void* user) override;
  TavResult RemoveDeviceChangedCallback(int32_t kind, TavDeviceChangedFunction function, void* user) override;
  struct DeviceCallback {
    int32_t kind = 0;
    TavDeviceChangedFunction function = nullptr;
    void* user = nullptr;
    // The door of the host that registered it: an engine thread calls that host only.
    tav::HostDoor* door = nullptr;
  };
  // Tells the host's video output callback (when there is one) that an output arrived.
  static void NotifyOutputDevice(const std::optional<DeviceCallback>& callback, const OutputRecord& entry,
                                 zeBaseOutput* output);
  // A workspace output's record: a custom output's from its entry, else the engine output's; false
  // for neither.
  static bool FillOutputRecord(TavDeviceInfo& record, const OutputRecord& entry, zeBaseOutput* output);
  // The host's video input at the index: the mode it asks for and its sound's routing; none outside
  // the list.
  struct VideoInputEntry {
    int32_t modeIndex = 0;
    std::array<_audioChannelInfo, 64> channels{};
  };
  std::optional<VideoInputEntry> GetVideoInput(int32_t index) const;
  // The engine's report of a device that came, went or changed: to the first host callback of its
  // kind, or kept until one registers. Runs on the engine's device threads.
  void OnDeviceChanged(int32_t kind, void* device, uint32_t flags);
  static void DeviceChangedObserver(const void* controller, zeDeviceType kind, void* device,
                                    zeDeviceChangeFlags flags);
  // The engine's video outputs (0), audio outputs (1) or audio inputs (3) to the host, one record each.
  TavResult EnumerateDevices(int32_t kind, TavDeviceFunction function, void* user) override;
  // Shows or hides the audience (bit 0) and stage (bit 1) outputs.
  TavResult ShowOutputs(int32_t mask) override;
  TavResult HideOutputs(int32_t mask) override;
  TavResult SetSidebarPreviewScreenID(const TavUUID& screen) override;
  void StopRenderer(bool shutdown);
  void StartRenderer(const std::vector<RenderOutput>& outputs);
  static void SetRenderOutputs(IBHRender& engine, const std::vector<RenderOutput>& outputs);
  // How StartRenderer and StopRenderer wait for the engine to run or to stop: true once the
  // condition holds. The default asks every 100 ms for at most 10 s.
  void SetStartWait(std::function<bool(const std::function<bool()>&)> wait);
  static bool WaitForRunning(const std::function<bool()>& running);
  // Applies "CACHE_SIZE" of the configuration file beside the host's folder (or of `path`).
  void LoadRenderEngineConfig();
  void LoadRenderEngineConfig(const std::string& path);

  // Engine observers (the user pointer is the controller).
  static void OnOutputCloseButtonClicked(const void* self, const zeIODevice* device);
  static void OnVideoInputStatusChanged(const void* self, const zeIODeviceStatus* status);
  static void OnAudioInputStatusChanged(const void* self, const zeAudioInputStatus* status);

  // The host's audio inputs and their monitoring on the inspector output.
  TavResult UpdateAudioInputs(const bh::data::AudioInputSettings& settings) override;
  TavResult StartMonitoringAudioInput(int32_t index) override;
  TavResult StopMonitoringAudioInput(int32_t index) override;
  size_t AudioInputCount();
  // The workspace's digital audio setup to the engine's outputs, now and at every later change of
  // the setup (subscribed on the first call).
  void ApplyDigitalAudio(const bh::data::DigitalAudio_Setup& setup);

  // Identification of screens, of the live look's layers and of one output.
  void IdentifyScreens(int32_t requester) override {
    ShowScreenIdentification(static_cast<uint32_t>(requester));
  }
  void DisableScreenIdentification(int32_t requester) override {
    HideScreenIdentification(static_cast<uint32_t>(requester));
  }
  void IdentifyLook() override;
  void DisableLookIdentification() override;
  TavResult ShowIdentificationOverlay(const std::string& outputKey) override;
  TavResult HideIdentificationOverlays() override;
  size_t ScreenIdentificationCount() const { return screenOverlays_.size(); }
  size_t LookIdentificationCount() const { return lookOverlays_.size(); }
  // Work handed to the render lock that waits to run.
  size_t QueuedRenderWork() { return renderMutex_.Queued(); }

  // Render views, previews and output windows of the host.
  void* CreateRenderView(int32_t location, void* window, void* unused) override;
  TavResult DestroyRenderView(void* view) override;
  TavResult RenderPreview(int32_t location, void* target, int32_t width, int32_t height) override;
  TavResult CreateOutputWindow(const TavUUID& screen) override;
  std::optional<bool> GpuMeetsMinRequirement() override;

  // Video inputs (the host's list kept in step with the engine's slots).
  TavResult PreviewVideoInput(int32_t index) override;
  TavResult ClearVideoInputPreview() override;
  TavResult StartMonitoringVideoInputAudio(int32_t index) override;
  TavResult StopMonitoringVideoInputAudio(int32_t index) override;
  // Called with a view whose window went away.
  void OutputWindowClosed(void* view);
  size_t OutputWindowCount() const;

  // The engine layer of kind on a screen, found by UUID, else by the screen's name.
  std::optional<int32_t> FindLayerForScreen(TavLayerIndex kind, const TavUUID& screen,
                                            const std::string& name);
  // The engine's background effect of that name, if it has one.
  std::optional<zeEffect> FindBackgroundEffect(const std::string& name);

  // Null until OnStartup obtained an engine.
  IBHRender* Engine() const { return engine_.load(); }

  // The workspace's screen-mirroring receivers to the engine, and their usage event once.
  void UpdateBeamwayInputs(const bh::data::TavimoWorkspace& workspace);
  // Where the controller's usage events go; the core's recording unless a test listens.
  void SetAnalyticsSink(std::function<void(const bh::analytics::Event&)> sink) {
    analytics_ = std::move(sink);
  }

  // The render group's time; valid while a group is open.
  double GroupRenderTime() const { return groupTime_; }
  uint32_t IdentificationMask() const { return identificationMask_.load(); }
  int32_t GetOutputChannelCount() const { return outputChannels_.load(); }

  // Media: the channels media audio is routed to, and the media on layers the controller follows.
  int32_t GetMappedChannelCount() const { return outputChannels_.load(); }
  void ForgetMedia(IMedia* media);
  void ReleaseActiveMedia();
  void SetLayerTransportNotice(LayerTransportNotice notice);
  // Empties the kind's media state and tells the host of a zeroed transport status.
  void ResetLayerState(TavLayerIndex kind);
  size_t ActiveMediaCount() const;
  // The engine's observers of triggered media: the player, then the media it plays.
  static void OnMediaTransportStatus(const void* player, const void* media, int layer, int slot,
                                     _transportStatus* status);
  static void OnMediaDidEnd(const void* player, const void* media, int layer, int slot);

 private:
  class MigrationFace;

  std::atomic<IBHRender*> engine_{nullptr};
  std::mutex audioInputMutex_;
  AudioInputList audioInputs_;
  std::mutex audioSetupMutex_;
  std::once_flag digitalAudioSubscribed_;
  tav_data::EventId digitalAudioEvent_;
  std::function<void(const bh::analytics::Event&)> analytics_;
  // Set when the controller constructed the engine (never for an adopted one); kept, terminated, past
  // the shut-down until the controller goes.
  std::unique_ptr<IBHRender> ownedEngine_;
  std::unique_ptr<MigrationFace> migrationFace_;
  const std::unique_ptr<VideoInputList> videoInputs_;
  void* videoInputPreview_ = nullptr;  // the engine's preview object, forgotten on a clear
  RenderHostNotices notices_;

  // Lock order: render, configuration, audio setup, device.
  mutable std::mutex configurationMutex_;
  std::shared_ptr<const ScreenConfiguration> configuration_ = std::make_shared<ScreenConfiguration>();
  TavUUID sidebarScreen_{};
  std::atomic<int32_t> outputVisibility_{0};
  std::function<bool(const std::function<bool()>&)> startWait_ = &WaitForRunning;
  // Called with the configuration lock held.
  void RefreshRenderViews(const ScreenConfiguration& configuration);
  void ApplyOutputVisibility(const ScreenConfiguration& configuration);
  TavResult ApplySidebarPreview(const ScreenConfiguration& configuration);
  TavResult ChangeOutputVisibility(int32_t mask, bool show);
  // Called with the render lock held.
  void ApplyLayerTargets(const std::map<int32_t, std::vector<zeTarget>>& targets, double duration);
  void ApplyScreenBackgroundColor(const ScreenConfiguration& configuration, const InstalledScreen& screen);
  // Whether the engine's device cannot take the configuration; logged and reported when so.
  static bool RefusedByDevice(const ScreenConfiguration& configuration, IBHRender& engine);
  // Each running recording follows its screen into the configuration just installed.
  void MoveRecordings(const ScreenConfiguration& configuration);
  double lookTransition_ = 0.0;

  // Identification overlays; under the render lock. What is asked for is kept at once; the drawing,
  // handed to the render lock, shows what is asked for when it runs.
  std::vector<std::unique_ptr<IdentificationOverlay>> screenOverlays_;
  std::vector<std::unique_ptr<LayerIdentificationOverlay>> lookOverlays_;
  std::atomic<bool> lookIdentification_{false};
  // Counts the times the screens' mask left 0: a drawing rebuilds the overlays when it has not yet
  // shown the latest.
  std::atomic<uint64_t> screensAsked_{0};
  uint64_t screensShownFor_ = 0;  // under the render lock
  void DrawScreenIdentification();
  void DrawLookIdentification();
  void RebuildScreenIdentification();
  void ShowLookLayerIdentification(TavLayerIndex kind, const TavUUID& screen);
  void HideLookLayerIdentification(TavLayerIndex kind, const TavUUID& screen);
  // Under the device lock.
  std::string identifiedOutput_;
  zeBaseOutput* FindActiveOutput(const std::string& key);
  std::recursive_mutex deviceMutex_;
  std::vector<DeviceCallback> deviceCallbacks_;  // in registration order
  std::optional<DeviceCallback> FirstDeviceCallback(int32_t kind);
  // A change no callback of its kind heard yet. It keeps the record filled when the change came: the
  // engine may delete the device (an audio input) before the host registers.
  struct PendingDevice {
    int32_t kind = 0;
    uint32_t flags = 0;
    std::shared_ptr<const TavDeviceInfo> record;  // none for a null device or a kind outside 0 to 3
  };
  std::deque<PendingDevice> pendingDevices_;  // under the device lock, in arrival order
  static void DeliverDeviceChange(const DeviceCallback& callback, const PendingDevice& change);
  // Under the device lock: each registered callback, in order, hears the pending changes of its kind.
  void DeliverPendingDevices();

  zeTexObj* inspected_ = nullptr;  // on the host's thread
  std::function<void(const _transportStatus*)> inspectorTransport_;
  void ReportInspectorTransport(const _transportStatus* status);

  struct ClockObserver {
    void* context = nullptr;
    TavClockSourceChangedFunction function = nullptr;
    tav::HostDoor* door = nullptr;  // of the host that registered it
  };
  std::mutex clockObserverMutex_;
  ClockObserver clockObserver_;

  // Recursive; a render group holds it for a whole activation.
  RenderLock renderMutex_;
  int32_t groupDepth_ = 0;
  double groupTime_ = 0.0;
  // The open group's time was given (a linked activation's moment), not taken from the engine's now.
  bool groupTimeGiven_ = false;

  LayerMap layers_;
  void ClearEntry(int32_t engineLayer, LayerMapEntry& entry);
  // The time engine changes carry: the open group's, else the engine's "now" (0).
  double ChangeTime() const { return groupDepth_ > 0 ? groupTime_ : 0.0; }

  std::mutex clearGroupsMutex_;
  const std::unique_ptr<bh::data::ClearGroupsDocument> clearGroups_;

  std::atomic<int32_t> outputChannels_{2};

  mutable std::mutex activeMediaMutex_;
  std::vector<std::shared_ptr<IMedia>> activeMedia_;
  LayerTransportNotice layerTransport_;
  void LeaveMediaObservers();
  std::shared_ptr<Media> FindActiveMedia(const void* media) const;
  std::atomic<int32_t> mode_{0};
  std::atomic<uint32_t> identificationMask_{0};

  // Recording; the status handler stops streams while it holds the lock.
  std::recursive_mutex recordingMutex_;
  std::vector<ActiveStream> activeStreams_;
  RecordingEnvironment recordingEnvironment_;
  std::mutex validationsMutex_;
  std::vector<std::thread> validations_;
  // Stops every stream and waits for the encoder checks; before the engine goes.
  void EndRecordings();
  ActiveStream* FindStream(const TavUUID& id);
  void StopStream(const ActiveStream& stream, const StartStopFunction& callback);
  void WatchStream(ActiveStream& stream, const _streamStatus& status, CaptureStatusRecord& record);
  // Queries the watched volume into the stream; true when the recording's file counts as gone.
  bool QueryWatchedVolume(ActiveStream& stream, const std::string& watched, double elapsed);

  // Output windows by screen; a screen may have several.
  mutable std::mutex windowsMutex_;
  std::unordered_multimap<TavUUID, void*, tav::uuid::Hasher> outputWindows_;
  void DestroyOutputWindows();
  // The render views the host made and has not destroyed (under the windows lock): the shut-down
  // ends them first, so that none writes into the host's records once the instance is let go.
  std::vector<void*> hostViews_;
  void DestroyHostViews();

  // Last: destroyed first, it waits for a delivery under way, which reads the members above.
  tav_data::EventId workspaceEvent_;
};

}  // namespace rendering
