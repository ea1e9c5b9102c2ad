#pragma once
// Recording doubles of the faces the exports call: every call is logged by name, queued trigger
// requests and store writes are kept, and answers can be set per operation. The handle that tests
// pass as an instance is the double's own address.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tavcore/host/ExportServices.h"

namespace tav::test {

using namespace tav::host;

class RecordingServices final : public ExportServices,
                                TriggerFace,
                                RenderEngineFace,
                                HubFace,
                                ResiFace,
                                TestPatternFace,
                                StoreFace,
                                TestPatternLibraryFace,
                                RemoteStageFace {
 public:
  RecordingServices() { SetServicesResolver([](TavCoreInstance* i) { return reinterpret_cast<ExportServices*>(i); }); }

  TavCoreInstance* Handle() { return reinterpret_cast<TavCoreInstance*>(static_cast<ExportServices*>(this)); }

  // What happened, in order: operation names.
  std::vector<std::string> calls;
  std::vector<std::unique_ptr<triggering::TriggerRequest>> queue;
  std::vector<std::pair<StoreProperty, std::string>> stored;  // property, serialized value
  std::map<std::string, TavResult> results;                   // answer per operation, default 0

  // Knobs.
  bool shuttingDown = false;
  StoreFace* realStores = nullptr;  // the process's state stores instead of the recording
  bool hasLibrary = true;
  bool hasRemoteStage = true;
  bool resolvesHostRequest = false;
  bool screensChange = false;
  uint64_t nextHandle = 100;
  int32_t version[4] = {7, 1, 2, 3};
  std::optional<bool> gpu = true;
  std::optional<std::vector<uint32_t>> codecs = std::vector<uint32_t>{1, 2, 3};
  std::vector<bh::data::Transition> transitions;
  std::vector<bh::data::Effect> effects;
  std::vector<bh::data::TavClockSource> clockSources;
  std::vector<bh::data::TestPatternDefinition> definitions;
  std::optional<bh::data::TestPatternState> testPatternState;
  google::protobuf::RepeatedPtrField<bh::data::TavimoScreen> screens;
  std::vector<uint8_t> frames;
  bool linkRegistered = false;
  std::vector<std::pair<std::string, int32_t>> delays;
  std::vector<std::string> texts;  // texts handed to the Resi and hub faces
  std::vector<std::string> sentBytes;
  StartStopFunction lastStartStop;
  TavTimedPlaybackStatus status{5, 6, 0, 7};

  size_t Count(const std::string& name) const {
    size_t n = 0;
    for (const std::string& c : calls) n += c == name;
    return n;
  }

  // ExportServices
  bool ShuttingDown() const override { return shuttingDown; }
  const ApplicationVersionNumbers& ApplicationVersion() const override { return version; }
  TriggerFace& Trigger() override { return *this; }
  RenderEngineFace& RenderEngine() override { return *this; }
  HubFace& Hub() override { return *this; }
  ResiFace& Resi() override { return *this; }
  TestPatternFace& TestPattern() override { return *this; }
  StoreFace& Stores() override { return realStores != nullptr ? *realStores : *this; }
  std::shared_ptr<TestPatternLibraryFace> TestPatternLibrary() override {
    return hasLibrary ? std::shared_ptr<TestPatternLibraryFace>(std::shared_ptr<void>(), this) : nullptr;
  }
  std::shared_ptr<RemoteStageFace> RemoteStage() override {
    return hasRemoteStage ? std::shared_ptr<RemoteStageFace>(std::shared_ptr<void>(), this) : nullptr;
  }
  TavResult MigrateDocument(const char*, const char*, int32_t) override { return Answer("MigrateDocument"); }
  bool ResolveHostRequest(const bh::data::SendData&) override {
    return Note("ResolveHostRequest"), resolvesHostRequest;
  }
  void CompleteCaptureActionRequest(int32_t, const bh::data::CaptureActionResponse&) override {
    Note("CompleteCaptureActionRequest");
  }
  triggering::ClientContext RequestClientContext(uint64_t) override { return Note("RequestClientContext"), 77; }
  void LoadLocalizedStrings(const std::string& language) override { Note("LoadLocalizedStrings:" + language); }

  // TriggerFace
  uint64_t AcquireTriggerHandle() override { return Note("AcquireTriggerHandle"), nextHandle++; }
  void EnqueueRequest(std::unique_ptr<triggering::TriggerRequest> request) override {
    Note("EnqueueRequest:" + std::to_string(request->Kind()));
    queue.push_back(std::move(request));
  }
  bool MergeIntoQueued(const std::function<bool(triggering::TriggerRequest&)>& merge) override {
    for (auto& r : queue)
      if (merge(*r)) return true;
    return false;
  }
  TavTimedPlaybackStatus GetTimedPlaybackSessionStatus(uint64_t) override {
    return Note("GetTimedPlaybackSessionStatus"), status;
  }
  void SetForegroundMediaAudioBehavior(int32_t, int32_t) override { Note("SetForegroundMediaAudioBehavior"); }
  TavResult TriggerCue(std::shared_ptr<bh::data::TriggerCue> cue) override {
    lastCue = std::move(cue);
    return Answer("TriggerCue");
  }
  TavResult PauseProp(const bh::data::PropPauseRequest&, int32_t) override { return Answer("PauseProp"); }
  void SetStartupComplete() override { Note("SetStartupComplete"); }
  std::shared_ptr<bh::data::TriggerCue> lastCue;

  // RenderEngineFace
  TavResult ClearVideoInputPreview() override { return Answer("ClearVideoInputPreview"); }
  TavResult ClearInspector() override { return Answer("ClearInspector"); }
  TavResult UpdateClearGroups(const bh::data::ClearGroupsDocument&) override { return Answer("UpdateClearGroups"); }
  TavResult InspectAction(const bh::data::Action&, const ClientContextRecord& channel) override {
    lastChannel = channel;
    return Answer("InspectAction");
  }
  ClientContextRecord lastChannel;
  TavResult ControlTransport(int32_t, const bh::data::ControlTransport&) override { return Answer("ControlTransport"); }
  void SetOutputDelay(const std::string& renderId, int32_t delay) override {
    Note("SetOutputDelay");
    delays.emplace_back(renderId, delay);
  }
  TavResult ValidateEncoder(const bh::data::Recording_Stream_Encoder&, int32_t) override {
    return Answer("ValidateEncoder");
  }
  TavResult EnumerateDevices(int32_t, TavDeviceFunction, void*) override { return Answer("EnumerateDevices"); }
  TavResult AddDeviceChangedCallback(int32_t, TavDeviceChangedFunction, void*) override {
    return Answer("AddDeviceChangedCallback");
  }
  TavResult RemoveDeviceChangedCallback(int32_t, TavDeviceChangedFunction, void*) override {
    return Answer("RemoveDeviceChangedCallback");
  }
  std::vector<bh::data::TavClockSource> ClockSources() override { return Note("ClockSources"), clockSources; }
  TavResult SetClockSource(const bh::data::TavClockSource&) override { return Answer("SetClockSource"); }
  void AddClockSourceChangedCallback(void*, TavClockSourceChangedFunction) override {
    Note("AddClockSourceChangedCallback");
  }
  void RemoveClockSourceChangedCallback(void*) override { Note("RemoveClockSourceChangedCallback"); }
  TavResult ShowOutputs(int32_t) override { return Answer("ShowOutputs"); }
  TavResult HideOutputs(int32_t) override { return Answer("HideOutputs"); }
  TavResult ShowIdentificationOverlay(const std::string&) override { return Answer("ShowIdentificationOverlay"); }
  TavResult HideIdentificationOverlays() override { return Answer("HideIdentificationOverlays"); }
  void IdentifyScreens(int32_t) override { Note("IdentifyScreens"); }
  void DisableScreenIdentification(int32_t) override { Note("DisableScreenIdentification"); }
  void IdentifyLook() override { Note("IdentifyLook"); }
  void DisableLookIdentification() override { Note("DisableLookIdentification"); }
  void* CreateRenderView(int32_t, void*, void*) override { return Note("CreateRenderView"), this; }
  TavResult DestroyRenderView(void*) override { return Answer("DestroyRenderView"); }
  TavResult SetSidebarPreviewScreenID(const TavUUID&) override { return Answer("SetSidebarPreviewScreenID"); }
  TavResult RenderPreview(int32_t, void*, int32_t, int32_t) override { return Answer("RenderPreview"); }
  TavResult CreateOutputWindow(const TavUUID&) override { return Answer("CreateOutputWindow"); }
  std::optional<bool> GpuMeetsMinRequirement() override { return Note("GpuMeetsMinRequirement"), gpu; }
  TavResult SetOnScreenStatsVisible(bool visible) override {
    return Answer(visible ? "SetOnScreenStatsVisible:1" : "SetOnScreenStatsVisible:0");
  }
  TavResult StartScreenCapture(const bh::data::RecordRequest&, int32_t*, const ClientContextRecord&,
                               StartStopFunction onStartStop) override {
    lastStartStop = std::move(onStartStop);
    return Answer("StartScreenCapture");
  }
  TavResult StopScreenCapture(const TavUUID&, StartStopFunction onStop) override {
    lastStartStop = std::move(onStop);
    return Answer("StopScreenCapture");
  }
  TavResult StopLocalScreenCapture(const TavUUID&) override { return Answer("StopLocalScreenCapture"); }
  TavResult UpdateAudioInputs(const bh::data::AudioInputSettings&) override { return Answer("UpdateAudioInputs"); }
  TavResult StartMonitoringAudioInput(int32_t) override { return Answer("StartMonitoringAudioInput"); }
  TavResult StopMonitoringAudioInput(int32_t) override { return Answer("StopMonitoringAudioInput"); }
  TavResult StartMonitoringVideoInputAudio(int32_t) override { return Answer("StartMonitoringVideoInputAudio"); }
  TavResult StopMonitoringVideoInputAudio(int32_t) override { return Answer("StopMonitoringVideoInputAudio"); }
  TavResult PreviewVideoInput(int32_t) override { return Answer("PreviewVideoInput"); }
  void UpdateNDIFinderSettings(bool, const char*, const char*) override { Note("UpdateNDIFinderSettings"); }
  TavResult GetMediaMetadata(const void*, int32_t, void*, TavMediaMetadataFunction, bool, bool) override {
    return Answer("GetMediaMetadata");
  }
  TavResult GetPreviewSnapshot(int32_t, int32_t, int32_t, const float*, int32_t, void*, TavSnapshotFunction) override {
    return Answer("GetPreviewSnapshot");
  }
  TavResult EnumerateAvailableNDIModes(TavNDIModeFunction, void*) override {
    return Answer("EnumerateAvailableNDIModes");
  }
  std::vector<bh::data::Transition> AvailableTransitions() override { return Note("AvailableTransitions"), transitions; }
  std::vector<bh::data::Effect> AvailableEffects() override { return Note("AvailableEffects"), effects; }
  std::optional<std::vector<uint32_t>> AvailableCodecs() override { return Note("AvailableCodecs"), codecs; }
  std::vector<uint8_t> GenerateTransitionImages(const bh::data::Transition&, const TavSourceImage&,
                                                const TavSourceImage&, int32_t, int32_t, int32_t) override {
    return Note("GenerateTransitionImages"), frames;
  }
  void StopNetworkClockSync() override { Note("StopNetworkClockSync"); }

  // HubFace
  void SetNetworkMessageData(const uint8_t* data, int32_t length) override {
    Note("SetNetworkMessageData");
    sentBytes.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  }
  void SetConfigurationData(const uint8_t*, int32_t) override { Note("SetConfigurationData"); }
  void SetEndpointCallbacks(void*, void*, void*, void*) override { Note("SetEndpointCallbacks"); }
  void SendCommand(int32_t listener, uint64_t, const TavDataOut& data) override {
    Note("SendCommand:" + std::to_string(listener));
    sentBytes.emplace_back(static_cast<const char*>(data.data), static_cast<size_t>(data.size));
  }
  TavResult RegisterLinkCallback(TavLinkFunction) override {
    Note("RegisterLinkCallback");
    if (linkRegistered) return 1;
    linkRegistered = true;
    return 0;
  }
  bool HasLinkCallback() override { return Note("HasLinkCallback"), linkRegistered; }

  // ResiFace
  void SetProcessLocation(std::string location) override { Note("SetProcessLocation"), texts.push_back(location); }
  void SetAccessToken(std::string token) override { Note("SetAccessToken"), texts.push_back(token); }
  void BeginPluginRemoval() override { Note("BeginPluginRemoval"); }
  void BeginUpdate() override { Note("BeginUpdate"); }
  void EndUpdate() override { Note("EndUpdate"); }
  TavResult RefreshDestinationGroups() override { return Answer("RefreshDestinationGroups"); }
  TavResult AbortRemoteRequest() override { return Answer("AbortRemoteRequest"); }
  TavResult AbortFileUpload() override { return Answer("AbortFileUpload"); }
  void PrepareForShutdown() override { Note("PrepareForShutdown"); }
  void EnumerateEncoderProfiles(TavResiRecordFunction, void*) override { Note("EnumerateEncoderProfiles"); }
  void EnumerateDestinationGroups(TavResiRecordFunction, void*) override { Note("EnumerateDestinationGroups"); }
  void StartStream(const std::string& folder, const std::string&, const std::string&, const std::string&) override {
    Note("StartStream:" + folder);
  }
  void StopStream() override { Note("StopStream"); }

  // TestPatternFace
  TavResult RenderPreview(const bh::data::TestPatternState&, void*, int32_t, int32_t) override {
    return Answer("TestPatternRenderPreview");
  }

  // TestPatternLibraryFace
  std::vector<bh::data::TestPatternDefinition> TestPatternDefinitions() override {
    return Note("TestPatternDefinitions"), definitions;
  }
  std::string RenderTestPatternThumbnail(const bh::data::TestPatternRenderSettings&, int32_t, int32_t) override {
    return Note("RenderTestPatternThumbnail"), "PNG";
  }

  // RemoteStageFace
  void SetServiceName(std::string name) override { Note("SetServiceName:" + name); }
  void SetServiceVersion(const ApplicationVersionNumbers& v) override {
    Note("SetServiceVersion:" + std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) +
         "." + std::to_string(v[3]));
  }

