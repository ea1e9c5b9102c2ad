#pragma once
// The interface TavCore drives the whole engine through. Its operations are called through the
// vtable across the library boundary, so their order and signatures are a contract: never reorder,
// insert or change one. Failures are answered by value (null, -1, false, 0, empty), never thrown.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zeapi/public/IExternalRenderer.h"
#include "zeapi/public/zeAudioTypes.h"
#include "zeapi/public/zeClockTypes.h"
#include "zeapi/public/zeCOLOR.h"
#include "zeapi/public/zeEnums.h"
#include "zeapi/public/zeFXTypes.h"
#include "zeapi/public/zeFacadeTypes.h"
#include "zeapi/public/zeOutputRecords.h"
#include "zeapi/public/zePlayerRecords.h"
#include "zeapi/public/zeRecordTypes.h"
#include "zeapi/public/zeRenderRecords.h"
#include "zeapi/public/zeScreenRecords.h"
#include "zeapi/public/zeTarget.h"
#include "zeapi/public/zeTexObjRecords.h"

// The engine's objects the operations hand out and take back: TavCore only holds them.
class zeBaseInput;
class zeBaseOutput;
class zeBHFX;
class zeTexObj;
class zeTexObjRenderer;

using zeTransportStatusCallback = void (*)(void const* observer, void const* object, int layer, int slot,
                                           _transportStatus* status);
using zeMediaDidEndCallback = void (*)(void const* observer, void const* object, int layer, int slot);
using zeInterestingTimeCallback = void (*)(void const* observer, void const* object, int layer, int slot, double time);
using zeTimeIntervalCallback = void (*)(void const* observer, void const* object, int layer, int slot, double interval,
                                        double dueTime);
using zeMediaWillEndCallback = void (*)(void const* observer, void const* object, int layer, int slot);
using zeMediaDidLoopCallback = void (*)(void const* observer, void const* object, int layer, int slot, int loops);
using zeConfigurationChangeCallback = void (*)(void const* observer, zeDeviceType type, void* device,
                                               zeDeviceChangeFlags flags);
using zeRenderClockSourceChangeCallback = void (*)(void const* observer);
using zeOutputCloseButtonCallback = void (*)(void const* observer, zeIODevice const* device);
using zeVideoInputStatusCallback = void (*)(void const* observer, zeIODeviceStatus const* status);
using zeAudioInStatusCallback = void (*)(void const* observer, zeAudioInputStatus const* status);
using zeStreamStatusCallback = void (*)(void const* user, int stream, _streamStatus* status);

class IBHRender {
 public:
  // A video input slot as the core describes it (112 bytes).
  struct VideoInput {
    int32_t renderIndex = 0;
    std::string deviceID;
    int32_t modeIndex = 0;
    std::string audioDeviceID;  // "default": the video device's own sound; empty: none
    int32_t numAudioChannels = 0;
    const _audioChannelInfo* audioChannels = nullptr;  // the caller's
    double audioLevel = 1.0;
    int32_t alphaType = 0;
  };
  // A slot's state (16 bytes; zero for a slot without a renderer).
  struct VideoInputInfo {
    int32_t width = 0;
    int32_t height = 0;
    float frameRate = 0.0f;
    int32_t numAudioChannels = 0;
  };
  // One screen-mirroring receiver input (64 bytes).
  struct BeamwayInput {
    std::string uniqueID;
    std::string name;
  };

