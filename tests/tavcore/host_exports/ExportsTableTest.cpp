// Every instance export against gmock doubles of the controllers: the instance checks in their
// order, the argument checks, and the call each one makes on success.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "tavcore/host/DataIntake.h"
#include "tavcore/host/TavExports.h"
#include "tavcore/host_exports/ControllerDoubles.h"
#include "tavcore/support/HostRecorder.h"

namespace {

using tav::test::Doubles;
using tav::test::RequestOfKind;
using testing::_;
using testing::AnyNumber;
using testing::AtLeast;
using testing::ElementsAre;
using testing::Return;
using testing::SizeIs;
using testing::StrictMock;
using D = Doubles<>;
using Call = std::function<int64_t(TavCoreInstance*)>;
using Effect = std::function<void(D&)>;

// The export must make this call (at least once) on a live instance.
#define CALLS(member, call) [](D& d) { EXPECT_CALL(d.member, call).Times(AtLeast(1)); }

using tav::test::Bytes;
using tav::test::DataOf;
using tav::test::SizeOf;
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
void ChangedFn(const void*, int32_t, void*) {}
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
  Call call;             // valid arguments
  int64_t success;       // result on a live instance
  Effect effect;         // sets the call the export must make; null: it must make none
  int64_t missing = -1;  // result for a null instance
  int64_t closing = -3;  // result while shutting down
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
      {"tavAcquireTriggerHandle", [](auto i) { return tavAcquireTriggerHandle(i); }, 100,
       CALLS(trigger, AcquireTriggerHandle), -1, -1},
      {"tavTriggerActivateWithHandle", [](auto i) { return tavTriggerActivateWithHandle(i, 5); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(0)))},
      {"tavTriggerPrerollAction",
       [&](auto i) { return tavTriggerPrerollAction(i, 5, DataOf(action), SizeOf(action), nullptr, 0, 9); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(1)))},
      {"tavTriggerPrerollCue",
       [](auto i) { return tavTriggerPrerollCue(i, 5, DataOf(cue), SizeOf(cue), nullptr, 0, 9); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(2)))},
      {"tavTriggerTestPattern", [](auto i) { return tavTriggerTestPattern(i, 5, 9); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(3)))},
      {"tavTriggerClearLayerAction", [](auto i) { return tavTriggerClearLayerAction(i, 0, 2, nullptr); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(4)))},
      {"tavTriggerClearSlotAction", [](auto i) { return tavTriggerClearSlotAction(i, 0, 2, &g_uuid); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(4)))},
      {"tavTriggerClearAllAction", [](auto i) { return tavTriggerClearAllAction(i); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(4)))},
      {"tavTriggerBuildIndex", [](auto i) { return tavTriggerBuildIndex(i, 5, &g_uuid, 1); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(6)))},
      {"tavTriggerSlideElementUpdate",
       [](auto i) { return tavTriggerSlideElementUpdate(i, 5, &g_uuid, &g_uuid); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(9)))},
      {"tavTriggerSlideOnStageOnlyAction", [](auto i) { return tavTriggerSlideOnStageOnlyAction(i, 1); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(7)))},
      {"tavTriggerLogo", [&](auto i) { return tavTriggerLogo(i, 5, DataOf(action), SizeOf(action)); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(5)))},
      {"tavUpdateMediaPlaybackMarkers",
       [&](auto i) { return tavUpdateMediaPlaybackMarkers(i, 5, 1, DataOf(action), SizeOf(action)); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(15)))},
      {"tavTriggerWorkspace", [&](auto i) { return tavTriggerWorkspace(i, 5, DataOf(ws), SizeOf(ws), 9); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(8)))},
      {"tavUpdateClearGroups", [](auto i) { return tavUpdateClearGroups(i, nullptr, 0); }, 0,
       CALLS(engine, UpdateClearGroups)},
      {"tavInspectAction", [&](auto i) { return tavInspectAction(i, DataOf(action), SizeOf(action)); }, 0,
       CALLS(engine, InspectAction)},
      {"tavControlTransport",
       [](auto i) { return tavControlTransport(i, 1, DataOf(transport), SizeOf(transport)); }, 0,
       CALLS(engine, ControlTransport)},
      {"tavCancelAutoAdvance", [](auto i) { return tavCancelAutoAdvance(i, 2); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(11)))},
      {"tavCreateTimedPlaybackSession",
       [](auto i) { return tavCreateTimedPlaybackSession(i, DataOf(playback), SizeOf(playback)); }, 100,
       CALLS(trigger, EnqueueRequest(RequestOfKind(12)))},
      {"tavDestroyTimedPlaybackSession", [](auto i) { return tavDestroyTimedPlaybackSession(i, 5); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(13)))},
      {"tavUpdateTimedPlaybackSession",
       [](auto i) { return tavUpdateTimedPlaybackSession(i, 5, nullptr, 0); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(14)))},
      {"tavGetTimedPlaybackSessionStatus",
       [](auto i) { return tavGetTimedPlaybackSessionStatus(i, 5, &g_status); }, 0,
       CALLS(trigger, GetTimedPlaybackSessionStatus)},
      {"tavSendData", [](auto i) { return tavSendData(i, DataOf(data), SizeOf(data)); }, 0, CALLS(stores, Write)},
      {"tavEnumerateDevices", [](auto i) { return tavEnumerateDevices(i, 0, nullptr, DeviceFn); }, 0,
       CALLS(engine, EnumerateDevices)},
      {"tavAddDeviceChangedCallback",
       [](auto i) { return tavAddDeviceChangedCallback(i, 2, nullptr, ChangedFn); }, 0,
       CALLS(engine, AddDeviceChangedCallback)},
      {"tavRemoveDeviceChangedCallback",
       [](auto i) { return tavRemoveDeviceChangedCallback(i, 2, nullptr, ChangedFn); }, 0,
       CALLS(engine, RemoveDeviceChangedCallback)},
      {"tavEnumerateClockSources", [](auto i) { return tavEnumerateClockSources(i, nullptr, MessageFn); }, 0,
       CALLS(engine, ClockSources)},
      {"tavSetClockSource", [](auto i) { return tavSetClockSource(i, nullptr, 0); }, 0,
       CALLS(engine, SetClockSource)},
      {"tavAddClockSourceChangedCallback",
       [](auto i) { return tavAddClockSourceChangedCallback(i, nullptr, ContextFn); }, 0,
       CALLS(engine, AddClockSourceChangedCallback)},
      {"tavRemoveClockSourceChangedCallback",
       [](auto i) { return tavRemoveClockSourceChangedCallback(i, nullptr); }, 0,
       CALLS(engine, RemoveClockSourceChangedCallback)},
      {"tavShowOutputs", [](auto i) { return tavShowOutputs(i, 1); }, 0, CALLS(engine, ShowOutputs)},
      {"tavHideOutputs", [](auto i) { return tavHideOutputs(i, 3); }, 0, CALLS(engine, HideOutputs)},
      {"tavShowIdentificationOverlay", [](auto i) { return tavShowIdentificationOverlay(i, "Out 1"); }, 0,
       CALLS(engine, ShowIdentificationOverlay)},
      {"tavHideIdentificationOverlays", [](auto i) { return tavHideIdentificationOverlays(i); }, 0,
       CALLS(engine, HideIdentificationOverlays)},
      {"tavIdentifyScreens", [](auto i) { return tavIdentifyScreens(i); }, 0, CALLS(engine, IdentifyScreens)},
      {"tavDisableScreenIdentification", [](auto i) { return tavDisableScreenIdentification(i); }, 0,
       CALLS(engine, DisableScreenIdentification)},
      {"tavIdentifyLook", [](auto i) { return tavIdentifyLook(i); }, 0, CALLS(engine, IdentifyLook)},
      {"tavDisableLookIdentification", [](auto i) { return tavDisableLookIdentification(i); }, 0,
       CALLS(engine, DisableLookIdentification)},
      {"tavSendStageMessage", [](auto i) { return tavSendStageMessage(i, "hi"); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(10)))},
      {"tavHideStageMessage", [](auto i) { return tavHideStageMessage(i); }, 0,
       CALLS(trigger, EnqueueRequest(RequestOfKind(10)))},
      {"tavSetForegroundMediaAudioBehavior",
       [](auto i) { return tavSetForegroundMediaAudioBehavior(i, 1, 2); }, 0,
       CALLS(trigger, SetForegroundMediaAudioBehavior)},
      {"tavCreateRenderView", [](auto i) { return Ptr(tavCreateRenderView(i, 0, &g_int, nullptr)); }, 1,
       CALLS(engine, CreateRenderView), 0, 0},
      {"tavDestroyRenderView", [](auto i) { return tavDestroyRenderView(i, &g_int); }, 0,
       CALLS(engine, DestroyRenderView)},
      {"tavSetSidebarPreviewScreenID", [](auto i) { return tavSetSidebarPreviewScreenID(i, &g_uuid); }, 0,
       CALLS(engine, SetSidebarPreviewScreenID)},
      {"tavRenderPreview", [](auto i) { return tavRenderPreview(i, 0, &g_int, 10, 10); }, 0,
       CALLS(engine, RenderPreview)},
      {"tavRenderTestPatternPreview",
       [](auto i) { return tavRenderTestPatternPreview(i, DataOf(state), SizeOf(state), &g_int, 4, 4); }, 0,
       CALLS(testPattern, RenderPreview)},
      {"tavCreateOutputWindow", [](auto i) { return tavCreateOutputWindow(i, &g_uuid); }, 0,
       CALLS(engine, CreateOutputWindow)},
      {"tavGpuMeetsMinRequirement", [](auto i) { return tavGpuMeetsMinRequirement(i, &g_int); }, 0,
       CALLS(engine, GpuMeetsMinRequirement)},
      {"tavSetOnScreenStatsVisible", [](auto i) { return tavSetOnScreenStatsVisible(i, 1); }, 0,
       CALLS(engine, SetOnScreenStatsVisible(true))},
      {"tavStartScreenCapture",
       [](auto i) { return tavStartScreenCapture(i, DataOf(record), SizeOf(record), &g_int); }, 0,
       CALLS(engine, StartScreenCapture)},
      {"tavStopScreenCapture", [](auto i) { return tavStopScreenCapture(i, &g_uuid); }, 0,
       CALLS(engine, StopScreenCapture)},
      {"tavStopLocalScreenCapture", [](auto i) { return tavStopLocalScreenCapture(i, &g_uuid); }, 0,
       CALLS(engine, StopLocalScreenCapture)},
      {"tavUpdateAudioInputs", [](auto i) { return tavUpdateAudioInputs(i, nullptr, 0); }, 0,
       CALLS(engine, UpdateAudioInputs)},
      {"tavStartMonitoringAudioInput", [](auto i) { return tavStartMonitoringAudioInput(i, 0); }, 0,
       CALLS(engine, StartMonitoringAudioInput)},
      {"tavStopMonitoringAudioInput", [](auto i) { return tavStopMonitoringAudioInput(i, 0); }, 0,
       CALLS(engine, StopMonitoringAudioInput)},
      {"tavStartMonitoringVideoInputAudio", [](auto i) { return tavStartMonitoringVideoInputAudio(i, 0); }, 0,
       CALLS(engine, StartMonitoringVideoInputAudio)},
      {"tavStopMonitoringVideoInputAudio", [](auto i) { return tavStopMonitoringVideoInputAudio(i, 0); }, 0,
       CALLS(engine, StopMonitoringVideoInputAudio)},
      {"tavPreviewVideoInput", [](auto i) { return tavPreviewVideoInput(i, 0); }, 0,
       CALLS(engine, PreviewVideoInput)},
      {"tavUpdateVideoInputs", [](auto i) { return tavUpdateVideoInputs(i, DataOf(inputs), SizeOf(inputs)); }, 0,
       CALLS(stores, SetVideoInputsAndWait(SizeIs(1)))},
      {"tavUpdateNDIFinderSettings", [](auto i) { return tavUpdateNDIFinderSettings(i, &g_ndi); }, 0,
       CALLS(engine, UpdateNDIFinderSettings)},
      {"tavGetMediaMetadata",
       [](auto i) { return tavGetMediaMetadata(i, "m", 1, 1, 0, nullptr, MetadataFn); }, 0,
       CALLS(engine, GetMediaMetadata)},
      {"tavGetPreviewSnapshot",
       [](auto i) { return tavGetPreviewSnapshot(i, 1, 10, 10, nullptr, 0, nullptr, SnapshotFn); }, 0,
       CALLS(engine, GetPreviewSnapshot)},
      {"tavEnumerateAvailableNDIModes",
       [](auto i) { return tavEnumerateAvailableNDIModes(i, nullptr, RecordFn); }, 0,
       CALLS(engine, EnumerateAvailableNDIModes)},
      {"tavEnumerateAvailableTransitions",
       [](auto i) { return tavEnumerateAvailableTransitions(i, nullptr, MessageFn); }, 0,
       CALLS(engine, AvailableTransitions)},
      {"tavEnumerateAvailableEffects",
       [](auto i) { return tavEnumerateAvailableEffects(i, nullptr, MessageFn); }, 0,
       CALLS(engine, AvailableEffects)},
      {"tavEnumerateAvailableCodecs", [](auto i) { return tavEnumerateAvailableCodecs(i, CodecFn, nullptr); },
       0, CALLS(engine, AvailableCodecs)},
      {"tavGenerateTransitionImages",
       [](auto i) {
         return tavGenerateTransitionImages(i, nullptr, 0, &g_image, &g_image, 1, 1, 1, nullptr, BufferFn);
       },
       0,
       [](D& d) {
         EXPECT_CALL(d.engine, GenerateTransitionImages).WillOnce(Return(std::vector<uint8_t>(4)));
       }},
      {"tavNetStartListener", [](auto i) { return tavNetStartListener(i); }, 0, nullptr},
      {"tavNetWSCloseClient", [](auto i) { return tavNetWSCloseClient(i); }, 0, nullptr},
      {"tavNetStopListener", [](auto i) { return tavNetStopListener(i); }, 0,
       CALLS(engine, StopNetworkClockSync)},
      {"tavNetSetServiceConfig", [](auto i) { return tavNetSetServiceConfig(i, &g_config); }, 0,
       CALLS(stage, SetApplicationVersion(ElementsAre(7, 1, 2, 3)))},
      {"tavNetSetWSCallbacks",
       [](auto i) { return tavNetSetWSCallbacks(i, nullptr, nullptr, nullptr, nullptr); }, 0,
       CALLS(hub, SetEndpointCallbacks)},
      {"tavNetWSSendClient", [](auto i) { return tavNetWSSendClient(i, 4, Handed("abc")); }, 0,
       CALLS(hub, SendCommand(1, _, _))},
      {"tavNetSendNetworkAPIMessage", [](auto i) { return tavNetSendNetworkAPIMessage(i, Handed("abc")); }, 0,
       CALLS(hub, SendCommand(7, _, _))},
      {"tavNetSetNetworkMessageData", [](auto i) { return tavNetSetNetworkMessageData(i, DataOf("ab"), 2); }, 0,
       CALLS(hub, SetNetworkMessageData)},
      {"tavNetSetConfigurationData", [](auto i) { return tavNetSetConfigurationData(i, DataOf("ab"), 2); }, 0,
       CALLS(hub, SetConfigurationData)},
      {"tavLinkRegisterCallback", [](auto i) { return tavLinkRegisterCallback(i, nullptr, LinkFn); }, 0,
       CALLS(hub, RegisterLinkCallback)},
      {"tavLinkAction", [](auto i) { return tavLinkAction(i, "a", 1); }, -1, CALLS(hub, HasLinkCallback)},
      {"tavResiSetPreserveFiles", [](auto i) { return tavResiSetPreserveFiles(i); }, 0, nullptr},
      {"tavResiSetProcessLocation", [](auto i) { return tavResiSetProcessLocation(i, "/opt/enc"); }, 0,
       CALLS(resi, SetProcessLocation)},
      {"tavResiSetAccessToken", [](auto i) { return tavResiSetAccessToken(i, "secret"); }, 0,
       CALLS(resi, SetAccessToken)},
      {"tavResiBeginPluginRemoval", [](auto i) { return tavResiBeginPluginRemoval(i); }, 0,
       CALLS(resi, BeginPluginRemoval)},
      {"tavResiBeginUpdate", [](auto i) { return tavResiBeginUpdate(i); }, 0, CALLS(resi, BeginUpdate)},
      {"tavResiEndUpdate", [](auto i) { return tavResiEndUpdate(i); }, 0, CALLS(resi, EndUpdate)},
      {"tavResiRefreshDestinationGroups", [](auto i) { return tavResiRefreshDestinationGroups(i); }, 0,
       CALLS(resi, RefreshDestinationGroups)},
      {"tavResiAbortRemoteStream", [](auto i) { return tavResiAbortRemoteStream(i); }, 0,
       CALLS(resi, AbortRemoteRequest)},
      {"tavResiAbortFileUpload", [](auto i) { return tavResiAbortFileUpload(i); }, 0,
       CALLS(resi, AbortFileUpload)},
      {"tavResiPrepareForShutdown", [](auto i) { return tavResiPrepareForShutdown(i); }, 0,
       CALLS(resi, PrepareForShutdown)},
      {"tavResiEnumerateEncoderProfiles",
       [](auto i) { return tavResiEnumerateEncoderProfiles(i, nullptr, RecordFn); }, 0,
       CALLS(resi, EnumerateEncoderProfiles)},
      {"tavResiEnumerateDestinationGroups",
       [](auto i) { return tavResiEnumerateDestinationGroups(i, nullptr, RecordFn); }, 0,
       CALLS(resi, EnumerateDestinationGroups)},
      {"tavMigrateDocument", [](auto i) { return tavMigrateDocument(i, "/in", "/out", 0); }, 0,
       CALLS(process, MigrateDocument)},
  };
}

