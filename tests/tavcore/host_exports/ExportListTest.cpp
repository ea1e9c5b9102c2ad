// The host binds these names in libTavCore.so; each must be in its dynamic symbol table, plain
// except for the link registration, which the host binds by its decorated name.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/Command.h"
#include "support/SharedLibrary.h"

namespace {

const char* const kPlainExports[] = {
    "tavAcquireTriggerHandle", "tavAddClockSourceChangedCallback", "tavAnalyticRecord", "tavAddDeviceChangedCallback",
    "tavCancelAutoAdvance", "tavChordTranspose", "tavControlTransport", "tavCreateInstance", "tavCreateOutputWindow",
    "tavCreateRenderView", "tavCreateTimedPlaybackSession", "tavDataTransferAlloc", "tavDestroyInstance",
    "tavDestroyRenderView",
    "tavDestroyTimedPlaybackSession", "tavDisableLookIdentification", "tavDisableScreenIdentification",
    "tavEnumerateAvailableCodecs", "tavEnumerateAvailableEffects", "tavEnumerateAvailableNDIModes",
    "tavEnumerateAvailableTransitions", "tavEnumerateClockSources", "tavEnumerateDevices",
    "tavGenerateTransitionImages", "tavGetMediaMetadata", "tavGetPreviewSnapshot", "tavGetTimedPlaybackSessionStatus",
    "tavGpuMeetsMinRequirement", "tavHideIdentificationOverlays", "tavHideOutputs", "tavHideStageMessage",
    "tavIdentifyLook", "tavIdentifyScreens", "tavInitializeGPU", "tavInspectAction", "tavLinkAction",
    "tavMigrateDocument", "tavNetSendNetworkAPIMessage", "tavNetSetConfigurationData", "tavNetSetNetworkMessageData",
    "tavNetSetServiceConfig", "tavNetSetWSCallbacks", "tavNetStartListener", "tavNetStopListener",
    "tavNetWSCloseClient", "tavNetWSSendClient", "tavPreviewVideoInput", "tavRemoveClockSourceChangedCallback",
    "tavRemoveDeviceChangedCallback", "tavRenderPreview", "tavRenderTestPatternPreview", "tavResiAbortFileUpload",
    "tavResiAbortRemoteStream", "tavResiBeginPluginRemoval", "tavResiBeginUpdate", "tavResiEndUpdate",
    "tavResiEnumerateDestinationGroups", "tavResiEnumerateEncoderProfiles", "tavResiPrepareForShutdown",
    "tavResiRefreshDestinationGroups", "tavResiSetAccessToken", "tavResiSetPreserveFiles",
    "tavResiSetProcessLocation", "tavSendData", "tavSendStageMessage", "tavSetClockSource",
    "tavSetForegroundMediaAudioBehavior", "tavSetOnScreenStatsVisible", "tavSetSidebarPreviewScreenID",
    "tavShowIdentificationOverlay", "tavShowOutputs", "tavStackWalkWin", "tavStartMonitoringAudioInput",
    "tavStartMonitoringVideoInputAudio", "tavStartScreenCapture", "tavStopLocalScreenCapture",
    "tavStopMonitoringAudioInput", "tavStopMonitoringVideoInputAudio", "tavStopScreenCapture",
    "tavTriggerActivateWithHandle", "tavTriggerBuildIndex", "tavTriggerClearAllAction", "tavTriggerClearLayerAction",
    "tavTriggerClearSlotAction", "tavTriggerLogo", "tavTriggerPrerollAction", "tavTriggerPrerollCue",
    "tavTriggerSlideElementUpdate", "tavTriggerSlideOnStageOnlyAction", "tavTriggerTestPattern",
    "tavTriggerWorkspace", "tavUpdateAudioInputs", "tavUpdateClearGroups", "tavUpdateMediaPlaybackMarkers",
    "tavUpdateNDIFinderSettings", "tavUpdateTimedPlaybackSession", "tavUpdateVideoInputs",
};

// Returns TavResult; takes (TavCoreInstance*, void*, void (*)(void*, int, TavDataOut*, void*)).
const char kLinkRegistration[] = "_Z23tavLinkRegisterCallbackP15TavCoreInstancePvPFvS1_iP10TavDataOutS1_E";

TEST(ExportList, EveryEntryPointIsInTheDynamicSymbolTable) {
  std::istringstream listing(
      tavtest::RunCommand("nm -D --defined-only " + tavtest::SharedLibrary::Path("libTavCore.so")).output);
  std::set<std::string> functions;
  std::string address, type, name;
  while (listing >> address >> type >> name)
    // The host's entry family (the analytics recorder's C functions are another family).
    if (type == "T" && (name.rfind("tav", 0) == 0 || name.rfind("_Z", 0) == 0)) functions.insert(name);
  std::set<std::string> expected(std::begin(kPlainExports), std::end(kPlainExports));
  expected.insert(kLinkRegistration);
  // Exactly these: nothing of the core's internals leaks into the table, and the link registration
  // is there by its decorated name only.
  EXPECT_EQ(functions, expected);
  EXPECT_FALSE(functions.count("tavLinkRegisterCallback")) << "link registration must not be a plain name";
}

TEST(ExportList, AHostFindsThemByName) {
  tavtest::SharedLibrary core("libTavCore.so");
  for (const char* name : kPlainExports) EXPECT_NE(core.Find(name), nullptr) << name;
  EXPECT_NE(core.Find(kLinkRegistration), nullptr);
}

}  // namespace