  virtual ~IBHRender() = default;
  virtual zeTexObjRenderer* Renderer() = 0;
  virtual void TriggerResourceImage(char const*, int, int, float) = 0;
  virtual std::vector<zeRenderClockProps> GetRenderClockSources() = 0;
  virtual void SetRenderClock(zeRenderClockProps const&) = 0;
  virtual zeErrorCode Startup() = 0;
  virtual void Shutdown() = 0;
  virtual void Terminate() = 0;
  virtual void ConfigurationChange(zeDeviceType, void*, zeDeviceChangeFlags) = 0;
  virtual void TriggerCIObject(zeTexObj*, _triggerProps const*) = 0;
  virtual void Stop() = 0;
  virtual void Restart() = 0;
  virtual void RemoveOutput(zeBaseOutput*) = 0;
  virtual void ShowIdentificationOverlay(zeBaseOutput*) = 0;
  virtual void HideIdentificationOverlay(zeBaseOutput*) = 0;
  virtual zeBaseOutput* GetOutput(std::string_view) = 0;
  virtual zeBaseOutput* GetNDIOutput(char const*) = 0;
  virtual std::vector<std::string> GetAllNDIDeviceNames() = 0;
  virtual int SetScreens(int, _screenProps*) = 0;
  virtual int SetDisplays(int, _displayProps*) = 0;
  virtual bool IsReady() = 0;
  virtual bool IsRunning() = 0;
  virtual bool IsShutdown() = 0;
  virtual void* AllocAudioObj(char const*, bool) = 0;
  virtual void AddAudioObj(void*) = 0;
  virtual void SetForegroundVideoActive(bool) = 0;
  virtual void SetMasterAudioLevel(zeTexObj*, double) = 0;
  virtual void SetVideoTransitionAudioMultiplier(zeTexObj*, double) = 0;
  virtual void SetAudioInputModeTransitionDuration(double) = 0;
  virtual void UpdateAudioObj(void*, _audioChannelInfo const*, int, double, zeAudioInBehaviorMode) = 0;
  virtual void RemoveAudioObject(void*) = 0;
  virtual void EnableAudioInputAutoOff(void*, void*) = 0;
  virtual void DisableAudioInputAutoOff(void*) = 0;
  virtual void EnableAudioInputAutoOn(void*, int const*, int) = 0;
  virtual void DisableAudioInputAutoOn(void*) = 0;
  virtual void SetTexObjFX(zeTexObj*, std::vector<zeEffect> const&, float) = 0;
  virtual zeBHFX* MakeTX(zeTransition const&) = 0;
  virtual int FindAudioDevices(_audioDeviceInfo*, int) = 0;
  virtual void SetNumLayers(int) = 0;
  virtual int SetLayerTargets(std::unordered_map<int, std::vector<zeTarget>> const&, double) = 0;
  virtual void SetOutputs(int, std::function<void()> const&) = 0;
  virtual void SetOutput(int, int, zeBaseOutput*, int, zeIOMode const*, int, int, int, int, ScreenAlphaKeyMode, std::weak_ptr<IDisplayDeviceProps const>) = 0;
  virtual void* ImagesForTransition(zeTransitionFrameRequestInfo const&) = 0;
  virtual void FreeImageBuffer(void*) = 0;
  virtual std::vector<zeEffect> GetAvailableEffects() = 0;
  virtual std::vector<zeTransition> GetAvailableTransitions() = 0;
  virtual std::vector<zeEffect> GetBackgroundEffects() = 0;
  virtual zeBaseOutput* GetVideoOutput(int) = 0;
  virtual int RefreshAudioInputs() = 0;
  virtual zeBaseInput* GetAudioInput(int) = 0;
  virtual int RefreshVideoOutputs() = 0;
  virtual int TriggerObject(zeTexObj*, int, int, _triggerProps const*, std::optional<zeTransition> const&, std::vector<zeEffect> const&) = 0;
  virtual bool IsActive(zeTexObj*, bool) = 0;
  virtual bool RemovePendingObject(zeTexObj*) = 0;
  virtual void AddTransportStatusObserverForLayer(int, int, void const*, void const*, zeTransportStatusCallback) = 0;
  virtual void RemoveTransportStatusObserverForLayer(int, int, void const*, void const*) = 0;
  virtual void AddMediaDidEndObserverForLayer(int, int, void const*, void const*, zeMediaDidEndCallback) = 0;
  virtual void RemoveAllObserversForLayer(int, int) = 0;
  virtual void RemoveAllObserversForObject(void const*) = 0;
  virtual void AddConfigurationChangeObserver(void const*, zeConfigurationChangeCallback) = 0;
  virtual void RemoveConfigurationChangeObserver(void const*) = 0;
  virtual void AddRenderClockSourceChangeObserver(void const*, zeRenderClockSourceChangeCallback) = 0;
  virtual void RemoveRenderClockSourceChangeObserver(void const*) = 0;
  virtual void RenderClockSourceChange() const = 0;
  virtual void SetOutputCloseButtonClickedObserver(void const*, zeOutputCloseButtonCallback) = 0;
  virtual void ClearOutputCloseButtonClickedObserver() = 0;
  virtual void SetVideoInputStatusChangeObserver(void const*, zeVideoInputStatusCallback) = 0;
  virtual void ClearVideoInputModeChangeObserver() = 0;
  virtual void SetAudioInStatusObserver(void const*, zeAudioInStatusCallback) = 0;
  virtual void ClearAudioInStatusObserver() = 0;
  virtual int MediaFileSnapshot(double, void*, int, int, zeINSETSf const*, zeFlipMode, int, zeAlphaType) = 0;
  virtual int MediaFileSnapshotPNG(double, int, int, zeINSETSf const*, zeFlipMode, int, zeAlphaType, std::function<void (std::string const&)> const&) = 0;
  virtual void SetObjectOffset(zeTexObj*, float, float) = 0;
  virtual void SetObjectOpacity(zeTexObj*, float) = 0;
  virtual void LockBuffer(zeTexObj*, int, int, int, int, bool, bool, std::function<void (int, int, void*)> const&) = 0;
  virtual void LockMSBuffer(zeTexObj*, int, std::function<void (int, int, void*)> const&) = 0;
  virtual void SetAudioDevice(char const*) = 0;
  virtual void SetNumMappedChannels(int) = 0;
  virtual void SetAudioDeviceCI(char const*) = 0;
  virtual void SetAudioDelay(int, double) = 0;
  virtual void SetAudioScale(int, double) = 0;
  virtual void SetCIAudioScale(double) = 0;
  virtual void ShowStats(int) = 0;
  virtual void ClearLayer(int, int, double, std::optional<zeTransition> const&) = 0;
  virtual void ClearVideoInputPreview() = 0;
  virtual void* TriggerLiveVideoInputPreview(zeTexObj*, _prerollLiveVideoProps const*, _triggerProps const*) = 0;
  virtual zeTexObj* AllocImagePlayer(_prerollImageProps const*) = 0;
  virtual zeTexObj* AllocVideoPlayer(_prerollVideoProps const*, bool*) = 0;
  virtual zeTexObj* AllocAudioPlayer(_prerollAudioProps const*) = 0;
  virtual zeTexObj* AllocLiveVideoPlayer(_prerollLiveVideoProps const*) = 0;
  virtual void ReleaseObject(void*) = 0;
  virtual int MediaFileOpen(std::string const&, zeMediaData*, std::vector<zeEffect> const&, int) = 0;
  virtual void MediaFileClose(bool) = 0;
  virtual void EnableOutputIdentification() = 0;
  virtual void DisableOutputIdentification() = 0;
  virtual void EnableScreenIdentification() = 0;
  virtual void DisableScreenIdentification() = 0;
  virtual void Play(int, int, double) = 0;
  virtual void Pause(int, int, double) = 0;
  virtual void TogglePlayback(int, int, double) = 0;
  virtual void Rewind(int, int, double) = 0;
  virtual void FastForward(int, int, double) = 0;
  virtual void Skip(double, int, int, double) = 0;
  virtual void StepByCount(int, int, int, double) = 0;
  virtual void GoToBeginning(double, int, int, double) = 0;
  virtual void GoToEnd(double, int, int, double) = 0;
  virtual void SeekToTime(double, int, int, double) = 0;
  virtual void SeekToPercent(double, int, int, double) = 0;
  virtual void SetInPoint(double, int, int) = 0;
  virtual void SetOutPoint(double, int, int) = 0;
  virtual void SetScaleMode(zeScaleMode, zePositionAlignment, int, int, double) = 0;
  virtual void SetFlipMode(zeFlipMode, int, int, double) = 0;
  virtual void SetPlayRate(float, int, int, double) = 0;
  virtual void SetNativeRotation(int, int, int, double) = 0;
  virtual void SetAlphaType(zeAlphaType, int, int, double) = 0;
  virtual void BeginScrub(double, int, int, double) = 0;
  virtual void EndScrub(double, int, int, double) = 0;
  virtual void SetEffects(std::vector<zeEffect> const&, int, int, double) = 0;
  virtual void UpdateEffect(zeEffect const&, int, int, double) = 0;
  virtual double GetCurrentRenderTime() = 0;
  virtual void UpdateOutputChannelMap(int, int, _audioChannelRouting const*) = 0;
  virtual void UpdateInspectorChannelMap(int, _audioChannelRouting const*) = 0;
  virtual bool HasSDIorNDIOutput(int*) = 0;
  virtual void SetMuteState(int, int, int, int const*) = 0;
  virtual void SetToneState(int, int, int, int const*) = 0;
  virtual void SetCIToneState(int, int, int const*) = 0;
  virtual void SetCIMuteState(int, int, int const*) = 0;
  virtual void SetAudioFade(double, double, int, int, double) = 0;
  virtual void SetAudioChannelInfo(_audioChannelInfo const*, int, int, int, double) = 0;
  virtual int CreateTimecodeCapture(char const*, int, float, double) = 0;
  virtual void DestroyTimecodeCapture() = 0;
  virtual int GetTimecodeTime(double*, int*) = 0;
  virtual int GetTimecodeFPS(double*) = 0;
  virtual int EnableTimecodeMonitor(bool) = 0;
  virtual int SetTimecodeMonitorLevel(float) = 0;
  virtual void SetScreenBackgroundColor(char const*, zeCOLOR, double, double) = 0;
  virtual zeTexObj* CreateSlide(int, int, zeScaleMode) = 0;
  virtual zeTexObj* CreateSecondarySlide(zeTexObj*) = 0;
  virtual zeTexObj* CreateSlideElement(zeTexObj const*, zeSlideElement const*) = 0;
  virtual zeTexObj* CreateSlideVideoElement(zeTexObj*, zeSlideVideoElement const*, std::vector<zeEffect> const&) = 0;
  virtual zeTexObj* CreateSlideLiveVideoElement(zeTexObj*, zeSlideLiveVideoElement const*, std::vector<zeEffect> const&, bool) = 0;
  virtual zeTexObj* CreateSlideTargetPreviewElement(zeTexObj*, zeSlideElement const*, zeTarget const*) = 0;
  virtual void CreateBackgroundEffectView(zeTarget const*) = 0;
  virtual void RemoveBackgroundEffectViews() = 0;
  virtual zeTexObj* CreateMultiSegmentScrollingElement(zeTexObj const*, zeSlideElement const*, zeTickerProperties&) = 0;
  virtual bool UpdateMultiSegmentScrollingElement(zeTexObj const*, zeSlideElement const*, zeTexObj const*, zeTickerProperties&) = 0;
  virtual void UpdateCompleteSlideTickerElement(zeTexObj const*) = 0;
  virtual int CreateTargetStream(zeTarget const*, zeOutputStreamProps const*, void*, zeStreamStatusCallback) = 0;
  virtual bool ValidateEncoder(zeOutputStreamProps const&) const = 0;
  virtual std::vector<zeEncoderType> GetAvailableCodecs() = 0;
  virtual void StartStream(int) = 0;
  virtual void StopStream(int) = 0;
  virtual void StopLocalStreams(int) = 0;
  virtual void ReleaseStream(int) = 0;
  virtual int TriggerSlideElement(zeTexObj*, zeTexObj*, int, double) = 0;
  virtual int TriggerSlide(zeTexObj*, int, int, zeCOLOR, std::optional<zeTransition> const&, double) = 0;
  virtual void* CreateRenderView(zeRenderPreviewOptions const&) = 0;
  virtual int DestroyRenderView(void*) = 0;
  virtual zeBaseOutput* CreateNDI(char const*, zeIOMode const&, char const*) = 0;
  virtual zeBaseOutput* CreateSyphon(char const*, int, int, char const*) = 0;
  virtual void UpdateWindowedOutput(std::string const&, zeTarget const&) = 0;
  virtual void SetSidebarPreviewTarget(zeTarget const&) = 0;
  virtual void AddOutput(zeBaseOutput*) = 0;
  virtual void StartOutputs() = 0;
  virtual void StopOutputs(bool) = 0;
  virtual int GetAvailableNDIOutputModes(int, zeIOMode*) = 0;
  virtual void UpdateNDIFinderSettings(bool, char const*, char const*) = 0;
  virtual void SetVideoInput(VideoInput const&) = 0;
  virtual void UpdateVideoInput(VideoInput const&) = 0;
  virtual void SwitchVideoInput(int, int) = 0;
  virtual VideoInputInfo GetVideoInputInfo(int) = 0;
  virtual void RemoveVideoInput(int) = 0;
  virtual void StartUpdateInputs() = 0;
  virtual void SetTextureCacheSize(int) = 0;
  virtual void EnableSDIGroupSync(bool) = 0;
  virtual void EnableTheOutput(zeBaseOutput*, int) = 0;
  virtual void StartNetworkClockSync(uint16_t, std::function<void (uint64_t)>) = 0;
  virtual void StopNetworkClockSync() = 0;
  virtual void SetClockSyncMachineList(std::vector<ClockSync::SyncMachine> const&) = 0;
  virtual int64_t GetClockSyncRemoteOffset() const = 0;
  virtual zeTexObj* CreateExternallyRenderedObject(IExternalRenderer*, int, int) = 0;
  virtual void GroupBegin() = 0;
  virtual void GroupEnd() = 0;
  virtual void SetOutputDelay(char const*, int) const = 0;
  virtual void RenderPreview(zePreviewLocation, void*, int, int) const = 0;
  virtual void SetExternalRenderer(zeTexObj*, IExternalRenderer*, int) = 0;
  virtual void PublishUpdate(zeTexObj*) const = 0;
  virtual double GetDuration(zeTexObj*) const = 0;
  virtual void SetIsConsideredForegroundForAudioInput(zeTexObj*, bool) = 0;
  virtual bool GPUMeetsMinimumRequirements() = 0;
  virtual void SetBeamwayInputs(std::vector<BeamwayInput> const&) = 0;
  virtual void SendAirplayData(char const*, uint64_t) = 0;
  virtual bool HasAlpha(zeTexObj*) const = 0;
  virtual void CreateAudio(char const*, char const*, int, double) = 0;
  // GroupEnd for a group with a render time of its own (a linked activation's agreed moment): its
  // changes reach the screens in the frame that time falls in rather than the next one. A time of 0
  // or less is none. After the other slots, so that theirs stay where they are.
  virtual void GroupEndAt(double renderTime) {
    (void)renderTime;
    GroupEnd();
  }
  // The largest side of a texture the engine's device makes; 0 while it has no device (no limit known).
  // A canvas past it cannot be drawn, so the core refuses one before the engine is told of it.
  virtual int GetMaxTextureSize() const { return 0; }
  // Moves the stream of that index (CreateTargetStream's) to a new target: its screen's place and size in
  // a workspace that came after the stream started. The stream's pictures keep their size.
  virtual void MoveTargetStream(int index, zeTarget const& target) { (void)index, (void)target; }
};
