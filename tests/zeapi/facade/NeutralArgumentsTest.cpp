// Every operation of the interface, with neutral arguments, on a facade that was only constructed,
// one that runs and one that was terminated: nothing crashes or throws, and what an operation hands
// out is null or taken back. The life-cycle operations make the three states.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "FacadeFixture.h"

namespace {

// Objects an operation hands out go back to the engine; effect instances are the caller's.
void Keep(zeBHRender& facade, zeTexObj* object) {
  if (object) facade.ReleaseObject(object);
}
void Keep(zeBHRender&, zeBHFX* fx) { delete fx; }

struct Operation {
  const char* name;
  std::function<void(zeBHRender&)> call;
};

class NeutralArguments : public FacadeTest {
 protected:
  // Runs the table on a thread of its own while this one steps the clock: operations that wait for
  // a frame get one.
  void CallEverything() {
    zeTickerProperties ticker;
    const Operation operations[] = {
      {"Renderer", [&](zeBHRender& f) { f.Renderer(); }},
      {"TriggerResourceImage", [&](zeBHRender& f) { f.TriggerResourceImage(nullptr, 0, 0, 0); }},
      {"GetRenderClockSources", [&](zeBHRender& f) { f.GetRenderClockSources(); }},
      {"SetRenderClock", [&](zeBHRender& f) { f.SetRenderClock(zeRenderClockProps{}); }},
      {"ConfigurationChange", [&](zeBHRender& f) { f.ConfigurationChange(zeDeviceType{}, nullptr, zeDeviceChangeFlags{}); }},
      {"TriggerCIObject", [&](zeBHRender& f) { f.TriggerCIObject(nullptr, nullptr); }},
      {"RemoveOutput", [&](zeBHRender& f) { f.RemoveOutput(nullptr); }},
      {"ShowIdentificationOverlay", [&](zeBHRender& f) { f.ShowIdentificationOverlay(nullptr); }},
      {"HideIdentificationOverlay", [&](zeBHRender& f) { f.HideIdentificationOverlay(nullptr); }},
      {"GetOutput", [&](zeBHRender& f) { f.GetOutput(""); }},
      {"GetNDIOutput", [&](zeBHRender& f) { f.GetNDIOutput(nullptr); }},
      {"GetAllNDIDeviceNames", [&](zeBHRender& f) { f.GetAllNDIDeviceNames(); }},
      {"SetScreens", [&](zeBHRender& f) { f.SetScreens(0, nullptr); }},
      {"SetDisplays", [&](zeBHRender& f) { f.SetDisplays(0, nullptr); }},
      {"IsReady", [&](zeBHRender& f) { f.IsReady(); }},
      {"IsRunning", [&](zeBHRender& f) { f.IsRunning(); }},
      {"IsShutdown", [&](zeBHRender& f) { f.IsShutdown(); }},
      {"AllocAudioObj", [&](zeBHRender& f) { f.AllocAudioObj(nullptr, false); }},
      {"AddAudioObj", [&](zeBHRender& f) { f.AddAudioObj(nullptr); }},
      {"SetForegroundVideoActive", [&](zeBHRender& f) { f.SetForegroundVideoActive(false); }},
      {"SetMasterAudioLevel", [&](zeBHRender& f) { f.SetMasterAudioLevel(nullptr, 0); }},
      {"SetVideoTransitionAudioMultiplier", [&](zeBHRender& f) { f.SetVideoTransitionAudioMultiplier(nullptr, 0); }},
      {"SetAudioInputModeTransitionDuration", [&](zeBHRender& f) { f.SetAudioInputModeTransitionDuration(0); }},
      {"UpdateAudioObj", [&](zeBHRender& f) { f.UpdateAudioObj(nullptr, nullptr, 0, 0, zeAudioInBehaviorMode{}); }},
      {"RemoveAudioObject", [&](zeBHRender& f) { f.RemoveAudioObject(nullptr); }},
      {"EnableAudioInputAutoOff", [&](zeBHRender& f) { f.EnableAudioInputAutoOff(nullptr, nullptr); }},
      {"DisableAudioInputAutoOff", [&](zeBHRender& f) { f.DisableAudioInputAutoOff(nullptr); }},
      {"EnableAudioInputAutoOn", [&](zeBHRender& f) { f.EnableAudioInputAutoOn(nullptr, nullptr, 0); }},
      {"DisableAudioInputAutoOn", [&](zeBHRender& f) { f.DisableAudioInputAutoOn(nullptr); }},
      {"SetTexObjFX", [&](zeBHRender& f) { f.SetTexObjFX(nullptr, {}, 0); }},
      {"MakeTX", [&](zeBHRender& f) { Keep(f, f.MakeTX(zeTransition{})); }},
      {"FindAudioDevices", [&](zeBHRender& f) { f.FindAudioDevices(nullptr, 0); }},
      {"SetNumLayers", [&](zeBHRender& f) { f.SetNumLayers(0); }},
      {"SetLayerTargets", [&](zeBHRender& f) { f.SetLayerTargets({}, 0); }},
      {"SetOutputs", [&](zeBHRender& f) { f.SetOutputs(0, {}); }},
      {"SetOutput", [&](zeBHRender& f) { f.SetOutput(0, 0, nullptr, 0, nullptr, 0, 0, 0, 0, ScreenAlphaKeyMode{}, {}); }},
      {"ImagesForTransition", [&](zeBHRender& f) { f.ImagesForTransition(zeTransitionFrameRequestInfo{}); }},
      {"FreeImageBuffer", [&](zeBHRender& f) { f.FreeImageBuffer(nullptr); }},
      {"GetAvailableEffects", [&](zeBHRender& f) { f.GetAvailableEffects(); }},
      {"GetAvailableTransitions", [&](zeBHRender& f) { f.GetAvailableTransitions(); }},
      {"GetBackgroundEffects", [&](zeBHRender& f) { f.GetBackgroundEffects(); }},
      {"GetVideoOutput", [&](zeBHRender& f) { f.GetVideoOutput(0); }},
      {"RefreshAudioInputs", [&](zeBHRender& f) { f.RefreshAudioInputs(); }},
      {"GetAudioInput", [&](zeBHRender& f) { f.GetAudioInput(0); }},
      {"RefreshVideoOutputs", [&](zeBHRender& f) { f.RefreshVideoOutputs(); }},
      {"TriggerObject", [&](zeBHRender& f) { f.TriggerObject(nullptr, 0, 0, nullptr, std::nullopt, {}); }},
      {"IsActive", [&](zeBHRender& f) { f.IsActive(nullptr, false); }},
      {"RemovePendingObject", [&](zeBHRender& f) { f.RemovePendingObject(nullptr); }},
      {"AddTransportStatusObserverForLayer", [&](zeBHRender& f) { f.AddTransportStatusObserverForLayer(0, 0, nullptr, nullptr, zeTransportStatusCallback{}); }},
      {"RemoveTransportStatusObserverForLayer", [&](zeBHRender& f) { f.RemoveTransportStatusObserverForLayer(0, 0, nullptr, nullptr); }},
      {"AddMediaDidEndObserverForLayer", [&](zeBHRender& f) { f.AddMediaDidEndObserverForLayer(0, 0, nullptr, nullptr, zeMediaDidEndCallback{}); }},
      {"RemoveAllObserversForLayer", [&](zeBHRender& f) { f.RemoveAllObserversForLayer(0, 0); }},
      {"RemoveAllObserversForObject", [&](zeBHRender& f) { f.RemoveAllObserversForObject(nullptr); }},
      {"AddConfigurationChangeObserver", [&](zeBHRender& f) { f.AddConfigurationChangeObserver(nullptr, zeConfigurationChangeCallback{}); }},
      {"RemoveConfigurationChangeObserver", [&](zeBHRender& f) { f.RemoveConfigurationChangeObserver(nullptr); }},
      {"AddRenderClockSourceChangeObserver", [&](zeBHRender& f) { f.AddRenderClockSourceChangeObserver(nullptr, zeRenderClockSourceChangeCallback{}); }},
      {"RemoveRenderClockSourceChangeObserver", [&](zeBHRender& f) { f.RemoveRenderClockSourceChangeObserver(nullptr); }},
      {"RenderClockSourceChange", [&](zeBHRender& f) { f.RenderClockSourceChange(); }},
      {"SetOutputCloseButtonClickedObserver", [&](zeBHRender& f) { f.SetOutputCloseButtonClickedObserver(nullptr, zeOutputCloseButtonCallback{}); }},
      {"ClearOutputCloseButtonClickedObserver", [&](zeBHRender& f) { f.ClearOutputCloseButtonClickedObserver(); }},
      {"SetVideoInputStatusChangeObserver", [&](zeBHRender& f) { f.SetVideoInputStatusChangeObserver(nullptr, zeVideoInputStatusCallback{}); }},
      {"ClearVideoInputModeChangeObserver", [&](zeBHRender& f) { f.ClearVideoInputModeChangeObserver(); }},
      {"SetAudioInStatusObserver", [&](zeBHRender& f) { f.SetAudioInStatusObserver(nullptr, zeAudioInStatusCallback{}); }},
      {"ClearAudioInStatusObserver", [&](zeBHRender& f) { f.ClearAudioInStatusObserver(); }},
      {"MediaFileSnapshot", [&](zeBHRender& f) { f.MediaFileSnapshot(0, nullptr, 0, 0, nullptr, zeFlipMode{}, 0, zeAlphaType{}); }},
      {"MediaFileSnapshotPNG", [&](zeBHRender& f) { f.MediaFileSnapshotPNG(0, 0, 0, nullptr, zeFlipMode{}, 0, zeAlphaType{}, {}); }},
      {"SetObjectOffset", [&](zeBHRender& f) { f.SetObjectOffset(nullptr, 0, 0); }},
      {"SetObjectOpacity", [&](zeBHRender& f) { f.SetObjectOpacity(nullptr, 0); }},
      {"LockBuffer", [&](zeBHRender& f) { f.LockBuffer(nullptr, 0, 0, 0, 0, false, false, {}); }},
      {"LockMSBuffer", [&](zeBHRender& f) { f.LockMSBuffer(nullptr, 0, {}); }},
      {"SetAudioDevice", [&](zeBHRender& f) { f.SetAudioDevice(nullptr); }},
      {"SetNumMappedChannels", [&](zeBHRender& f) { f.SetNumMappedChannels(0); }},
      {"SetAudioDeviceCI", [&](zeBHRender& f) { f.SetAudioDeviceCI(nullptr); }},
      {"SetAudioDelay", [&](zeBHRender& f) { f.SetAudioDelay(0, 0); }},
      {"SetAudioScale", [&](zeBHRender& f) { f.SetAudioScale(0, 0); }},
      {"SetCIAudioScale", [&](zeBHRender& f) { f.SetCIAudioScale(0); }},
      {"ShowStats", [&](zeBHRender& f) { f.ShowStats(0); }},
      {"ClearLayer", [&](zeBHRender& f) { f.ClearLayer(0, 0, 0, std::nullopt); }},
      {"ClearVideoInputPreview", [&](zeBHRender& f) { f.ClearVideoInputPreview(); }},
      {"TriggerLiveVideoInputPreview", [&](zeBHRender& f) { f.TriggerLiveVideoInputPreview(nullptr, nullptr, nullptr); }},
      {"AllocImagePlayer", [&](zeBHRender& f) { Keep(f, f.AllocImagePlayer(nullptr)); }},
      {"AllocVideoPlayer", [&](zeBHRender& f) { Keep(f, f.AllocVideoPlayer(nullptr, nullptr)); }},
      {"AllocAudioPlayer", [&](zeBHRender& f) { Keep(f, f.AllocAudioPlayer(nullptr)); }},
      {"AllocLiveVideoPlayer", [&](zeBHRender& f) { Keep(f, f.AllocLiveVideoPlayer(nullptr)); }},
      {"ReleaseObject", [&](zeBHRender& f) { f.ReleaseObject(nullptr); }},
      {"MediaFileOpen", [&](zeBHRender& f) { f.MediaFileOpen(std::string(), nullptr, {}, 0); }},
      {"MediaFileClose", [&](zeBHRender& f) { f.MediaFileClose(false); }},
      {"EnableOutputIdentification", [&](zeBHRender& f) { f.EnableOutputIdentification(); }},
      {"DisableOutputIdentification", [&](zeBHRender& f) { f.DisableOutputIdentification(); }},
      {"EnableScreenIdentification", [&](zeBHRender& f) { f.EnableScreenIdentification(); }},
      {"DisableScreenIdentification", [&](zeBHRender& f) { f.DisableScreenIdentification(); }},
      {"Play", [&](zeBHRender& f) { f.Play(0, 0, 0); }},
      {"Pause", [&](zeBHRender& f) { f.Pause(0, 0, 0); }},
      {"TogglePlayback", [&](zeBHRender& f) { f.TogglePlayback(0, 0, 0); }},
      {"Rewind", [&](zeBHRender& f) { f.Rewind(0, 0, 0); }},
      {"FastForward", [&](zeBHRender& f) { f.FastForward(0, 0, 0); }},
      {"Skip", [&](zeBHRender& f) { f.Skip(0, 0, 0, 0); }},
      {"StepByCount", [&](zeBHRender& f) { f.StepByCount(0, 0, 0, 0); }},
      {"GoToBeginning", [&](zeBHRender& f) { f.GoToBeginning(0, 0, 0, 0); }},
      {"GoToEnd", [&](zeBHRender& f) { f.GoToEnd(0, 0, 0, 0); }},
      {"SeekToTime", [&](zeBHRender& f) { f.SeekToTime(0, 0, 0, 0); }},
      {"SeekToPercent", [&](zeBHRender& f) { f.SeekToPercent(0, 0, 0, 0); }},
      {"SetInPoint", [&](zeBHRender& f) { f.SetInPoint(0, 0, 0); }},
      {"SetOutPoint", [&](zeBHRender& f) { f.SetOutPoint(0, 0, 0); }},
      {"SetScaleMode", [&](zeBHRender& f) { f.SetScaleMode(zeScaleMode{}, zePositionAlignment{}, 0, 0, 0); }},
      {"SetFlipMode", [&](zeBHRender& f) { f.SetFlipMode(zeFlipMode{}, 0, 0, 0); }},
      {"SetPlayRate", [&](zeBHRender& f) { f.SetPlayRate(0, 0, 0, 0); }},
      {"SetNativeRotation", [&](zeBHRender& f) { f.SetNativeRotation(0, 0, 0, 0); }},
      {"SetAlphaType", [&](zeBHRender& f) { f.SetAlphaType(zeAlphaType{}, 0, 0, 0); }},
      {"BeginScrub", [&](zeBHRender& f) { f.BeginScrub(0, 0, 0, 0); }},
      {"EndScrub", [&](zeBHRender& f) { f.EndScrub(0, 0, 0, 0); }},
      {"SetEffects", [&](zeBHRender& f) { f.SetEffects({}, 0, 0, 0); }},
      {"UpdateEffect", [&](zeBHRender& f) { f.UpdateEffect(zeEffect{}, 0, 0, 0); }},
      {"GetCurrentRenderTime", [&](zeBHRender& f) { f.GetCurrentRenderTime(); }},
      {"UpdateOutputChannelMap", [&](zeBHRender& f) { f.UpdateOutputChannelMap(0, 0, nullptr); }},
      {"UpdateInspectorChannelMap", [&](zeBHRender& f) { f.UpdateInspectorChannelMap(0, nullptr); }},
      {"HasSDIorNDIOutput", [&](zeBHRender& f) { f.HasSDIorNDIOutput(nullptr); }},
      {"SetMuteState", [&](zeBHRender& f) { f.SetMuteState(0, 0, 0, nullptr); }},
      {"SetToneState", [&](zeBHRender& f) { f.SetToneState(0, 0, 0, nullptr); }},
      {"SetCIToneState", [&](zeBHRender& f) { f.SetCIToneState(0, 0, nullptr); }},
      {"SetCIMuteState", [&](zeBHRender& f) { f.SetCIMuteState(0, 0, nullptr); }},
      {"SetAudioFade", [&](zeBHRender& f) { f.SetAudioFade(0, 0, 0, 0, 0); }},
      {"SetAudioChannelInfo", [&](zeBHRender& f) { f.SetAudioChannelInfo(nullptr, 0, 0, 0, 0); }},
      {"CreateTimecodeCapture", [&](zeBHRender& f) { f.CreateTimecodeCapture(nullptr, 0, 0, 0); }},
      {"DestroyTimecodeCapture", [&](zeBHRender& f) { f.DestroyTimecodeCapture(); }},
      {"GetTimecodeTime", [&](zeBHRender& f) { f.GetTimecodeTime(nullptr, nullptr); }},
      {"GetTimecodeFPS", [&](zeBHRender& f) { f.GetTimecodeFPS(nullptr); }},
      {"EnableTimecodeMonitor", [&](zeBHRender& f) { f.EnableTimecodeMonitor(false); }},
      {"SetTimecodeMonitorLevel", [&](zeBHRender& f) { f.SetTimecodeMonitorLevel(0); }},
      {"SetScreenBackgroundColor", [&](zeBHRender& f) { f.SetScreenBackgroundColor(nullptr, zeCOLOR{}, 0, 0); }},
      {"CreateSlide", [&](zeBHRender& f) { Keep(f, f.CreateSlide(0, 0, zeScaleMode{})); }},
      {"CreateSecondarySlide", [&](zeBHRender& f) { Keep(f, f.CreateSecondarySlide(nullptr)); }},
      {"CreateSlideElement", [&](zeBHRender& f) { Keep(f, f.CreateSlideElement(nullptr, nullptr)); }},
      {"CreateSlideVideoElement", [&](zeBHRender& f) { Keep(f, f.CreateSlideVideoElement(nullptr, nullptr, {})); }},
      {"CreateSlideLiveVideoElement", [&](zeBHRender& f) { Keep(f, f.CreateSlideLiveVideoElement(nullptr, nullptr, {}, false)); }},
      {"CreateSlideTargetPreviewElement", [&](zeBHRender& f) { Keep(f, f.CreateSlideTargetPreviewElement(nullptr, nullptr, nullptr)); }},
      {"CreateBackgroundEffectView", [&](zeBHRender& f) { f.CreateBackgroundEffectView(nullptr); }},
      {"RemoveBackgroundEffectViews", [&](zeBHRender& f) { f.RemoveBackgroundEffectViews(); }},
      {"CreateMultiSegmentScrollingElement", [&](zeBHRender& f) { Keep(f, f.CreateMultiSegmentScrollingElement(nullptr, nullptr, ticker)); }},
      {"UpdateMultiSegmentScrollingElement", [&](zeBHRender& f) { f.UpdateMultiSegmentScrollingElement(nullptr, nullptr, nullptr, ticker); }},
      {"UpdateCompleteSlideTickerElement", [&](zeBHRender& f) { f.UpdateCompleteSlideTickerElement(nullptr); }},
      {"CreateTargetStream", [&](zeBHRender& f) { f.CreateTargetStream(nullptr, nullptr, nullptr, zeStreamStatusCallback{}); }},
      {"ValidateEncoder", [&](zeBHRender& f) { f.ValidateEncoder(zeOutputStreamProps{}); }},
      {"GetAvailableCodecs", [&](zeBHRender& f) { f.GetAvailableCodecs(); }},
      {"StartStream", [&](zeBHRender& f) { f.StartStream(0); }},
      {"StopStream", [&](zeBHRender& f) { f.StopStream(0); }},
      {"StopLocalStreams", [&](zeBHRender& f) { f.StopLocalStreams(0); }},
      {"ReleaseStream", [&](zeBHRender& f) { f.ReleaseStream(0); }},
      {"TriggerSlideElement", [&](zeBHRender& f) { f.TriggerSlideElement(nullptr, nullptr, 0, 0); }},
      {"TriggerSlide", [&](zeBHRender& f) { f.TriggerSlide(nullptr, 0, 0, zeCOLOR{}, std::nullopt, 0); }},
      {"CreateRenderView", [&](zeBHRender& f) { f.CreateRenderView(zeRenderPreviewOptions{}); }},
      {"DestroyRenderView", [&](zeBHRender& f) { f.DestroyRenderView(nullptr); }},
      {"CreateNDI", [&](zeBHRender& f) { f.CreateNDI(nullptr, zeIOMode{}, nullptr); }},
      {"CreateSyphon", [&](zeBHRender& f) { f.CreateSyphon(nullptr, 0, 0, nullptr); }},
      {"UpdateWindowedOutput", [&](zeBHRender& f) { f.UpdateWindowedOutput(std::string(), zeTarget{}); }},
      {"SetSidebarPreviewTarget", [&](zeBHRender& f) { f.SetSidebarPreviewTarget(zeTarget{}); }},
      {"AddOutput", [&](zeBHRender& f) { f.AddOutput(nullptr); }},
      {"StartOutputs", [&](zeBHRender& f) { f.StartOutputs(); }},
      {"StopOutputs", [&](zeBHRender& f) { f.StopOutputs(false); }},
      {"GetAvailableNDIOutputModes", [&](zeBHRender& f) { f.GetAvailableNDIOutputModes(0, nullptr); }},
      {"UpdateNDIFinderSettings", [&](zeBHRender& f) { f.UpdateNDIFinderSettings(false, nullptr, nullptr); }},
      {"SetVideoInput", [&](zeBHRender& f) { f.SetVideoInput(IBHRender::VideoInput{}); }},
      {"UpdateVideoInput", [&](zeBHRender& f) { f.UpdateVideoInput(IBHRender::VideoInput{}); }},
      {"SwitchVideoInput", [&](zeBHRender& f) { f.SwitchVideoInput(0, 0); }},
      {"GetVideoInputInfo", [&](zeBHRender& f) { f.GetVideoInputInfo(0); }},
      {"RemoveVideoInput", [&](zeBHRender& f) { f.RemoveVideoInput(0); }},
      {"StartUpdateInputs", [&](zeBHRender& f) { f.StartUpdateInputs(); }},
      {"SetTextureCacheSize", [&](zeBHRender& f) { f.SetTextureCacheSize(0); }},
      {"EnableSDIGroupSync", [&](zeBHRender& f) { f.EnableSDIGroupSync(false); }},
      {"EnableTheOutput", [&](zeBHRender& f) { f.EnableTheOutput(nullptr, 0); }},
      {"StartNetworkClockSync", [&](zeBHRender& f) { f.StartNetworkClockSync(0, {}); }},
      {"StopNetworkClockSync", [&](zeBHRender& f) { f.StopNetworkClockSync(); }},
      {"SetClockSyncMachineList", [&](zeBHRender& f) { f.SetClockSyncMachineList({}); }},
      {"GetClockSyncRemoteOffset", [&](zeBHRender& f) { f.GetClockSyncRemoteOffset(); }},
      {"CreateExternallyRenderedObject", [&](zeBHRender& f) { Keep(f, f.CreateExternallyRenderedObject(nullptr, 0, 0)); }},
      {"GroupBegin", [&](zeBHRender& f) { f.GroupBegin(); }},
      {"GroupEnd", [&](zeBHRender& f) { f.GroupEnd(); }},
      {"SetOutputDelay", [&](zeBHRender& f) { f.SetOutputDelay(nullptr, 0); }},
      {"RenderPreview", [&](zeBHRender& f) { f.RenderPreview(zePreviewLocation{}, nullptr, 0, 0); }},
      {"SetExternalRenderer", [&](zeBHRender& f) { f.SetExternalRenderer(nullptr, nullptr, 0); }},
      {"PublishUpdate", [&](zeBHRender& f) { f.PublishUpdate(nullptr); }},
      {"GetDuration", [&](zeBHRender& f) { f.GetDuration(nullptr); }},
      {"SetIsConsideredForegroundForAudioInput", [&](zeBHRender& f) { f.SetIsConsideredForegroundForAudioInput(nullptr, false); }},
      {"GPUMeetsMinimumRequirements", [&](zeBHRender& f) { f.GPUMeetsMinimumRequirements(); }},
      {"SetBeamwayInputs", [&](zeBHRender& f) { f.SetBeamwayInputs({}); }},
      {"SendAirplayData", [&](zeBHRender& f) { f.SendAirplayData(nullptr, 0); }},
      {"HasAlpha", [&](zeBHRender& f) { f.HasAlpha(nullptr); }},
      {"CreateAudio", [&](zeBHRender& f) { f.CreateAudio(nullptr, nullptr, 0, 0); }},
    };
    std::atomic<bool> done{false};
    std::thread caller([&] {
      for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        EXPECT_NO_THROW(operation.call(*facade)) << operation.name;
      }
      done = true;
    });
    const bool finished = Eventually(
        [&] {
          clock->AwaitWaiters(1, 10);
          clock->AdvanceToNextDeadline();
          return done.load();
        },
        60000);
    caller.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(std::size(operations), 188u) << "the interface's operations but the life cycle";
  }
};

TEST_F(NeutralArguments, AConstructedFacade) {
  Make();
  CallEverything();
  EXPECT_GT(log.Count("Called before render create -- resulting call will have no affect"), 0);
}

TEST_F(NeutralArguments, ARunningFacade) {
  Make();
  ASSERT_EQ(facade->Startup(), kErrorNone);
  facade->Restart();
  ASSERT_TRUE(RunUntilComposing());
  CallEverything();
  facade->StartOutputs();
  EXPECT_TRUE(RunFrames(2)) << "frames go on once the outputs are started again";
}

TEST_F(NeutralArguments, ATerminatedFacade) {
  Make();
  ASSERT_EQ(facade->Startup(), kErrorNone);
  StopCompositor();
  StopMainOutput();
  facade->Terminate();
  CallEverything();
}

}  // namespace
