#pragma once
// gmock doubles of the controller interfaces the exports call, and `Doubles`, an ExportServices
// over them. The handle that tests pass as an instance is the doubles' own address. Stateful
// defaults stand in where an export relies on what it handed over before: queued trigger requests
// are kept (and merged into), store writes (not applied) and output delays are kept, the link registration
// holds the first function. `Doubles<testing::StrictMock>` fails any call a test did not expect: "reached
// nothing".
#include <gmock/gmock.h>
#include <google/protobuf/message.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavcore/host/ExportServices.h"

namespace tav::test {

// A message's bytes and the pointer and size the exports take them as.
inline std::string Bytes(const google::protobuf::Message& m) { return m.SerializeAsString(); }
inline const uint8_t* DataOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
inline int32_t SizeOf(const std::string& s) { return static_cast<int32_t>(s.size()); }

using namespace tav::host;
using Request = triggering::TriggerRequest;

class MockRenderEngine : public rendering::IRenderEngine {
 public:
  MOCK_METHOD(TavResult, ClearVideoInputPreview, (), (override));
  MOCK_METHOD(TavResult, ClearInspector, (), (override));
  MOCK_METHOD(TavResult, UpdateClearGroups, (const bh::data::ClearGroupsDocument&), (override));
  MOCK_METHOD(TavResult, InspectAction, (const bh::data::Action&, const ClientContextRecord&), (override));
  MOCK_METHOD(TavResult, ControlTransport, (int32_t, const bh::data::ControlTransport&), (override));
  MOCK_METHOD(void, SetOutputDelay, (const std::string&, int32_t), (override));
  MOCK_METHOD(bool, DeviceRefusesWorkspace, (const bh::data::TavimoWorkspace&), (override));
  MOCK_METHOD(TavResult, ValidateEncoder, (const bh::data::Recording_Stream_Encoder&, int32_t), (override));
  MOCK_METHOD(TavResult, EnumerateDevices, (int32_t, TavDeviceFunction, void*), (override));
  MOCK_METHOD(TavResult, AddDeviceChangedCallback, (int32_t, TavDeviceChangedFunction, void*), (override));
  MOCK_METHOD(TavResult, RemoveDeviceChangedCallback, (int32_t, TavDeviceChangedFunction, void*), (override));
  MOCK_METHOD(std::vector<bh::data::TavClockSource>, ClockSources, (), (override));
  MOCK_METHOD(TavResult, SetClockSource, (const bh::data::TavClockSource&), (override));
  MOCK_METHOD(void, AddClockSourceChangedCallback, (void*, TavClockSourceChangedFunction), (override));
  MOCK_METHOD(void, RemoveClockSourceChangedCallback, (void*), (override));
  MOCK_METHOD(TavResult, ShowOutputs, (int32_t), (override));
  MOCK_METHOD(TavResult, HideOutputs, (int32_t), (override));
  MOCK_METHOD(TavResult, ShowIdentificationOverlay, (const std::string&), (override));
  MOCK_METHOD(TavResult, HideIdentificationOverlays, (), (override));
  MOCK_METHOD(void, IdentifyScreens, (int32_t), (override));
  MOCK_METHOD(void, DisableScreenIdentification, (int32_t), (override));
  MOCK_METHOD(void, IdentifyLook, (), (override));
  MOCK_METHOD(void, DisableLookIdentification, (), (override));
  MOCK_METHOD(void*, CreateRenderView, (int32_t, void*, void*), (override));
  MOCK_METHOD(TavResult, DestroyRenderView, (void*), (override));
  MOCK_METHOD(TavResult, SetSidebarPreviewScreenID, (const TavUUID&), (override));
  MOCK_METHOD(TavResult, RenderPreview, (int32_t, void*, int32_t, int32_t), (override));
  MOCK_METHOD(TavResult, CreateOutputWindow, (const TavUUID&), (override));
  MOCK_METHOD(std::optional<bool>, GpuMeetsMinRequirement, (), (override));
  MOCK_METHOD(TavResult, SetOnScreenStatsVisible, (bool), (override));
  MOCK_METHOD(TavResult, StartScreenCapture,
              (const bh::data::RecordRequest&, int32_t*, const ClientContextRecord&, StartStopFunction),
              (override));
  MOCK_METHOD(TavResult, StopScreenCapture, (const TavUUID&, StartStopFunction), (override));
  MOCK_METHOD(TavResult, StopLocalScreenCapture, (const TavUUID&), (override));
  MOCK_METHOD(TavResult, UpdateAudioInputs, (const bh::data::AudioInputSettings&), (override));
  MOCK_METHOD(TavResult, StartMonitoringAudioInput, (int32_t), (override));
  MOCK_METHOD(TavResult, StopMonitoringAudioInput, (int32_t), (override));
  MOCK_METHOD(TavResult, StartMonitoringVideoInputAudio, (int32_t), (override));
  MOCK_METHOD(TavResult, StopMonitoringVideoInputAudio, (int32_t), (override));
  MOCK_METHOD(TavResult, PreviewVideoInput, (int32_t), (override));
  MOCK_METHOD(void, UpdateNDIFinderSettings, (bool, const char*, const char*), (override));
  MOCK_METHOD(TavResult, GetMediaMetadata,
              (const void*, int32_t, void*, TavMediaMetadataFunction, bool, bool), (override));
  MOCK_METHOD(TavResult, GetPreviewSnapshot,
              (int32_t, int32_t, int32_t, const float*, int32_t, void*, TavSnapshotFunction), (override));
  MOCK_METHOD(TavResult, EnumerateAvailableNDIModes, (TavNDIModeFunction, void*), (override));
  MOCK_METHOD(std::vector<bh::data::Transition>, AvailableTransitions, (), (override));
  MOCK_METHOD(std::vector<bh::data::Effect>, AvailableEffects, (), (override));
  MOCK_METHOD(std::optional<std::vector<uint32_t>>, AvailableCodecs, (), (override));
  MOCK_METHOD(std::vector<uint8_t>, GenerateTransitionImages,
              (const bh::data::Transition&, const TavSourceImage&, const TavSourceImage&, int32_t, int32_t,
               int32_t),
              (override));
  MOCK_METHOD(void, StopNetworkClockSync, (), (override));
};

class MockTriggerController : public triggering::ITriggerController {
 public:
  MOCK_METHOD(void, KillWatchdog, (), (override));
  MOCK_METHOD(void, SuspendWatchdog, (), (override));
  MOCK_METHOD(void, ResumeWatchdog, (), (override));
  MOCK_METHOD(uint64_t, AcquireTriggerHandle, (), (override));
  MOCK_METHOD(void, EnqueueRequest, (std::unique_ptr<Request>), (override));
  MOCK_METHOD(bool, MergeIntoQueued, (const std::function<bool(Request&)>&), (override));
  MOCK_METHOD(TavTimedPlaybackStatus, GetTimedPlaybackSessionStatus, (uint64_t), (override));
  MOCK_METHOD(void, SetForegroundMediaAudioBehavior, (int32_t, int32_t), (override));
  MOCK_METHOD(TavResult, TriggerCue, (std::shared_ptr<bh::data::TriggerCue>), (override));
  MOCK_METHOD(TavResult, PauseProp, (const bh::data::PropPauseRequest&, int32_t), (override));
  MOCK_METHOD(void, SetStartupComplete, (), (override));
};

class MockHub : public IIPCHub {
 public:
  MOCK_METHOD(bool, IsRunning, (), (const, override));
  MOCK_METHOD(void, SetNetworkMessageData, (const uint8_t*, int32_t), (override));
  MOCK_METHOD(void, SetConfigurationData, (const uint8_t*, int32_t), (override));
  MOCK_METHOD(void, SetEndpointCallbacks, (void*, void*, void*, void*), (override));
  MOCK_METHOD(void, SendCommand, (int32_t, uint64_t, const TavDataOut&), (override));
  MOCK_METHOD(TavResult, RegisterLinkCallback, (TavLinkFunction), (override));
  MOCK_METHOD(bool, HasLinkCallback, (), (override));
};

class MockResi : public IResiController {
 public:
  MOCK_METHOD(std::string, WorkingFolder, (), (const, override));
  MOCK_METHOD(void, SetProcessLocation, (std::string), (override));
  MOCK_METHOD(void, SetAccessToken, (std::string), (override));
  MOCK_METHOD(void, BeginPluginRemoval, (), (override));
  MOCK_METHOD(void, BeginUpdate, (), (override));
  MOCK_METHOD(void, EndUpdate, (), (override));
  MOCK_METHOD(TavResult, RefreshDestinationGroups, (), (override));
  MOCK_METHOD(TavResult, AbortRemoteRequest, (), (override));
  MOCK_METHOD(TavResult, AbortFileUpload, (), (override));
  MOCK_METHOD(void, PrepareForShutdown, (), (override));
  MOCK_METHOD(void, EnumerateEncoderProfiles, (TavResiRecordFunction, void*), (override));
  MOCK_METHOD(void, EnumerateDestinationGroups, (TavResiRecordFunction, void*), (override));
  MOCK_METHOD(void, StartStream,
              (const std::string&, const std::string&, const std::string&, const std::string&), (override));
  MOCK_METHOD(void, StopStream, (), (override));
};

class MockTestPattern : public ITestPatternController {
 public:
  MOCK_METHOD(bool, IsShowingPattern, (), (const, override));
  MOCK_METHOD(TavResult, RenderPreview, (const bh::data::TestPatternState&, void*, int32_t, int32_t),
              (override));
};

class MockStores : public StoreFace {
 public:
  MOCK_METHOD(void, Write, (const void*, const google::protobuf::Message&, const std::function<void()>&),
              (override));
  MOCK_METHOD(void, SetVideoInputsAndWait, (std::vector<bh::data::VideoInput>), (override));
  MOCK_METHOD(std::optional<bh::data::TestPatternState>, CurrentTestPatternState, (), (override));
  MOCK_METHOD(google::protobuf::RepeatedPtrField<bh::data::TavimoScreen>, StoredScreens, (), (override));
  MOCK_METHOD(bool, SetWorkspaceAndWaitForScreens, (const bh::data::TavimoWorkspace&), (override));
  MOCK_METHOD(void, SetWorkspace, (const bh::data::TavimoWorkspace&), (override));
};

class MockTestPatternLibrary : public TestPatternLibraryFace {
 public:
  MOCK_METHOD(std::vector<bh::data::TestPatternDefinition>, TestPatternDefinitions, (), (override));
  MOCK_METHOD(std::string, RenderTestPatternThumbnail,
              (const bh::data::TestPatternRenderSettings&, int32_t, int32_t), (override));
};

class MockRemoteStage : public IRemoteStage {
 public:
  MOCK_METHOD(void, SetPassword, (std::string), (override));
  MOCK_METHOD(void, SetApplicationVersion, (const int32_t (&)[4]), (override));
  void Start() override {}
  void Stop() override {}
  bool HasClients() const override { return false; }
  void SetStageLayouts(const bh::data::Stage_Document&) override {}
  void SetScreenAssignments(const std::vector<RemoteStageScreenAssignment>&) override {}
  void SetSlides(const TavUUID&, const std::string&, const std::string&, std::string, const TavUUID&,
                 const std::string&, const std::string&, std::string) override {}
  void ClearSlides() override {}
  void ClearCurrentSlide() override {}
  void SetStageMessage(const std::string&) override {}
  void SetSystemTime(uint64_t) override {}
  void ClearVideoCountdown() override {}
  void SetVideoCountdown(double) override {}
  void UpdateTimer(const TavUUID&, double, int32_t) override {}
  void ChordChartChanged() override {}
  std::string GetImage(const std::string&) override { return {}; }
};

// The process-level operations of ExportServices.
class MockProcess {
 public:
  MOCK_METHOD(TavResult, MigrateDocument, (const char*, const char*, int32_t));
  MOCK_METHOD(bool, ResolveHostRequest, (const bh::data::SendData&));
  MOCK_METHOD(void, CompleteCaptureActionRequest, (int32_t, const bh::data::CaptureActionResponse&));
  MOCK_METHOD(triggering::ClientContextValue, RequestClientContext, (uint64_t));
  MOCK_METHOD(void, LoadLocalizedStrings, (const std::string&));
};

// Matches a queued trigger request of one kind.
MATCHER_P(RequestOfKind, kind, "") { return arg != nullptr && arg->Kind() == kind; }

template <template <class> class Kind = testing::NiceMock>
class Doubles final : public ExportServices {
 public:
  Doubles() {
    SetServicesResolver([](TavCoreInstance* i) {
      auto* services = reinterpret_cast<ExportServices*>(i);
      services->EnterCall();
      return services;
    });
    using testing::Invoke;
    using testing::Return;
    ON_CALL(trigger, AcquireTriggerHandle).WillByDefault(Invoke([this] { return nextHandle++; }));
    ON_CALL(trigger, EnqueueRequest).WillByDefault(Invoke([this](std::unique_ptr<Request> r) {
      queue.push_back(std::move(r));
    }));
    ON_CALL(trigger, MergeIntoQueued)
        .WillByDefault(Invoke([this](const std::function<bool(Request&)>& merge) {
          for (auto r = queue.rbegin(); r != queue.rend(); ++r)
            if (merge(**r)) return true;
          return false;
        }));
    ON_CALL(trigger, GetTimedPlaybackSessionStatus).WillByDefault(Return(TavTimedPlaybackStatus{5, 6, 0, 7}));
    ON_CALL(engine, GpuMeetsMinRequirement).WillByDefault(Return(std::optional<bool>(true)));
    ON_CALL(engine, AvailableCodecs).WillByDefault(Return(std::optional<std::vector<uint32_t>>({1, 2, 3})));
    ON_CALL(engine, CreateRenderView).WillByDefault(Return(static_cast<void*>(this)));
    ON_CALL(hub, RegisterLinkCallback).WillByDefault(Invoke([this](TavLinkFunction) {
      if (linkRegistered) return kAlreadyRegistered;
      linkRegistered = true;
      return kOk;
    }));
    ON_CALL(hub, HasLinkCallback).WillByDefault(Invoke([this] { return linkRegistered; }));
    ON_CALL(stores, Write)
        .WillByDefault(Invoke([this](const void* property, const google::protobuf::Message& value,
                                     const std::function<void()>&) {
          stored.emplace_back(property, value.SerializeAsString());
        }));
    ON_CALL(stores, StoredScreens).WillByDefault(Invoke([this] { return screens; }));
    ON_CALL(stores, SetWorkspaceAndWaitForScreens)
        .WillByDefault(Invoke([this](const bh::data::TavimoWorkspace& w) {
          lastComparedWorkspace = w;
          return screensChange;
        }));
    ON_CALL(engine, SetOutputDelay).WillByDefault(Invoke([this](const std::string& renderId, int32_t delay) {
      delays.emplace_back(renderId, delay);
    }));
    ON_CALL(stores, SetWorkspace).WillByDefault(Invoke([this](const bh::data::TavimoWorkspace& w) {
      screens = w.tav_screens();
    }));
    ON_CALL(library, RenderTestPatternThumbnail).WillByDefault(Return(std::string("PNG")));
    ON_CALL(process, RequestClientContext).WillByDefault(Return(77));
  }

