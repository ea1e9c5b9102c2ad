// Every instance export against recording doubles of the controller faces: the instance checks in
// their order, the argument checks, and the call each one makes on success.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "tavcore/support/HostRecorder.h"
#include "tavcore/host/DataIntake.h"
#include "tavcore/host/TavExports.h"
#include "tavcore/host_exports/RecordingServices.h"

namespace {

using tav::test::RecordingServices;
using Call = std::function<int64_t(TavCoreInstance*)>;

std::string Bytes(const google::protobuf::Message& m) { return m.SerializeAsString(); }
const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int32_t Size(const std::string& s) { return static_cast<int32_t>(s.size()); }
int64_t Ptr(void* p) { return p != nullptr ? 1 : 0; }

const std::string& EnabledAction() {
  static const std::string bytes = [] {
    bh::data::Action a;
    a.set_isenabled(true);
    a.mutable_uuid()->set_string("0E7AD1A8-6B3C-4E5D-9F00-112233445566");
    return Bytes(a);
  }();
  return bytes;
}

const std::string& Workspace() {
  static const std::string bytes = [] {
    bh::data::TavimoWorkspace w;
    auto* out = w.add_tav_screens()->mutable_arrangement_single()->add_screens()->mutable_output_display();
    out->set_render_id("out-1");
    out->set_video_delay(3);
    return Bytes(w);
  }();
  return bytes;
}

const std::string kJunk = "\xff\xff\xff\xff";  // an unterminated varint: never parses
TavUUID g_uuid{{1, 2, 3}};
TavTimedPlaybackStatus g_status;
int32_t g_int;
TavSourceImage g_image{0, 2, 2, 0, nullptr};
TavNDIFinderSettings g_ndi{};
TavServiceConfig g_config{nullptr, "stage"};
void DeviceFn(const void*, void*) {}
void ChangedFn(int32_t, const void*, void*) {}
void MessageFn(const uint8_t*, int32_t, void*) {}
void ContextFn(void*) {}
void CodecFn(const uint32_t*, int32_t, void*) {}
void MetadataFn(const void*, int32_t, const void*, void*) {}
void SnapshotFn(const void*, int32_t, int32_t, void*) {}
void RecordFn(const void*, void*) {}
void BufferFn(const void*, int64_t, void*) {}
void LinkFn(void*, int, TavDataOut*, void*) {}

TavDataOut* Handed(const char* text) {
  static TavDataOut record;
  const size_t n = std::strlen(text);
  record.data = tavDataTransferAlloc(static_cast<uint32_t>(n));
  std::memcpy(record.data, text, n);
  record.size = n;
  return &record;
}

struct ExportCase {
  const char* name;
  Call call;              // valid arguments
  int64_t success;        // result on a live instance
  const char* effect;     // a call the export must make, or null
  int64_t missing = -1;   // result for a null instance
  int64_t closing = -3;   // result while shutting down
};

std::vector<ExportCase> AllExports() {
  const std::string& action = EnabledAction();
  static const std::string cue = Bytes(bh::data::Cue());
  static const std::string transport = Bytes(bh::data::ControlTransport());
  static const std::string playback = Bytes(bh::data::TimedPlayback());
  static const std::string state = [] {
    bh::data::TestPatternState s;
    s.mutable_pattern()->set_is_default(true);
    return Bytes(s);
  }();
  static const std::string record = [] {
    bh::data::RecordRequest r;
    r.mutable_stream();
    return Bytes(r);
  }();
  static const std::string inputs = [] {
    bh::data::VideoInputSettings v;
    v.add_inputs();
    return Bytes(v);
  }();
  static const std::string data = [] {
    bh::data::SendData d;
    d.mutable_timers_document();
    return Bytes(d);
  }();
  const std::string& ws = Workspace();
  return {
      {"tavAcquireTriggerHandle", [](auto i) { return tavAcquireTriggerHandle(i); }, 100, "AcquireTriggerHandle", -1, -1},
      {"tavTriggerActivateWithHandle", [](auto i) { return tavTriggerActivateWithHandle(i, 5); }, 0, "EnqueueRequest:0"},
      {"tavTriggerPrerollAction",
       [&](auto i) { return tavTriggerPrerollAction(i, 5, Data(action), Size(action), nullptr, 0, 9); }, 0,
       "EnqueueRequest:1"},
      {"tavTriggerPrerollCue", [](auto i) { return tavTriggerPrerollCue(i, 5, Data(cue), Size(cue), nullptr, 0, 9); },
       0, "EnqueueRequest:2"},
      {"tavTriggerTestPattern", [](auto i) { return tavTriggerTestPattern(i, 5, 9); }, 0, "EnqueueRequest:3"},
      {"tavTriggerClearLayerAction", [](auto i) { return tavTriggerClearLayerAction(i, 0, 2, nullptr); }, 0,
       "EnqueueRequest:4"},
      {"tavTriggerClearSlotAction", [](auto i) { return tavTriggerClearSlotAction(i, 0, 2, &g_uuid); }, 0,
       "EnqueueRequest:4"},
      {"tavTriggerClearAllAction", [](auto i) { return tavTriggerClearAllAction(i); }, 0, "EnqueueRequest:4"},
      {"tavTriggerBuildIndex", [](auto i) { return tavTriggerBuildIndex(i, 5, &g_uuid, 1); }, 0, "EnqueueRequest:6"},
      {"tavTriggerSlideElementUpdate", [](auto i) { return tavTriggerSlideElementUpdate(i, 5, &g_uuid, &g_uuid); }, 0,
       "EnqueueRequest:9"},
      {"tavTriggerSlideOnStageOnlyAction", [](auto i) { return tavTriggerSlideOnStageOnlyAction(i, 1); }, 0,
       "EnqueueRequest:7"},
      {"tavTriggerLogo", [&](auto i) { return tavTriggerLogo(i, 5, Data(action), Size(action)); }, 0,
       "EnqueueRequest:5"},
      {"tavUpdateMediaPlaybackMarkers",
       [&](auto i) { return tavUpdateMediaPlaybackMarkers(i, 5, 1, Data(action), Size(action)); }, 0,
       "EnqueueRequest:15"},
      {"tavTriggerWorkspace", [&](auto i) { return tavTriggerWorkspace(i, 5, Data(ws), Size(ws), 9); }, 0,
       "EnqueueRequest:8"},
      {"tavUpdateClearGroups", [](auto i) { return tavUpdateClearGroups(i, nullptr, 0); }, 0, "UpdateClearGroups"},
      {"tavInspectAction", [&](auto i) { return tavInspectAction(i, Data(action), Size(action)); }, 0, "InspectAction"},
      {"tavControlTransport", [](auto i) { return tavControlTransport(i, 1, Data(transport), Size(transport)); }, 0,
       "ControlTransport"},
      {"tavCancelAutoAdvance", [](auto i) { return tavCancelAutoAdvance(i, 2); }, 0, "EnqueueRequest:11"},
      {"tavCreateTimedPlaybackSession",
       [](auto i) { return tavCreateTimedPlaybackSession(i, Data(playback), Size(playback)); }, 100,
       "EnqueueRequest:12"},
      {"tavDestroyTimedPlaybackSession", [](auto i) { return tavDestroyTimedPlaybackSession(i, 5); }, 0,
       "EnqueueRequest:13"},
      {"tavUpdateTimedPlaybackSession", [](auto i) { return tavUpdateTimedPlaybackSession(i, 5, nullptr, 0); }, 0,
       "EnqueueRequest:14"},
      {"tavGetTimedPlaybackSessionStatus", [](auto i) { return tavGetTimedPlaybackSessionStatus(i, 5, &g_status); },
       0, "GetTimedPlaybackSessionStatus"},
      {"tavSendData", [](auto i) { return tavSendData(i, Data(data), Size(data)); }, 0, "Set"},
      {"tavEnumerateDevices", [](auto i) { return tavEnumerateDevices(i, 0, nullptr, DeviceFn); }, 0,
       "EnumerateDevices"},
      {"tavAddDeviceChangedCallback", [](auto i) { return tavAddDeviceChangedCallback(i, 2, nullptr, ChangedFn); }, 0,
       "AddDeviceChangedCallback"},
      {"tavRemoveDeviceChangedCallback",
       [](auto i) { return tavRemoveDeviceChangedCallback(i, 2, nullptr, ChangedFn); }, 0,
       "RemoveDeviceChangedCallback"},
      {"tavEnumerateClockSources", [](auto i) { return tavEnumerateClockSources(i, nullptr, MessageFn); }, 0,
       "ClockSources"},
      {"tavSetClockSource", [](auto i) { return tavSetClockSource(i, nullptr, 0); }, 0, "SetClockSource"},
      {"tavAddClockSourceChangedCallback",
       [](auto i) { return tavAddClockSourceChangedCallback(i, nullptr, ContextFn); }, 0,
       "AddClockSourceChangedCallback"},
      {"tavRemoveClockSourceChangedCallback", [](auto i) { return tavRemoveClockSourceChangedCallback(i, nullptr); },
       0, "RemoveClockSourceChangedCallback"},
      {"tavShowOutputs", [](auto i) { return tavShowOutputs(i, 1); }, 0, "ShowOutputs"},
      {"tavHideOutputs", [](auto i) { return tavHideOutputs(i, 3); }, 0, "HideOutputs"},
      {"tavShowIdentificationOverlay", [](auto i) { return tavShowIdentificationOverlay(i, "Out 1"); }, 0,
       "ShowIdentificationOverlay"},
      {"tavHideIdentificationOverlays", [](auto i) { return tavHideIdentificationOverlays(i); }, 0,
       "HideIdentificationOverlays"},
      {"tavIdentifyScreens", [](auto i) { return tavIdentifyScreens(i); }, 0, "IdentifyScreens"},
      {"tavDisableScreenIdentification", [](auto i) { return tavDisableScreenIdentification(i); }, 0,
       "DisableScreenIdentification"},
      {"tavIdentifyLook", [](auto i) { return tavIdentifyLook(i); }, 0, "IdentifyLook"},
      {"tavDisableLookIdentification", [](auto i) { return tavDisableLookIdentification(i); }, 0,
       "DisableLookIdentification"},
      {"tavSendStageMessage", [](auto i) { return tavSendStageMessage(i, "hi"); }, 0, "EnqueueRequest:10"},
      {"tavHideStageMessage", [](auto i) { return tavHideStageMessage(i); }, 0, "EnqueueRequest:10"},
      {"tavSetForegroundMediaAudioBehavior", [](auto i) { return tavSetForegroundMediaAudioBehavior(i, 1, 2); }, 0,
       "SetForegroundMediaAudioBehavior"},
      {"tavCreateRenderView", [](auto i) { return Ptr(tavCreateRenderView(i, 0, &g_int, nullptr)); }, 1,
       "CreateRenderView", 0, 0},
      {"tavDestroyRenderView", [](auto i) { return tavDestroyRenderView(i, &g_int); }, 0, "DestroyRenderView"},
      {"tavSetSidebarPreviewScreenID", [](auto i) { return tavSetSidebarPreviewScreenID(i, &g_uuid); }, 0,
       "SetSidebarPreviewScreenID"},
      {"tavRenderPreview", [](auto i) { return tavRenderPreview(i, 0, &g_int, 10, 10); }, 0, "RenderPreview"},
      {"tavRenderTestPatternPreview",
       [](auto i) { return tavRenderTestPatternPreview(i, Data(state), Size(state), &g_int, 4, 4); }, 0,
       "TestPatternRenderPreview"},
      {"tavCreateOutputWindow", [](auto i) { return tavCreateOutputWindow(i, &g_uuid); }, 0, "CreateOutputWindow"},
      {"tavGpuMeetsMinRequirement", [](auto i) { return tavGpuMeetsMinRequirement(i, &g_int); }, 0,
       "GpuMeetsMinRequirement"},
      {"tavSetOnScreenStatsVisible", [](auto i) { return tavSetOnScreenStatsVisible(i, 1); }, 0,
       "SetOnScreenStatsVisible:1"},
      {"tavStartScreenCapture", [](auto i) { return tavStartScreenCapture(i, Data(record), Size(record), &g_int); }, 0,
       "StartScreenCapture"},
      {"tavStopScreenCapture", [](auto i) { return tavStopScreenCapture(i, &g_uuid); }, 0, "StopScreenCapture"},
      {"tavStopLocalScreenCapture", [](auto i) { return tavStopLocalScreenCapture(i, &g_uuid); }, 0,
       "StopLocalScreenCapture"},
      {"tavUpdateAudioInputs", [](auto i) { return tavUpdateAudioInputs(i, nullptr, 0); }, 0, "UpdateAudioInputs"},
      {"tavStartMonitoringAudioInput", [](auto i) { return tavStartMonitoringAudioInput(i, 0); }, 0,
       "StartMonitoringAudioInput"},
      {"tavStopMonitoringAudioInput", [](auto i) { return tavStopMonitoringAudioInput(i, 0); }, 0,
       "StopMonitoringAudioInput"},
      {"tavStartMonitoringVideoInputAudio", [](auto i) { return tavStartMonitoringVideoInputAudio(i, 0); }, 0,
       "StartMonitoringVideoInputAudio"},
      {"tavStopMonitoringVideoInputAudio", [](auto i) { return tavStopMonitoringVideoInputAudio(i, 0); }, 0,
       "StopMonitoringVideoInputAudio"},
      {"tavPreviewVideoInput", [](auto i) { return tavPreviewVideoInput(i, 0); }, 0, "PreviewVideoInput"},
      {"tavUpdateVideoInputs", [](auto i) { return tavUpdateVideoInputs(i, Data(inputs), Size(inputs)); }, 0,
       "SetVideoInputsAndWait:1"},
      {"tavUpdateNDIFinderSettings", [](auto i) { return tavUpdateNDIFinderSettings(i, &g_ndi); }, 0,
       "UpdateNDIFinderSettings"},
      {"tavGetMediaMetadata", [](auto i) { return tavGetMediaMetadata(i, "m", 1, 1, 0, nullptr, MetadataFn); }, 0,
       "GetMediaMetadata"},
      {"tavGetPreviewSnapshot",
       [](auto i) { return tavGetPreviewSnapshot(i, 1, 10, 10, nullptr, 0, nullptr, SnapshotFn); }, 0,
       "GetPreviewSnapshot"},
      {"tavEnumerateAvailableNDIModes", [](auto i) { return tavEnumerateAvailableNDIModes(i, nullptr, RecordFn); }, 0,
       "EnumerateAvailableNDIModes"},
      {"tavEnumerateAvailableTransitions",
       [](auto i) { return tavEnumerateAvailableTransitions(i, nullptr, MessageFn); }, 0, "AvailableTransitions"},
      {"tavEnumerateAvailableEffects", [](auto i) { return tavEnumerateAvailableEffects(i, nullptr, MessageFn); }, 0,
       "AvailableEffects"},
      {"tavEnumerateAvailableCodecs", [](auto i) { return tavEnumerateAvailableCodecs(i, CodecFn, nullptr); }, 0,
       "AvailableCodecs"},
      {"tavGenerateTransitionImages",
       [](auto i) {
         return tavGenerateTransitionImages(i, nullptr, 0, &g_image, &g_image, 1, 1, 1, nullptr, BufferFn);
       },
       0, "GenerateTransitionImages"},
      {"tavNetStartListener", [](auto i) { return tavNetStartListener(i); }, 0, nullptr},
      {"tavNetWSCloseClient", [](auto i) { return tavNetWSCloseClient(i); }, 0, nullptr},
      {"tavNetStopListener", [](auto i) { return tavNetStopListener(i); }, 0, "StopNetworkClockSync"},
      {"tavNetSetServiceConfig", [](auto i) { return tavNetSetServiceConfig(i, &g_config); }, 0,
       "SetServiceVersion:7.1.2.3"},
      {"tavNetSetWSCallbacks", [](auto i) { return tavNetSetWSCallbacks(i, nullptr, nullptr, nullptr, nullptr); }, 0,
       "SetEndpointCallbacks"},
      {"tavNetWSSendClient", [](auto i) { return tavNetWSSendClient(i, 4, Handed("abc")); }, 0, "SendCommand:1"},
      {"tavNetSendNetworkAPIMessage", [](auto i) { return tavNetSendNetworkAPIMessage(i, Handed("abc")); }, 0,
       "SendCommand:7"},
      {"tavNetSetNetworkMessageData", [](auto i) { return tavNetSetNetworkMessageData(i, Data("ab"), 2); }, 0,
       "SetNetworkMessageData"},
      {"tavNetSetConfigurationData", [](auto i) { return tavNetSetConfigurationData(i, Data("ab"), 2); }, 0,
       "SetConfigurationData"},
      {"tavLinkRegisterCallback", [](auto i) { return tavLinkRegisterCallback(i, nullptr, LinkFn); }, 0,
       "RegisterLinkCallback"},
      {"tavLinkAction", [](auto i) { return tavLinkAction(i, "a", 1); }, -1, "HasLinkCallback"},
      {"tavResiSetPreserveFiles", [](auto i) { return tavResiSetPreserveFiles(i); }, 0, nullptr},
      {"tavResiSetProcessLocation", [](auto i) { return tavResiSetProcessLocation(i, "/opt/enc"); }, 0,
       "SetProcessLocation"},
      {"tavResiSetAccessToken", [](auto i) { return tavResiSetAccessToken(i, "secret"); }, 0, "SetAccessToken"},
      {"tavResiBeginPluginRemoval", [](auto i) { return tavResiBeginPluginRemoval(i); }, 0, "BeginPluginRemoval"},
      {"tavResiBeginUpdate", [](auto i) { return tavResiBeginUpdate(i); }, 0, "BeginUpdate"},
      {"tavResiEndUpdate", [](auto i) { return tavResiEndUpdate(i); }, 0, "EndUpdate"},
      {"tavResiRefreshDestinationGroups", [](auto i) { return tavResiRefreshDestinationGroups(i); }, 0,
       "RefreshDestinationGroups"},
      {"tavResiAbortRemoteStream", [](auto i) { return tavResiAbortRemoteStream(i); }, 0, "AbortRemoteRequest"},
      {"tavResiAbortFileUpload", [](auto i) { return tavResiAbortFileUpload(i); }, 0, "AbortFileUpload"},
      {"tavResiPrepareForShutdown", [](auto i) { return tavResiPrepareForShutdown(i); }, 0, "PrepareForShutdown"},
      {"tavResiEnumerateEncoderProfiles", [](auto i) { return tavResiEnumerateEncoderProfiles(i, nullptr, RecordFn); },
       0, "EnumerateEncoderProfiles"},
      {"tavResiEnumerateDestinationGroups",
       [](auto i) { return tavResiEnumerateDestinationGroups(i, nullptr, RecordFn); }, 0,
       "EnumerateDestinationGroups"},
      {"tavMigrateDocument", [](auto i) { return tavMigrateDocument(i, "/in", "/out", 0); }, 0, "MigrateDocument"},
  };
}

TEST(ExportsTable, InstanceChecksThenTheControllerCall) {
  for (const ExportCase& c : AllExports()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(nullptr), c.missing) << "null instance";

    RecordingServices closing;
    closing.shuttingDown = true;
    EXPECT_EQ(c.call(closing.Handle()), c.closing) << "shutting down";
    EXPECT_TRUE(closing.calls.empty()) << "a shutting-down instance reached " << closing.calls.front();

    RecordingServices live;
    live.frames.assign(4, 0);
    EXPECT_EQ(c.call(live.Handle()), c.success) << "live";
    if (c.effect != nullptr)
      EXPECT_NE(std::find(live.calls.begin(), live.calls.end(), c.effect), live.calls.end())
          << "expected " << c.effect;
    else
      EXPECT_TRUE(live.calls.empty());
  }
}