TEST(ExportsTable, InstanceChecksThenTheControllerCall) {
  for (const ExportCase& c : AllExports()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(nullptr), c.missing) << "null instance";

    {
      // Strict: a shutting-down instance reaches nothing.
      Doubles<StrictMock> closing;
      closing.shuttingDown = true;
      EXPECT_EQ(c.call(closing.Handle()), c.closing) << "shutting down";
    }
    if (c.effect) {
      D live;
      c.effect(live);
      EXPECT_EQ(c.call(live.Handle()), c.success) << "live";
    } else {
      Doubles<StrictMock> live;
      EXPECT_EQ(c.call(live.Handle()), c.success) << "live";
    }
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
      {"preroll action: junk",
       [&](auto i) { return tavTriggerPrerollAction(i, 1, DataOf(kJunk), 4, nullptr, 0, 0); }, -1},
      {"preroll action: negative length",
       [&](auto i) { return tavTriggerPrerollAction(i, 1, DataOf(action), -1, nullptr, 0, 0); }, -1},
      {"preroll action: null bytes with a length",
       [&](auto i) { return tavTriggerPrerollAction(i, 1, nullptr, 4, nullptr, 0, 0); }, -1},
      {"preroll action: not enabled",
       [&](auto i) { return tavTriggerPrerollAction(i, 1, DataOf(disabled), SizeOf(disabled), nullptr, 0, 0); },
       2},
      {"preroll action: no bytes is a disabled action",
       [&](auto i) { return tavTriggerPrerollAction(i, 1, nullptr, 0, nullptr, 0, 0); }, 2},
      {"preroll cue: junk", [&](auto i) { return tavTriggerPrerollCue(i, 1, DataOf(kJunk), 4, nullptr, 0, 0); },
       -1},
      {"clear slot: null item", [&](auto i) { return tavTriggerClearSlotAction(i, 0, 2, nullptr); }, -1},
      {"build index: zero index", [&](auto i) { return tavTriggerBuildIndex(i, 1, &g_uuid, 0); }, -1},
      {"build index: null slide", [&](auto i) { return tavTriggerBuildIndex(i, 1, nullptr, 1); }, -1},
      {"build index: zero handle", [&](auto i) { return tavTriggerBuildIndex(i, 0, &g_uuid, 1); }, -1},
      {"element update: null second",
       [&](auto i) { return tavTriggerSlideElementUpdate(i, 1, &g_uuid, nullptr); }, -1},
      {"element update: zero handle",
       [&](auto i) { return tavTriggerSlideElementUpdate(i, 0, &g_uuid, &g_uuid); }, -1},
      {"logo: junk", [&](auto i) { return tavTriggerLogo(i, 1, DataOf(kJunk), 4); }, -1},
      {"markers: junk", [&](auto i) { return tavUpdateMediaPlaybackMarkers(i, 1, 0, DataOf(kJunk), 4); }, -4},
      {"workspace: empty", [&](auto i) { return tavTriggerWorkspace(i, 1, DataOf(action), 0, 0); }, -1},
      {"workspace: null", [&](auto i) { return tavTriggerWorkspace(i, 1, nullptr, 3, 0); }, -1},
      {"workspace: junk", [&](auto i) { return tavTriggerWorkspace(i, 1, DataOf(kJunk), 4, 0); }, -1},
      {"clear groups: negative", [&](auto i) { return tavUpdateClearGroups(i, DataOf(action), -2); }, -1},
      {"clear groups: null with length", [&](auto i) { return tavUpdateClearGroups(i, nullptr, 2); }, -1},
      {"inspect: empty", [&](auto i) { return tavInspectAction(i, DataOf(action), 0); }, -1},
      {"inspect: junk", [&](auto i) { return tavInspectAction(i, DataOf(kJunk), 4); }, -4},
      {"transport: junk", [&](auto i) { return tavControlTransport(i, 1, DataOf(kJunk), 4); }, -1},
      {"timed update: junk", [&](auto i) { return tavUpdateTimedPlaybackSession(i, 1, DataOf(kJunk), 4); }, -1},
      {"timed status: null record", [&](auto i) { return tavGetTimedPlaybackSessionStatus(i, 1, nullptr); },
       -1},
      {"send data: null", [&](auto i) { return tavSendData(i, nullptr, 4); }, -1},
      {"send data: empty", [&](auto i) { return tavSendData(i, DataOf(action), 0); }, -1},
      {"send data: negative", [&](auto i) { return tavSendData(i, DataOf(action), -4); }, -1},
      {"send data: junk", [&](auto i) { return tavSendData(i, DataOf(kJunk), 4); }, -1},
      {"devices: null function", [&](auto i) { return tavEnumerateDevices(i, 0, nullptr, nullptr); }, -1},
      {"devices: video inputs", [&](auto i) { return tavEnumerateDevices(i, 2, nullptr, DeviceFn); }, -1},
      {"device callback: null", [&](auto i) { return tavAddDeviceChangedCallback(i, 0, nullptr, nullptr); },
       -1},
      {"device callback removal: null",
       [&](auto i) { return tavRemoveDeviceChangedCallback(i, 0, nullptr, nullptr); }, -1},
      {"clock sources: null", [&](auto i) { return tavEnumerateClockSources(i, nullptr, nullptr); }, -1},
      {"clock source: junk", [&](auto i) { return tavSetClockSource(i, DataOf(kJunk), 4); }, -1},
      {"clock source: length past 2 GiB",
       [&](auto i) { return tavSetClockSource(i, DataOf(action), 0x80000000u); }, -1},
      {"clock callback: null", [&](auto i) { return tavAddClockSourceChangedCallback(i, nullptr, nullptr); },
       -1},
      {"identification: null name", [&](auto i) { return tavShowIdentificationOverlay(i, nullptr); }, -1},
      {"foreground audio: index 2", [&](auto i) { return tavSetForegroundMediaAudioBehavior(i, 2, 1); }, -1},
      {"foreground audio: index -1", [&](auto i) { return tavSetForegroundMediaAudioBehavior(i, -1, 1); },
       -1},
      {"sidebar: null", [&](auto i) { return tavSetSidebarPreviewScreenID(i, nullptr); }, -1},
      {"test pattern preview: no texture",
       [&](auto i) { return tavRenderTestPatternPreview(i, DataOf(action), SizeOf(action), nullptr, 4, 4); }, -1},
      {"test pattern preview: zero width",
       [&](auto i) { return tavRenderTestPatternPreview(i, DataOf(action), SizeOf(action), &g_int, 0, 4); }, -1},
      {"test pattern preview: junk",
       [&](auto i) { return tavRenderTestPatternPreview(i, DataOf(kJunk), 4, &g_int, 4, 4); }, -1},
      {"output window: null", [&](auto i) { return tavCreateOutputWindow(i, nullptr); }, -1},
      {"gpu: null result", [&](auto i) { return tavGpuMeetsMinRequirement(i, nullptr); }, -1},
      {"capture: null", [&](auto i) { return tavStartScreenCapture(i, nullptr, 4, &g_int); }, -1},
      {"capture: no error slot",
       [&](auto i) { return tavStartScreenCapture(i, DataOf(action), SizeOf(action), nullptr); }, -1},
      {"capture: junk", [&](auto i) { return tavStartScreenCapture(i, DataOf(kJunk), 4, &g_int); }, -4},
      {"stop capture: null", [&](auto i) { return tavStopScreenCapture(i, nullptr); }, -1},
      {"stop local capture: null", [&](auto i) { return tavStopLocalScreenCapture(i, nullptr); }, -1},
      {"audio inputs: negative", [&](auto i) { return tavUpdateAudioInputs(i, DataOf(action), -1); }, -1},
      {"audio inputs: junk", [&](auto i) { return tavUpdateAudioInputs(i, DataOf(kJunk), 4); }, -1},
      {"monitor audio: negative", [&](auto i) { return tavStartMonitoringAudioInput(i, -1); }, -1},
      {"unmonitor audio: negative", [&](auto i) { return tavStopMonitoringAudioInput(i, -1); }, -1},
      {"monitor video audio: negative", [&](auto i) { return tavStartMonitoringVideoInputAudio(i, -1); }, -1},
      {"unmonitor video audio: negative", [&](auto i) { return tavStopMonitoringVideoInputAudio(i, -1); },
       -1},
      {"preview input: negative", [&](auto i) { return tavPreviewVideoInput(i, -1); }, -1},
      {"video inputs: empty", [&](auto i) { return tavUpdateVideoInputs(i, DataOf(action), 0); }, -1},
      {"video inputs: junk", [&](auto i) { return tavUpdateVideoInputs(i, DataOf(kJunk), 4); }, -1},
      {"ndi: null", [&](auto i) { return tavUpdateNDIFinderSettings(i, nullptr); }, -1},
      {"metadata: null function",
       [&](auto i) { return tavGetMediaMetadata(i, "m", 1, 0, 0, nullptr, nullptr); }, -1},
      {"metadata: negative",
       [&](auto i) { return tavGetMediaMetadata(i, "m", -1, 0, 0, nullptr, MetadataFn); }, -1},
      {"snapshot: null function",
       [&](auto i) { return tavGetPreviewSnapshot(i, 1, 1, 1, nullptr, 0, nullptr, nullptr); }, -1},
      {"ndi modes: null", [&](auto i) { return tavEnumerateAvailableNDIModes(i, nullptr, nullptr); }, -1},
      {"transitions: null", [&](auto i) { return tavEnumerateAvailableTransitions(i, nullptr, nullptr); },
       -1},
      {"effects: null", [&](auto i) { return tavEnumerateAvailableEffects(i, nullptr, nullptr); }, -1},
      {"codecs: null", [&](auto i) { return tavEnumerateAvailableCodecs(i, nullptr, nullptr); }, -1},
      {"transition images: null function",
       [&](auto i) {
         return tavGenerateTransitionImages(i, nullptr, 0, &g_image, &g_image, 1, 1, 1, nullptr, nullptr);
       },
       -1},
      {"transition images: null image",
       [&](auto i) {
         return tavGenerateTransitionImages(i, nullptr, 0, &g_image, nullptr, 1, 1, 1, nullptr, BufferFn);
       },
       -1},
      {"transition images: sizes differ",
       [&](auto i) {
         return tavGenerateTransitionImages(i, nullptr, 0, &g_image, &wide, 1, 1, 1, nullptr, BufferFn);
       },
       -1},
      {"transition images: product overflows",
       [&](auto i) {
         return tavGenerateTransitionImages(i, nullptr, 0, &g_image, &g_image, 1 << 30, 1 << 30, 1 << 30,
                                            nullptr, BufferFn);
       },
       -1},
      {"transition images: negative factor",
       [&](auto i) {
         return tavGenerateTransitionImages(i, nullptr, 0, &g_image, &g_image, 1, -1, 1, nullptr, BufferFn);
       },
       -1},
      {"transition images: junk",
       [&](auto i) {
         return tavGenerateTransitionImages(i, DataOf(kJunk), 4, &g_image, &g_image, 1, 1, 1, nullptr,
                                            BufferFn);
       },
       -1},
      {"service config: null", [&](auto i) { return tavNetSetServiceConfig(i, nullptr); }, -1},
      {"send client: null record", [&](auto i) { return tavNetWSSendClient(i, 1, nullptr); }, -1},
      {"send api: null record", [&](auto i) { return tavNetSendNetworkAPIMessage(i, nullptr); }, -1},
      {"message data: negative", [&](auto i) { return tavNetSetNetworkMessageData(i, DataOf("ab"), -1); }, -1},
      {"configuration: null with length", [&](auto i) { return tavNetSetConfigurationData(i, nullptr, 3); },
       -1},
      {"link register: null", [&](auto i) { return tavLinkRegisterCallback(i, nullptr, nullptr); }, -1},
      {"link action: empty", [&](auto i) { return tavLinkAction(i, "a", 0); }, -1},
      {"link action: null", [&](auto i) { return tavLinkAction(i, nullptr, 1); }, -1},
      {"resi location: null", [&](auto i) { return tavResiSetProcessLocation(i, nullptr); }, -1},
      {"resi token: null", [&](auto i) { return tavResiSetAccessToken(i, nullptr); }, -1},
      {"resi profiles: null", [&](auto i) { return tavResiEnumerateEncoderProfiles(i, nullptr, nullptr); },
       -1},
      {"resi groups: null", [&](auto i) { return tavResiEnumerateDestinationGroups(i, nullptr, nullptr); },
       -1},
      {"migrate: null input", [&](auto i) { return tavMigrateDocument(i, nullptr, "/out", 0); }, -1},
      {"migrate: null output", [&](auto i) { return tavMigrateDocument(i, "/in", nullptr, 0); }, -1},
  };
  tav::test::HostRecorder host;
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Strict: any call but these two fails.
    Doubles<StrictMock> live;
    EXPECT_CALL(live.process, ResolveHostRequest).Times(AnyNumber());
    EXPECT_CALL(live.hub, HasLinkCallback).Times(AnyNumber());
    EXPECT_EQ(c.call(live.Handle()), c.result);
    EXPECT_TRUE(live.queue.empty());
    EXPECT_TRUE(live.stored.empty());
  }
}

TEST(DataTransfer, AllocatesWithMallocSoTheCoreCanFreeIt) {
  void* block = tavDataTransferAlloc(64);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 64);
  std::free(block);
}

}  // namespace