  TavCoreInstance* Handle() { return reinterpret_cast<TavCoreInstance*>(static_cast<ExportServices*>(this)); }

  Kind<MockRenderEngine> engine;
  Kind<MockTriggerController> trigger;
  Kind<MockHub> hub;
  Kind<MockResi> resi;
  Kind<MockTestPattern> testPattern;
  Kind<MockStores> stores;
  Kind<MockTestPatternLibrary> library;
  Kind<MockRemoteStage> stage;
  Kind<MockProcess> process;

  // What the stateful defaults keep, and knobs.
  std::vector<std::unique_ptr<Request>> queue;
  std::vector<std::pair<const void*, std::string>> stored;  // property written, serialized value
  google::protobuf::RepeatedPtrField<bh::data::TavimoScreen> screens;
  bh::data::TavimoWorkspace lastComparedWorkspace;
  bool screensChange = false;  // what the screens comparison answers
  std::vector<std::pair<std::string, int32_t>> delays;
  uint64_t nextHandle = 100;
  bool linkRegistered = false;
  bool shuttingDown = false;
  StoreFace* realStores = nullptr;  // the process's state stores instead of the double
  bool hasLibrary = true;
  bool hasRemoteStage = true;
  int32_t version[4] = {7, 1, 2, 3};

  bool ShuttingDown() const override { return shuttingDown; }
  const ApplicationVersionNumbers& ApplicationVersion() const override { return version; }
  triggering::ITriggerController& Trigger() override { return trigger; }
  rendering::IRenderEngine& RenderEngine() override { return engine; }
  IIPCHub& Hub() override { return hub; }
  IResiController& Resi() override { return resi; }
  ITestPatternController& TestPattern() override { return testPattern; }
  StoreFace& Stores() override { return realStores != nullptr ? *realStores : stores; }
  std::shared_ptr<TestPatternLibraryFace> TestPatternLibrary() override {
    return hasLibrary ? std::shared_ptr<TestPatternLibraryFace>(std::shared_ptr<void>(), &library) : nullptr;
  }
  std::shared_ptr<IRemoteStage> RemoteStage() override {
    return hasRemoteStage ? std::shared_ptr<IRemoteStage>(std::shared_ptr<void>(), &stage) : nullptr;
  }
  TavResult MigrateDocument(const char* input, const char* output, int32_t kind) override {
    return process.MigrateDocument(input, output, kind);
  }
  bool ResolveHostRequest(const bh::data::SendData& message) override {
    return process.ResolveHostRequest(message);
  }
  void CompleteCaptureActionRequest(int32_t id, const bh::data::CaptureActionResponse& response) override {
    process.CompleteCaptureActionRequest(id, response);
  }
  triggering::ClientContextValue RequestClientContext(uint64_t handle) override {
    return process.RequestClientContext(handle);
  }
  void LoadLocalizedStrings(const std::string& language) override { process.LoadLocalizedStrings(language); }
};

}  // namespace tav::test