// Arguments that must be refused before anything is reached.
struct RefusalCase {
  const char* name;
  Call call;
  int64_t result;
};

TEST(ExportsTable, RefusedArgumentsReachNothing) {
  const std::string& action = EnabledAction();
  static const std::string disabled = Bytes(bh::data::Action());
  const TavSourceImage wide{0, 4, 2, 0, nullptr};
  const std::vector<RefusalCase> cases = {
      {"preroll action: junk", [&](auto i) { return tavTriggerPrerollAction(i, 1, Data(kJunk), 4, nullptr, 0, 0); }, -1},
      {"preroll action: negative length",
       [&](auto i) { return tavTriggerPrerollAction(i, 1, Data(action), -1, nullptr, 0, 0); }, -1},
      {"preroll action: null bytes with a length",
       [&](auto i) { return tavTriggerPrerollAction(i, 1, nullptr, 4, nullptr, 0, 0); }, -1},
      {"preroll action: not enabled",
       [&](auto i) { return tavTriggerPrerollAction(i, 1, Data(disabled), Size(disabled), nullptr, 0, 0); }, 2},
      {"preroll action: no bytes is a disabled action",
       [&](auto i) { return tavTriggerPrerollAction(i, 1, nullptr, 0, nullptr, 0, 0); }, 2},
      {"preroll cue: junk", [&](auto i) { return tavTriggerPrerollCue(i, 1, Data(kJunk), 4, nullptr, 0, 0); }, -1},
      {"clear slot: null item", [&](auto i) { return tavTriggerClearSlotAction(i, 0, 2, nullptr); }, -1},
      {"build index: zero index", [&](auto i) { return tavTriggerBuildIndex(i, 1, &g_uuid, 0); }, -1},
      {"build index: null slide", [&](auto i) { return tavTriggerBuildIndex(i, 1, nullptr, 1); }, -1},
      {"build index: zero handle", [&](auto i) { return tavTriggerBuildIndex(i, 0, &g_uuid, 1); }, -1},
      {"element update: null second", [&](auto i) { return tavTriggerSlideElementUpdate(i, 1, &g_uuid, nullptr); }, -1},
      {"element update: zero handle", [&](auto i) { return tavTriggerSlideElementUpdate(i, 0, &g_uuid, &g_uuid); }, -1},
      {"logo: junk", [&](auto i) { return tavTriggerLogo(i, 1, Data(kJunk), 4); }, -1},
      {"markers: junk", [&](auto i) { return tavUpdateMediaPlaybackMarkers(i, 1, 0, Data(kJunk), 4); }, -4},
      {"workspace: empty", [&](auto i) { return tavTriggerWorkspace(i, 1, Data(action), 0, 0); }, -1},
      {"workspace: null", [&](auto i) { return tavTriggerWorkspace(i, 1, nullptr, 3, 0); }, -1},
      {"workspace: junk", [&](auto i) { return tavTriggerWorkspace(i, 1, Data(kJunk), 4, 0); }, -1},
      {"clear groups: negative", [&](auto i) { return tavUpdateClearGroups(i, Data(action), -2); }, -1},
      {"clear groups: null with length", [&](auto i) { return tavUpdateClearGroups(i, nullptr, 2); }, -1},
      {"inspect: empty", [&](auto i) { return tavInspectAction(i, Data(action), 0); }, -1},
      {"inspect: junk", [&](auto i) { return tavInspectAction(i, Data(kJunk), 4); }, -4},
      {"transport: junk", [&](auto i) { return tavControlTransport(i, 1, Data(kJunk), 4); }, -1},
      {"timed update: junk", [&](auto i) { return tavUpdateTimedPlaybackSession(i, 1, Data(kJunk), 4); }, -1},
      {"timed status: null record", [&](auto i) { return tavGetTimedPlaybackSessionStatus(i, 1, nullptr); }, -1},
      {"send data: null", [&](auto i) { return tavSendData(i, nullptr, 4); }, -1},
      {"send data: empty", [&](auto i) { return tavSendData(i, Data(action), 0); }, -1},
      {"send data: negative", [&](auto i) { return tavSendData(i, Data(action), -4); }, -1},
      {"send data: junk", [&](auto i) { return tavSendData(i, Data(kJunk), 4); }, -1},
      {"devices: null function", [&](auto i) { return tavEnumerateDevices(i, 0, nullptr, nullptr); }, -1},
      {"devices: video inputs", [&](auto i) { return tavEnumerateDevices(i, 2, nullptr, DeviceFn); }, -1},
      {"device callback: null", [&](auto i) { return tavAddDeviceChangedCallback(i, 0, nullptr, nullptr); }, -1},
      {"device callback removal: null", [&](auto i) { return tavRemoveDeviceChangedCallback(i, 0, nullptr, nullptr); },
       -1},
      {"clock sources: null", [&](auto i) { return tavEnumerateClockSources(i, nullptr, nullptr); }, -1},
      {"clock source: junk", [&](auto i) { return tavSetClockSource(i, Data(kJunk), 4); }, -1},
      {"clock source: length past 2 GiB", [&](auto i) { return tavSetClockSource(i, Data(action), 0x80000000u); }, -1},
      {"clock callback: null", [&](auto i) { return tavAddClockSourceChangedCallback(i, nullptr, nullptr); }, -1},
      {"identification: null name", [&](auto i) { return tavShowIdentificationOverlay(i, nullptr); }, -1},
      {"foreground audio: index 2", [&](auto i) { return tavSetForegroundMediaAudioBehavior(i, 2, 1); }, -1},
      {"foreground audio: index -1", [&](auto i) { return tavSetForegroundMediaAudioBehavior(i, -1, 1); }, -1},
      {"sidebar: null", [&](auto i) { return tavSetSidebarPreviewScreenID(i, nullptr); }, -1},
      {"test pattern preview: no texture",
       [&](auto i) { return tavRenderTestPatternPreview(i, Data(action), Size(action), nullptr, 4, 4); }, -1},
      {"test pattern preview: zero width",
       [&](auto i) { return tavRenderTestPatternPreview(i, Data(action), Size(action), &g_int, 0, 4); }, -1},
      {"test pattern preview: junk",
       [&](auto i) { return tavRenderTestPatternPreview(i, Data(kJunk), 4, &g_int, 4, 4); }, -1},
      {"output window: null", [&](auto i) { return tavCreateOutputWindow(i, nullptr); }, -1},
      {"gpu: null result", [&](auto i) { return tavGpuMeetsMinRequirement(i, nullptr); }, -1},
      {"capture: null", [&](auto i) { return tavStartScreenCapture(i, nullptr, 4, &g_int); }, -1},
      {"capture: no error slot", [&](auto i) { return tavStartScreenCapture(i, Data(action), Size(action), nullptr); },
       -1},
      {"capture: junk", [&](auto i) { return tavStartScreenCapture(i, Data(kJunk), 4, &g_int); }, -4},
      {"stop capture: null", [&](auto i) { return tavStopScreenCapture(i, nullptr); }, -1},
      {"stop local capture: null", [&](auto i) { return tavStopLocalScreenCapture(i, nullptr); }, -1},
      {"audio inputs: negative", [&](auto i) { return tavUpdateAudioInputs(i, Data(action), -1); }, -1},
      {"audio inputs: junk", [&](auto i) { return tavUpdateAudioInputs(i, Data(kJunk), 4); }, -1},
      {"monitor audio: negative", [&](auto i) { return tavStartMonitoringAudioInput(i, -1); }, -1},
      {"unmonitor audio: negative", [&](auto i) { return tavStopMonitoringAudioInput(i, -1); }, -1},
      {"monitor video audio: negative", [&](auto i) { return tavStartMonitoringVideoInputAudio(i, -1); }, -1},
      {"unmonitor video audio: negative", [&](auto i) { return tavStopMonitoringVideoInputAudio(i, -1); }, -1},
      {"preview input: negative", [&](auto i) { return tavPreviewVideoInput(i, -1); }, -1},
      {"video inputs: empty", [&](auto i) { return tavUpdateVideoInputs(i, Data(action), 0); }, -1},
      {"video inputs: junk", [&](auto i) { return tavUpdateVideoInputs(i, Data(kJunk), 4); }, -1},
      {"ndi: null", [&](auto i) { return tavUpdateNDIFinderSettings(i, nullptr); }, -1},
      {"metadata: null function", [&](auto i) { return tavGetMediaMetadata(i, "m", 1, 0, 0, nullptr, nullptr); }, -1},
      {"metadata: negative", [&](auto i) { return tavGetMediaMetadata(i, "m", -1, 0, 0, nullptr, MetadataFn); }, -1},
      {"snapshot: null function",
       [&](auto i) { return tavGetPreviewSnapshot(i, 1, 1, 1, nullptr, 0, nullptr, nullptr); }, -1},
      {"ndi modes: null", [&](auto i) { return tavEnumerateAvailableNDIModes(i, nullptr, nullptr); }, -1},
      {"transitions: null", [&](auto i) { return tavEnumerateAvailableTransitions(i, nullptr, nullptr); }, -1},
      {"effects: null", [&](auto i) { return tavEnumerateAvailableEffects(i, nullptr, nullptr); }, -1},
      {"codecs: null", [&](auto i) { return tavEnumerateAvailableCodecs(i, nullptr, nullptr); }, -1},
      {"transition images: null function",
       [&](auto i) { return tavGenerateTransitionImages(i, nullptr, 0, &g_image, &g_image, 1, 1, 1, nullptr, nullptr); },
       -1},
      {"transition images: null image",
       [&](auto i) { return tavGenerateTransitionImages(i, nullptr, 0, &g_image, nullptr, 1, 1, 1, nullptr, BufferFn); },
       -1},
      {"transition images: sizes differ",
       [&](auto i) { return tavGenerateTransitionImages(i, nullptr, 0, &g_image, &wide, 1, 1, 1, nullptr, BufferFn); },
       -1},
      {"transition images: product overflows",
       [&](auto i) {
         return tavGenerateTransitionImages(i, nullptr, 0, &g_image, &g_image, 1 << 30, 1 << 30, 1 << 30, nullptr,
                                            BufferFn);
       },
       -1},
      {"transition images: negative factor",
       [&](auto i) { return tavGenerateTransitionImages(i, nullptr, 0, &g_image, &g_image, 1, -1, 1, nullptr, BufferFn); },
       -1},
      {"transition images: junk",
       [&](auto i) { return tavGenerateTransitionImages(i, Data(kJunk), 4, &g_image, &g_image, 1, 1, 1, nullptr, BufferFn); },
       -1},
      {"service config: null", [&](auto i) { return tavNetSetServiceConfig(i, nullptr); }, -1},
      {"send client: null record", [&](auto i) { return tavNetWSSendClient(i, 1, nullptr); }, -1},
      {"send api: null record", [&](auto i) { return tavNetSendNetworkAPIMessage(i, nullptr); }, -1},
      {"message data: negative", [&](auto i) { return tavNetSetNetworkMessageData(i, Data("ab"), -1); }, -1},
      {"configuration: null with length", [&](auto i) { return tavNetSetConfigurationData(i, nullptr, 3); }, -1},
      {"link register: null", [&](auto i) { return tavLinkRegisterCallback(i, nullptr, nullptr); }, -1},
      {"link action: empty", [&](auto i) { return tavLinkAction(i, "a", 0); }, -1},
      {"link action: null", [&](auto i) { return tavLinkAction(i, nullptr, 1); }, -1},
      {"resi location: null", [&](auto i) { return tavResiSetProcessLocation(i, nullptr); }, -1},
      {"resi token: null", [&](auto i) { return tavResiSetAccessToken(i, nullptr); }, -1},
      {"resi profiles: null", [&](auto i) { return tavResiEnumerateEncoderProfiles(i, nullptr, nullptr); }, -1},
      {"resi groups: null", [&](auto i) { return tavResiEnumerateDestinationGroups(i, nullptr, nullptr); }, -1},
      {"migrate: null input", [&](auto i) { return tavMigrateDocument(i, nullptr, "/out", 0); }, -1},
      {"migrate: null output", [&](auto i) { return tavMigrateDocument(i, "/in", nullptr, 0); }, -1},
  };
  tav::test::HostRecorder host;
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServices live;
    EXPECT_EQ(c.call(live.Handle()), c.result);
    EXPECT_TRUE(live.queue.empty());
    EXPECT_TRUE(live.stored.empty());
    for (const std::string& call : live.calls)
      EXPECT_TRUE(call == "ResolveHostRequest" || call == "HasLinkCallback") << "reached " << call;
  }
}

TEST(DataTransfer, AllocatesWithMallocSoTheCoreCanFreeIt) {
  void* block = tavDataTransferAlloc(64);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 64);
  std::free(block);
}

}  // namespace
