// Every operation of the interface, with neutral arguments, on a facade that was only constructed,
// one that runs and one that was terminated: nothing crashes or throws, and what an operation hands
// out is null or taken back. The life-cycle operations make the three states.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>
#include <thread>

#include "FacadeFixture.h"

namespace {

// What an operation answered, in the words the table compares.
std::string Said(const void* pointer) { return pointer ? "object" : "null"; }
std::string Said(bool answer) { return answer ? "true" : "false"; }
std::string Said(int answer) { return std::to_string(answer); }
std::string Said(int64_t answer) { return std::to_string(answer); }
std::string Said(double answer) { return answer == 0.0 ? "0" : "time"; }
template <typename T>
std::string Said(const std::vector<T>& list) {
  return list.empty() ? "empty" : "items";
}

// Objects an operation hands out go back to the engine; effect instances are the caller's.
std::string Keep(zeBHRender& facade, zeTexObj* object) {
  if (object) facade.ReleaseObject(object);
  return Said(object);
}
std::string Keep(zeBHRender&, zeBHFX* fx) {
  const std::string said = Said(fx);
  delete fx;
  return said;
}

// An operation and, where it answers these arguments the same in every state, the value it answers.
struct Operation {
  const char* name;
  std::function<std::string(zeBHRender&)> call;
  const char* answer = nullptr;
};

class NeutralArguments : public FacadeTest {
 protected:
  // Runs the table on a thread of its own while this one steps the clock: operations that wait for
  // a frame get one.
  void CallEverything() {
    zeTickerProperties ticker;
    const Operation operations[] = {
      {"Renderer", [&](zeBHRender& f) { return Said(f.Renderer()); }},
      {"TriggerResourceImage", [&](zeBHRender& f) { f.TriggerResourceImage(nullptr, 0, 0, 0); return std::string(); }},
      {"GetRenderClockSources", [&](zeBHRender& f) { return Said(f.GetRenderClockSources()); }},
      {"SetRenderClock", [&](zeBHRender& f) { f.SetRenderClock(zeRenderClockProps{}); return std::string(); }},
      {"ConfigurationChange", [&](zeBHRender& f) { f.ConfigurationChange(zeDeviceType{}, nullptr, zeDeviceChangeFlags{}); return std::string(); }},
      {"TriggerCIObject", [&](zeBHRender& f) { f.TriggerCIObject(nullptr, nullptr); return std::string(); }},
      {"RemoveOutput", [&](zeBHRender& f) { f.RemoveOutput(nullptr); return std::string(); }},
      {"ShowIdentificationOverlay", [&](zeBHRender& f) { f.ShowIdentificationOverlay(nullptr); return std::string(); }},
      {"HideIdentificationOverlay", [&](zeBHRender& f) { f.HideIdentificationOverlay(nullptr); return std::string(); }},
      {"GetOutput", [&](zeBHRender& f) { return Said(f.GetOutput("")); }, "null"},
      {"GetNDIOutput", [&](zeBHRender& f) { return Said(f.GetNDIOutput(nullptr)); }, "null"},
      {"GetAllNDIDeviceNames", [&](zeBHRender& f) { return Said(f.GetAllNDIDeviceNames()); }, "empty"},
      {"SetScreens", [&](zeBHRender& f) { return Said(f.SetScreens(0, nullptr)); }},
      {"SetDisplays", [&](zeBHRender& f) { return Said(f.SetDisplays(0, nullptr)); }},
      {"IsReady", [&](zeBHRender& f) { return Said(f.IsReady()); }},
      {"IsRunning", [&](zeBHRender& f) { return Said(f.IsRunning()); }},
      {"IsShutdown", [&](zeBHRender& f) { return Said(f.IsShutdown()); }},
      {"AllocAudioObj", [&](zeBHRender& f) { return Said(f.AllocAudioObj(nullptr, false)); }, "null"},
      {"AddAudioObj", [&](zeBHRender& f) { f.AddAudioObj(nullptr); return std::string(); }},
      {"SetForegroundVideoActive", [&](zeBHRender& f) { f.SetForegroundVideoActive(false); return std::string(); }},
      {"SetMasterAudioLevel", [&](zeBHRender& f) { f.SetMasterAudioLevel(nullptr, 0); return std::string(); }},
      {"SetVideoTransitionAudioMultiplier", [&](zeBHRender& f) { f.SetVideoTransitionAudioMultiplier(nullptr, 0); return std::string(); }},
      {"SetAudioInputModeTransitionDuration", [&](zeBHRender& f) { f.SetAudioInputModeTransitionDuration(0); return std::string(); }},
      {"UpdateAudioObj", [&](zeBHRender& f) { f.UpdateAudioObj(nullptr, nullptr, 0, 0, zeAudioInBehaviorMode{}); return std::string(); }},
      {"RemoveAudioObject", [&](zeBHRender& f) { f.RemoveAudioObject(nullptr); return std::string(); }},
      {"EnableAudioInputAutoOff", [&](zeBHRender& f) { f.EnableAudioInputAutoOff(nullptr, nullptr); return std::string(); }},
      {"DisableAudioInputAutoOff", [&](zeBHRender& f) { f.DisableAudioInputAutoOff(nullptr); return std::string(); }},
      {"EnableAudioInputAutoOn", [&](zeBHRender& f) { f.EnableAudioInputAutoOn(nullptr, nullptr, 0); return std::string(); }},
      {"DisableAudioInputAutoOn", [&](zeBHRender& f) { f.DisableAudioInputAutoOn(nullptr); return std::string(); }},
      {"SetTexObjFX", [&](zeBHRender& f) { f.SetTexObjFX(nullptr, {}, 0); return std::string(); }},
      {"MakeTX", [&](zeBHRender& f) { return Keep(f, f.MakeTX(zeTransition{})); }},
      {"FindAudioDevices", [&](zeBHRender& f) { return Said(f.FindAudioDevices(nullptr, 0)); }},
      {"SetNumLayers", [&](zeBHRender& f) { f.SetNumLayers(0); return std::string(); }},
      {"SetLayerTargets", [&](zeBHRender& f) { return Said(f.SetLayerTargets({}, 0)); }, "-1"},
      {"SetOutputs", [&](zeBHRender& f) { f.SetOutputs(0, {}); return std::string(); }},
      {"SetOutput", [&](zeBHRender& f) { f.SetOutput(0, 0, nullptr, 0, nullptr, 0, 0, 0, 0, ScreenAlphaKeyMode{}, {}); return std::string(); }},
      {"ImagesForTransition", [&](zeBHRender& f) { return Said(f.ImagesForTransition(zeTransitionFrameRequestInfo{})); }, "null"},
      {"FreeImageBuffer", [&](zeBHRender& f) { f.FreeImageBuffer(nullptr); return std::string(); }},
      {"GetAvailableEffects", [&](zeBHRender& f) { return Said(f.GetAvailableEffects()); }},
      {"GetAvailableTransitions", [&](zeBHRender& f) { return Said(f.GetAvailableTransitions()); }},
      {"GetBackgroundEffects", [&](zeBHRender& f) { return Said(f.GetBackgroundEffects()); }},
      {"GetVideoOutput", [&](zeBHRender& f) { return Said(f.GetVideoOutput(0)); }},
      // The virtual microphone is listed once the facade has its inputs.
      {"RefreshAudioInputs", [&](zeBHRender& f) { return Said(f.RefreshAudioInputs()); }},
      {"GetAudioInput", [&](zeBHRender& f) { return Said(f.GetAudioInput(0)); }},
      {"RefreshVideoOutputs", [&](zeBHRender& f) { return Said(f.RefreshVideoOutputs()); }},
      {"TriggerObject", [&](zeBHRender& f) { return Said(f.TriggerObject(nullptr, 0, 0, nullptr, std::nullopt, {})); }, "-1"},
      {"IsActive", [&](zeBHRender& f) { return Said(f.IsActive(nullptr, false)); }, "false"},
      {"RemovePendingObject", [&](zeBHRender& f) { return Said(f.RemovePendingObject(nullptr)); }, "false"},
      {"AddTransportStatusObserverForLayer", [&](zeBHRender& f) { f.AddTransportStatusObserverForLayer(0, 0, nullptr, nullptr, zeTransportStatusCallback{}); return std::string(); }},
      {"RemoveTransportStatusObserverForLayer", [&](zeBHRender& f) { f.RemoveTransportStatusObserverForLayer(0, 0, nullptr, nullptr); return std::string(); }},
      {"AddMediaDidEndObserverForLayer", [&](zeBHRender& f) { f.AddMediaDidEndObserverForLayer(0, 0, nullptr, nullptr, zeMediaDidEndCallback{}); return std::string(); }},
      {"RemoveAllObserversForLayer", [&](zeBHRender& f) { f.RemoveAllObserversForLayer(0, 0); return std::string(); }},
      {"RemoveAllObserversForObject", [&](zeBHRender& f) { f.RemoveAllObserversForObject(nullptr); return std::string(); }},
      {"AddConfigurationChangeObserver", [&](zeBHRender& f) { f.AddConfigurationChangeObserver(nullptr, zeConfigurationChangeCallback{}); return std::string(); }},
      {"RemoveConfigurationChangeObserver", [&](zeBHRender& f) { f.RemoveConfigurationChangeObserver(nullptr); return std::string(); }},
      {"AddRenderClockSourceChangeObserver", [&](zeBHRender& f) { f.AddRenderClockSourceChangeObserver(nullptr, zeRenderClockSourceChangeCallback{}); return std::string(); }},
      {"RemoveRenderClockSourceChangeObserver", [&](zeBHRender& f) { f.RemoveRenderClockSourceChangeObserver(nullptr); return std::string(); }},
      {"RenderClockSourceChange", [&](zeBHRender& f) { f.RenderClockSourceChange(); return std::string(); }},
      {"SetOutputCloseButtonClickedObserver", [&](zeBHRender& f) { f.SetOutputCloseButtonClickedObserver(nullptr, zeOutputCloseButtonCallback{}); return std::string(); }},
      {"ClearOutputCloseButtonClickedObserver", [&](zeBHRender& f) { f.ClearOutputCloseButtonClickedObserver(); return std::string(); }},
      {"SetVideoInputStatusChangeObserver", [&](zeBHRender& f) { f.SetVideoInputStatusChangeObserver(nullptr, zeVideoInputStatusCallback{}); return std::string(); }},
      {"ClearVideoInputModeChangeObserver", [&](zeBHRender& f) { f.ClearVideoInputModeChangeObserver(); return std::string(); }},
      {"SetAudioInStatusObserver", [&](zeBHRender& f) { f.SetAudioInStatusObserver(nullptr, zeAudioInStatusCallback{}); return std::string(); }},
      {"ClearAudioInStatusObserver", [&](zeBHRender& f) { f.ClearAudioInStatusObserver(); return std::string(); }},
      {"MediaFileSnapshot", [&](zeBHRender& f) { return Said(f.MediaFileSnapshot(0, nullptr, 0, 0, nullptr, zeFlipMode{}, 0, zeAlphaType{})); }, "-1"},
      {"MediaFileSnapshotPNG", [&](zeBHRender& f) { return Said(f.MediaFileSnapshotPNG(0, 0, 0, nullptr, zeFlipMode{}, 0, zeAlphaType{}, {})); }, "-1"},
      {"SetObjectOffset", [&](zeBHRender& f) { f.SetObjectOffset(nullptr, 0, 0); return std::string(); }},
      {"SetObjectOpacity", [&](zeBHRender& f) { f.SetObjectOpacity(nullptr, 0); return std::string(); }},
      {"LockBuffer", [&](zeBHRender& f) { f.LockBuffer(nullptr, 0, 0, 0, 0, false, false, {}); return std::string(); }},
      {"LockMSBuffer", [&](zeBHRender& f) { f.LockMSBuffer(nullptr, 0, {}); return std::string(); }},
      {"SetAudioDevice", [&](zeBHRender& f) { f.SetAudioDevice(nullptr); return std::string(); }},
      {"SetNumMappedChannels", [&](zeBHRender& f) { f.SetNumMappedChannels(0); return std::string(); }},
      {"SetAudioDeviceCI", [&](zeBHRender& f) { f.SetAudioDeviceCI(nullptr); return std::string(); }},
      {"SetAudioDelay", [&](zeBHRender& f) { f.SetAudioDelay(0, 0); return std::string(); }},
      {"SetAudioScale", [&](zeBHRender& f) { f.SetAudioScale(0, 0); return std::string(); }},
      {"SetCIAudioScale", [&](zeBHRender& f) { f.SetCIAudioScale(0); return std::string(); }},
      {"ShowStats", [&](zeBHRender& f) { f.ShowStats(0); return std::string(); }},
      {"ClearLayer", [&](zeBHRender& f) { f.ClearLayer(0, 0, 0, std::nullopt); return std::string(); }},
      {"ClearVideoInputPreview", [&](zeBHRender& f) { f.ClearVideoInputPreview(); return std::string(); }},
      {"TriggerLiveVideoInputPreview", [&](zeBHRender& f) { return Said(f.TriggerLiveVideoInputPreview(nullptr, nullptr, nullptr)); }, "null"},
      {"AllocImagePlayer", [&](zeBHRender& f) { return Keep(f, f.AllocImagePlayer(nullptr)); }, "null"},
      {"AllocVideoPlayer", [&](zeBHRender& f) { return Keep(f, f.AllocVideoPlayer(nullptr, nullptr)); }, "null"},
      {"AllocAudioPlayer", [&](zeBHRender& f) { return Keep(f, f.AllocAudioPlayer(nullptr)); }, "null"},
      {"AllocLiveVideoPlayer", [&](zeBHRender& f) { return Keep(f, f.AllocLiveVideoPlayer(nullptr)); }, "null"},
      {"ReleaseObject", [&](zeBHRender& f) { f.ReleaseObject(nullptr); return std::string(); }},
      {"MediaFileOpen", [&](zeBHRender& f) { return Said(f.MediaFileOpen(std::string(), nullptr, {}, 0)); }, "-1"},
      {"MediaFileClose", [&](zeBHRender& f) { f.MediaFileClose(false); return std::string(); }},
      {"EnableOutputIdentification", [&](zeBHRender& f) { f.EnableOutputIdentification(); return std::string(); }},
      {"DisableOutputIdentification", [&](zeBHRender& f) { f.DisableOutputIdentification(); return std::string(); }},
      {"EnableScreenIdentification", [&](zeBHRender& f) { f.EnableScreenIdentification(); return std::string(); }},
      {"DisableScreenIdentification", [&](zeBHRender& f) { f.DisableScreenIdentification(); return std::string(); }},
      {"Play", [&](zeBHRender& f) { f.Play(0, 0, 0); return std::string(); }},
      {"Pause", [&](zeBHRender& f) { f.Pause(0, 0, 0); return std::string(); }},
      {"TogglePlayback", [&](zeBHRender& f) { f.TogglePlayback(0, 0, 0); return std::string(); }},
      {"Rewind", [&](zeBHRender& f) { f.Rewind(0, 0, 0); return std::string(); }},
      {"FastForward", [&](zeBHRender& f) { f.FastForward(0, 0, 0); return std::string(); }},
      {"Skip", [&](zeBHRender& f) { f.Skip(0, 0, 0, 0); return std::string(); }},
      {"StepByCount", [&](zeBHRender& f) { f.StepByCount(0, 0, 0, 0); return std::string(); }},
      {"GoToBeginning", [&](zeBHRender& f) { f.GoToBeginning(0, 0, 0, 0); return std::string(); }},
      {"GoToEnd", [&](zeBHRender& f) { f.GoToEnd(0, 0, 0, 0); return std::string(); }},
      {"SeekToTime", [&](zeBHRender& f) { f.SeekToTime(0, 0, 0, 0); return std::string(); }},
      {"SeekToPercent", [&](zeBHRender& f) { f.SeekToPercent(0, 0, 0, 0); return std::string(); }},
      {"SetInPoint", [&](zeBHRender& f) { f.SetInPoint(0, 0, 0); return std::string(); }},
      {"SetOutPoint", [&](zeBHRender& f) { f.SetOutPoint(0, 0, 0); return std::string(); }},
      {"SetScaleMode", [&](zeBHRender& f) { f.SetScaleMode(zeScaleMode{}, zePositionAlignment{}, 0, 0, 0); return std::string(); }},
      {"SetFlipMode", [&](zeBHRender& f) { f.SetFlipMode(zeFlipMode{}, 0, 0, 0); return std::string(); }},
      {"SetPlayRate", [&](zeBHRender& f) { f.SetPlayRate(0, 0, 0, 0); return std::string(); }},
      {"SetNativeRotation", [&](zeBHRender& f) { f.SetNativeRotation(0, 0, 0, 0); return std::string(); }},
      {"SetAlphaType", [&](zeBHRender& f) { f.SetAlphaType(zeAlphaType{}, 0, 0, 0); return std::string(); }},
      {"BeginScrub", [&](zeBHRender& f) { f.BeginScrub(0, 0, 0, 0); return std::string(); }},
      {"EndScrub", [&](zeBHRender& f) { f.EndScrub(0, 0, 0, 0); return std::string(); }},
      {"SetEffects", [&](zeBHRender& f) { f.SetEffects({}, 0, 0, 0); return std::string(); }},
      {"UpdateEffect", [&](zeBHRender& f) { f.UpdateEffect(zeEffect{}, 0, 0, 0); return std::string(); }},
      {"GetCurrentRenderTime", [&](zeBHRender& f) { return Said(f.GetCurrentRenderTime()); }},
      {"UpdateOutputChannelMap", [&](zeBHRender& f) { f.UpdateOutputChannelMap(0, 0, nullptr); return std::string(); }},
      {"UpdateInspectorChannelMap", [&](zeBHRender& f) { f.UpdateInspectorChannelMap(0, nullptr); return std::string(); }},
      {"HasSDIorNDIOutput", [&](zeBHRender& f) { return Said(f.HasSDIorNDIOutput(nullptr)); }, "false"},
      {"SetMuteState", [&](zeBHRender& f) { f.SetMuteState(0, 0, 0, nullptr); return std::string(); }},
      {"SetToneState", [&](zeBHRender& f) { f.SetToneState(0, 0, 0, nullptr); return std::string(); }},
      {"SetCIToneState", [&](zeBHRender& f) { f.SetCIToneState(0, 0, nullptr); return std::string(); }},
      {"SetCIMuteState", [&](zeBHRender& f) { f.SetCIMuteState(0, 0, nullptr); return std::string(); }},
      {"SetAudioFade", [&](zeBHRender& f) { f.SetAudioFade(0, 0, 0, 0, 0); return std::string(); }},
      {"SetAudioChannelInfo", [&](zeBHRender& f) { f.SetAudioChannelInfo(nullptr, 0, 0, 0, 0); return std::string(); }},
      {"CreateTimecodeCapture", [&](zeBHRender& f) { return Said(f.CreateTimecodeCapture(nullptr, 0, 0, 0)); }, "-1"},
      {"DestroyTimecodeCapture", [&](zeBHRender& f) { f.DestroyTimecodeCapture(); return std::string(); }},
      {"GetTimecodeTime", [&](zeBHRender& f) { return Said(f.GetTimecodeTime(nullptr, nullptr)); }, "-1"},
      {"GetTimecodeFPS", [&](zeBHRender& f) { return Said(f.GetTimecodeFPS(nullptr)); }, "-1"},
      {"EnableTimecodeMonitor", [&](zeBHRender& f) { return Said(f.EnableTimecodeMonitor(false)); }, "-1"},
      {"SetTimecodeMonitorLevel", [&](zeBHRender& f) { return Said(f.SetTimecodeMonitorLevel(0)); }, "-1"},
      {"SetScreenBackgroundColor", [&](zeBHRender& f) { f.SetScreenBackgroundColor(nullptr, zeCOLOR{}, 0, 0); return std::string(); }},
      {"CreateSlide", [&](zeBHRender& f) { return Keep(f, f.CreateSlide(0, 0, zeScaleMode{})); }},
      {"CreateSecondarySlide", [&](zeBHRender& f) { return Keep(f, f.CreateSecondarySlide(nullptr)); }, "null"},
      {"CreateSlideElement", [&](zeBHRender& f) { return Keep(f, f.CreateSlideElement(nullptr, nullptr)); }, "null"},
      {"CreateSlideVideoElement", [&](zeBHRender& f) { return Keep(f, f.CreateSlideVideoElement(nullptr, nullptr, {})); }, "null"},
      {"CreateSlideLiveVideoElement", [&](zeBHRender& f) { return Keep(f, f.CreateSlideLiveVideoElement(nullptr, nullptr, {}, false)); }, "null"},
      {"CreateSlideTargetPreviewElement", [&](zeBHRender& f) { return Keep(f, f.CreateSlideTargetPreviewElement(nullptr, nullptr, nullptr)); }, "null"},
      {"CreateBackgroundEffectView", [&](zeBHRender& f) { f.CreateBackgroundEffectView(nullptr); return std::string(); }},
      {"RemoveBackgroundEffectViews", [&](zeBHRender& f) { f.RemoveBackgroundEffectViews(); return std::string(); }},
      {"CreateMultiSegmentScrollingElement", [&](zeBHRender& f) { return Keep(f, f.CreateMultiSegmentScrollingElement(nullptr, nullptr, ticker)); }, "null"},
      {"UpdateMultiSegmentScrollingElement", [&](zeBHRender& f) { return Said(f.UpdateMultiSegmentScrollingElement(nullptr, nullptr, nullptr, ticker)); }, "false"},
      {"UpdateCompleteSlideTickerElement", [&](zeBHRender& f) { f.UpdateCompleteSlideTickerElement(nullptr); return std::string(); }},
      {"CreateTargetStream", [&](zeBHRender& f) { return Said(f.CreateTargetStream(nullptr, nullptr, nullptr, zeStreamStatusCallback{})); }, "-1"},
      {"ValidateEncoder", [&](zeBHRender& f) { return Said(f.ValidateEncoder(zeOutputStreamProps{})); }, "false"},
      {"GetAvailableCodecs", [&](zeBHRender& f) { return Said(f.GetAvailableCodecs()); }},
      {"StartStream", [&](zeBHRender& f) { f.StartStream(0); return std::string(); }},
      {"StopStream", [&](zeBHRender& f) { f.StopStream(0); return std::string(); }},
      {"StopLocalStreams", [&](zeBHRender& f) { f.StopLocalStreams(0); return std::string(); }},
      {"ReleaseStream", [&](zeBHRender& f) { f.ReleaseStream(0); return std::string(); }},
      {"TriggerSlideElement", [&](zeBHRender& f) { return Said(f.TriggerSlideElement(nullptr, nullptr, 0, 0)); }, "-1"},
      {"TriggerSlide", [&](zeBHRender& f) { return Said(f.TriggerSlide(nullptr, 0, 0, zeCOLOR{}, std::nullopt, 0)); }, "-1"},
      {"CreateRenderView", [&](zeBHRender& f) { return Said(f.CreateRenderView(zeRenderPreviewOptions{})); }},
      {"DestroyRenderView", [&](zeBHRender& f) { return Said(f.DestroyRenderView(nullptr)); }, "-1"},
      {"CreateNDI", [&](zeBHRender& f) { return Said(f.CreateNDI(nullptr, zeIOMode{}, nullptr)); }, "null"},
      {"CreateSyphon", [&](zeBHRender& f) { return Said(f.CreateSyphon(nullptr, 0, 0, nullptr)); }, "null"},
      {"UpdateWindowedOutput", [&](zeBHRender& f) { f.UpdateWindowedOutput(std::string(), zeTarget{}); return std::string(); }},
      {"SetSidebarPreviewTarget", [&](zeBHRender& f) { f.SetSidebarPreviewTarget(zeTarget{}); return std::string(); }},
      {"AddOutput", [&](zeBHRender& f) { f.AddOutput(nullptr); return std::string(); }},
      {"StartOutputs", [&](zeBHRender& f) { f.StartOutputs(); return std::string(); }},
      {"StopOutputs", [&](zeBHRender& f) { f.StopOutputs(false); return std::string(); }},
      {"GetAvailableNDIOutputModes", [&](zeBHRender& f) { return Said(f.GetAvailableNDIOutputModes(0, nullptr)); }},
      {"UpdateNDIFinderSettings", [&](zeBHRender& f) { f.UpdateNDIFinderSettings(false, nullptr, nullptr); return std::string(); }},
      {"SetVideoInput", [&](zeBHRender& f) { f.SetVideoInput(IBHRender::VideoInput{}); return std::string(); }},
      {"UpdateVideoInput", [&](zeBHRender& f) { f.UpdateVideoInput(IBHRender::VideoInput{}); return std::string(); }},
      {"SwitchVideoInput", [&](zeBHRender& f) { f.SwitchVideoInput(0, 0); return std::string(); }},
      {"GetVideoInputInfo", [&](zeBHRender& f) { f.GetVideoInputInfo(0); return std::string(); }},
      {"RemoveVideoInput", [&](zeBHRender& f) { f.RemoveVideoInput(0); return std::string(); }},
      {"StartUpdateInputs", [&](zeBHRender& f) { f.StartUpdateInputs(); return std::string(); }},
      {"SetTextureCacheSize", [&](zeBHRender& f) { f.SetTextureCacheSize(0); return std::string(); }},
      {"EnableSDIGroupSync", [&](zeBHRender& f) { f.EnableSDIGroupSync(false); return std::string(); }},
      {"EnableTheOutput", [&](zeBHRender& f) { f.EnableTheOutput(nullptr, 0); return std::string(); }},
      {"StartNetworkClockSync", [&](zeBHRender& f) { f.StartNetworkClockSync(0, {}); return std::string(); }},
      {"StopNetworkClockSync", [&](zeBHRender& f) { f.StopNetworkClockSync(); return std::string(); }},
      {"SetClockSyncMachineList", [&](zeBHRender& f) { f.SetClockSyncMachineList({}); return std::string(); }},
      {"GetClockSyncRemoteOffset", [&](zeBHRender& f) { return Said(f.GetClockSyncRemoteOffset()); }, "0"},
      {"CreateExternallyRenderedObject", [&](zeBHRender& f) { return Keep(f, f.CreateExternallyRenderedObject(nullptr, 0, 0)); }, "null"},
      {"GroupBegin", [&](zeBHRender& f) { f.GroupBegin(); return std::string(); }},
      {"GroupEnd", [&](zeBHRender& f) { f.GroupEnd(); return std::string(); }},
      {"SetOutputDelay", [&](zeBHRender& f) { f.SetOutputDelay(nullptr, 0); return std::string(); }},
      {"RenderPreview", [&](zeBHRender& f) { f.RenderPreview(zePreviewLocation{}, nullptr, 0, 0); return std::string(); }},
      {"SetExternalRenderer", [&](zeBHRender& f) { f.SetExternalRenderer(nullptr, nullptr, 0); return std::string(); }},
      {"PublishUpdate", [&](zeBHRender& f) { f.PublishUpdate(nullptr); return std::string(); }},
      {"GetDuration", [&](zeBHRender& f) { return Said(f.GetDuration(nullptr)); }, "0"},
      {"SetIsConsideredForegroundForAudioInput", [&](zeBHRender& f) { f.SetIsConsideredForegroundForAudioInput(nullptr, false); return std::string(); }},
      {"GPUMeetsMinimumRequirements", [&](zeBHRender& f) { return Said(f.GPUMeetsMinimumRequirements()); }, "false"},
      {"SetBeamwayInputs", [&](zeBHRender& f) { f.SetBeamwayInputs({}); return std::string(); }},
      {"SendAirplayData", [&](zeBHRender& f) { f.SendAirplayData(nullptr, 0); return std::string(); }},
      {"HasAlpha", [&](zeBHRender& f) { return Said(f.HasAlpha(nullptr)); }, "false"},
      {"CreateAudio", [&](zeBHRender& f) { f.CreateAudio(nullptr, nullptr, 0, 0); return std::string(); }},
    };
    std::atomic<bool> done{false};
    std::thread caller([&] {
      for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        std::string said;
        EXPECT_NO_THROW(said = operation.call(*facade)) << operation.name;
        if (operation.answer) {
          EXPECT_EQ(said, operation.answer) << operation.name;
        }
      }
      done = true;
    });
    const bool finished = stepper.StepUntil([&] { return done.load(); }, 60000);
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