  // StoreFace
  void Set(StoreProperty property, const google::protobuf::Message& value) override {
    Note("Set");
    stored.emplace_back(property, value.SerializeAsString());
  }
  void SetVideoInputsAndWait(std::vector<bh::data::VideoInput> inputs) override {
    Note("SetVideoInputsAndWait:" + std::to_string(inputs.size()));
  }
  std::optional<bh::data::TestPatternState> CurrentTestPatternState() override {
    return Note("CurrentTestPatternState"), testPatternState;
  }
  google::protobuf::RepeatedPtrField<bh::data::TavimoScreen> StoredScreens() override { return screens; }
  bool SetWorkspaceAndWaitForScreens(const bh::data::TavimoWorkspace& workspace) override {
    Note("SetWorkspaceAndWaitForScreens");
    lastComparedWorkspace = workspace;
    return screensChange;
  }
  void SetWorkspace(const bh::data::TavimoWorkspace& workspace) override {
    Note("SetWorkspace");
    screens = workspace.tav_screens();
  }
  bh::data::TavimoWorkspace lastComparedWorkspace;

 private:
  void Note(const std::string& name) {
    std::lock_guard lock(mutex_);
    calls.push_back(name);
  }
  TavResult Answer(const std::string& name) {
    Note(name);
    auto found = results.find(name);
    return found == results.end() ? 0 : found->second;
  }
  std::mutex mutex_;
};

}  // namespace tav::test
