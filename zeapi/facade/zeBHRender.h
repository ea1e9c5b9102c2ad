#pragma once
// The engine facade: the one engine object TavCore creates. It owns the compositor, the output
// finder, the render clock and the audio outputs, drives frames from the main display output and
// turns each IBHRender call into layer, slide, output, stream and observer work.
//
// Threads: TavCore's host thread calls most operations; the main output's display thread runs the
// frames (and StartOfFrameHousekeeping); the compositor's "renderHelper:Main" runs layer commands.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/base/zeEnums.h"
#include "zeapi/clock/ClockSync.h"
#include "zeapi/clock/zeRenderClockSource.h"
#include "zeapi/compositor/types/zeCompositorTypes.h"
#include "zeapi/gfx/blend/zeBlendShader.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/fx/zeTargetTypes.h"
#include "zeapi/input/zeInputTypes.h"
#include "zeapi/input/zeLiveInputs.h"
#include "zeapi/output/zeOutputFinder.h"
#include "zeapi/output/zeOutputTypes.h"
#include "zeapi/public/IBHRender.h"
#include "zeapi/public/zeEngine.h"
#include "zeapi/slide/zeTexObjMS.h"

class zeAudioOut;
class zeGfxDevice;
class zeMediaPlayer;
class zeMediaFillBasePlayer;
class zeTexObjGroup;
class zeDVIOutput;
class zeOutputFinder;
class zeInputRenderer;
class zeRecordOutput;
class zeRenderClockNetworkSync;
class zeTCCapture;
class zeThread;
struct zeGLContextObj;

struct zeBaseEvent;

namespace zeNDIHelper {
class FindInstance;
}  // namespace zeNDIHelper

class zeBHRender : public IBHRender {
 public:
  static constexpr int kMaxDisplays = 32;
  static constexpr int kMaxOutputs = 32;
  static constexpr int kMaxVideoOutputs = 64;
  static constexpr int kMaxStreams = 8;
  static constexpr int kDefaultLayers = 23;

  ZE_EXPORT explicit zeBHRender(const zeRenderCreateOptions& options);
  ~zeBHRender() override;
  zeBHRender(const zeBHRender&) = delete;
  zeBHRender& operator=(const zeBHRender&) = delete;

  zeTexObjRenderer* Renderer() override;
  void TriggerResourceImage(char const*, int, int, float) override;
  std::vector<zeRenderClockProps> GetRenderClockSources() override;
  void SetRenderClock(zeRenderClockProps const&) override;
  zeErrorCode Startup() override;
  void Shutdown() override;
  void Terminate() override;
  void ConfigurationChange(zeDeviceType, void*, zeDeviceChangeFlags) override;
  void TriggerCIObject(zeTexObj*, _triggerProps const*) override;
  void Stop() override;
  void Restart() override;
  void RemoveOutput(zeBaseOutput*) override;
  void ShowIdentificationOverlay(zeBaseOutput*) override;
  void HideIdentificationOverlay(zeBaseOutput*) override;
  zeBaseOutput* GetOutput(std::string_view) override;
  zeBaseOutput* GetNDIOutput(char const*) override;
  std::vector<std::string> GetAllNDIDeviceNames() override;
  int SetScreens(int, _screenProps*) override;
  int SetDisplays(int, _displayProps*) override;
  bool IsReady() override;
  bool IsRunning() override;
  bool IsShutdown() override;
  void* AllocAudioObj(char const*, bool) override;
  void AddAudioObj(void*) override;
  void SetForegroundVideoActive(bool) override;
  void SetMasterAudioLevel(zeTexObj*, double) override;
  void SetVideoTransitionAudioMultiplier(zeTexObj*, double) override;
  // What SetForegroundVideoActive said last.
  bool ForegroundVideoActive() const { return foregroundVideoActive_.load(); }
  void SetAudioInputModeTransitionDuration(double) override;
  void UpdateAudioObj(void*, _audioChannelInfo const*, int, double, zeAudioInBehaviorMode) override;
  void RemoveAudioObject(void*) override;
  void EnableAudioInputAutoOff(void*, void*) override;
  void DisableAudioInputAutoOff(void*) override;
  void EnableAudioInputAutoOn(void*, int const*, int) override;
  void DisableAudioInputAutoOn(void*) override;
  void SetTexObjFX(zeTexObj*, std::vector<zeEffect> const&, float) override;
  zeBHFX* MakeTX(zeTransition const&) override;
  int FindAudioDevices(_audioDeviceInfo*, int) override;
  void SetNumLayers(int) override;
  int SetLayerTargets(std::unordered_map<int, std::vector<zeTarget>> const&, double) override;
  void SetOutputs(int, std::function<void()> const&) override;
  void SetOutput(int, int, zeBaseOutput*, int, zeIOMode const*, int, int, int, int, ScreenAlphaKeyMode, std::weak_ptr<IDisplayDeviceProps const>) override;
  void* ImagesForTransition(zeTransitionFrameRequestInfo const&) override;
  void FreeImageBuffer(void*) override;
  std::vector<zeEffect> GetAvailableEffects() override;
  std::vector<zeTransition> GetAvailableTransitions() override;
  std::vector<zeEffect> GetBackgroundEffects() override;
  zeBaseOutput* GetVideoOutput(int) override;
  int RefreshAudioInputs() override;
  zeBaseInput* GetAudioInput(int) override;
  int RefreshVideoOutputs() override;
  int TriggerObject(zeTexObj*, int, int, _triggerProps const*, std::optional<zeTransition> const&, std::vector<zeEffect> const&) override;
  bool IsActive(zeTexObj*, bool) override;
  bool RemovePendingObject(zeTexObj*) override;
  void AddTransportStatusObserverForLayer(int, int, void const*, void const*, zeTransportStatusCallback) override;
  void RemoveTransportStatusObserverForLayer(int, int, void const*, void const*) override;
  void AddMediaDidEndObserverForLayer(int, int, void const*, void const*, zeMediaDidEndCallback) override;
  void RemoveAllObserversForLayer(int, int) override;
  void RemoveAllObserversForObject(void const*) override;
  void AddConfigurationChangeObserver(void const*, zeConfigurationChangeCallback) override;
  void RemoveConfigurationChangeObserver(void const*) override;
  void AddRenderClockSourceChangeObserver(void const*, zeRenderClockSourceChangeCallback) override;
  void RemoveRenderClockSourceChangeObserver(void const*) override;
  void RenderClockSourceChange() const override;
  void SetOutputCloseButtonClickedObserver(void const*, zeOutputCloseButtonCallback) override;
  void ClearOutputCloseButtonClickedObserver() override;
  void SetVideoInputStatusChangeObserver(void const*, zeVideoInputStatusCallback) override;
  void ClearVideoInputModeChangeObserver() override;
  void SetAudioInStatusObserver(void const*, zeAudioInStatusCallback) override;
  void ClearAudioInStatusObserver() override;
  int MediaFileSnapshot(double, void*, int, int, zeINSETSf const*, zeFlipMode, int, zeAlphaType) override;
  int MediaFileSnapshotPNG(double, int, int, zeINSETSf const*, zeFlipMode, int, zeAlphaType, std::function<void (std::string const&)> const&) override;
  void SetObjectOffset(zeTexObj*, float, float) override;
  void SetObjectOpacity(zeTexObj*, float) override;
  void LockBuffer(zeTexObj*, int, int, int, int, bool, bool, std::function<void (int, int, void*)> const&) override;
  void LockMSBuffer(zeTexObj*, int, std::function<void (int, int, void*)> const&) override;
  void SetAudioDevice(char const*) override;
  void SetNumMappedChannels(int) override;
  void SetAudioDeviceCI(char const*) override;
  void SetAudioDelay(int, double) override;
  void SetAudioScale(int, double) override;
  void SetCIAudioScale(double) override;
  void ShowStats(int) override;
  // Bit 1 the mixer's figures, bit 2 the layers' and the object counts, bit 4 the device's.
  ZE_EXPORT void SetAdvancedStatsMask(unsigned mask);
  void ClearLayer(int, int, double, std::optional<zeTransition> const&) override;
  void ClearVideoInputPreview() override;
  void* TriggerLiveVideoInputPreview(zeTexObj*, _prerollLiveVideoProps const*, _triggerProps const*) override;
  zeTexObj* AllocImagePlayer(_prerollImageProps const*) override;
  zeTexObj* AllocVideoPlayer(_prerollVideoProps const*, bool*) override;
  zeTexObj* AllocAudioPlayer(_prerollAudioProps const*) override;
  zeTexObj* AllocLiveVideoPlayer(_prerollLiveVideoProps const*) override;
  void ReleaseObject(void*) override;
  int MediaFileOpen(std::string const&, zeMediaData*, std::vector<zeEffect> const&, int) override;
  void MediaFileClose(bool) override;
  void EnableOutputIdentification() override;
  void DisableOutputIdentification() override;
  void EnableScreenIdentification() override;
  void DisableScreenIdentification() override;
  void Play(int, int, double) override;
  void Pause(int, int, double) override;
  void TogglePlayback(int, int, double) override;
  void Rewind(int, int, double) override;
  void FastForward(int, int, double) override;
  void Skip(double, int, int, double) override;
  void StepByCount(int, int, int, double) override;
  void GoToBeginning(double, int, int, double) override;
  void GoToEnd(double, int, int, double) override;
  void SeekToTime(double, int, int, double) override;
  void SeekToPercent(double, int, int, double) override;
  void SetInPoint(double, int, int) override;
  void SetOutPoint(double, int, int) override;
  void SetScaleMode(zeScaleMode, zePositionAlignment, int, int, double) override;
  void SetFlipMode(zeFlipMode, int, int, double) override;
  void SetPlayRate(float, int, int, double) override;
  void SetNativeRotation(int, int, int, double) override;
  void SetAlphaType(zeAlphaType, int, int, double) override;
  void BeginScrub(double, int, int, double) override;
  void EndScrub(double, int, int, double) override;
  void SetEffects(std::vector<zeEffect> const&, int, int, double) override;
  void UpdateEffect(zeEffect const&, int, int, double) override;
  double GetCurrentRenderTime() override;
  void UpdateOutputChannelMap(int, int, _audioChannelRouting const*) override;
  void UpdateInspectorChannelMap(int, _audioChannelRouting const*) override;
  bool HasSDIorNDIOutput(int*) override;
  void SetMuteState(int, int, int, int const*) override;
  void SetToneState(int, int, int, int const*) override;
  void SetCIToneState(int, int, int const*) override;
  void SetCIMuteState(int, int, int const*) override;
  void SetAudioFade(double, double, int, int, double) override;
  void SetAudioChannelInfo(_audioChannelInfo const*, int, int, int, double) override;
  int CreateTimecodeCapture(char const*, int, float, double) override;
  void DestroyTimecodeCapture() override;
  int GetTimecodeTime(double*, int*) override;
  int GetTimecodeFPS(double*) override;
  int EnableTimecodeMonitor(bool) override;
  int SetTimecodeMonitorLevel(float) override;
  void SetScreenBackgroundColor(char const*, zeCOLOR, double, double) override;
  zeTexObj* CreateSlide(int, int, zeScaleMode) override;
  zeTexObj* CreateSecondarySlide(zeTexObj*) override;
  zeTexObj* CreateSlideElement(zeTexObj const*, zeSlideElement const*) override;
  zeTexObj* CreateSlideVideoElement(zeTexObj*, zeSlideVideoElement const*, std::vector<zeEffect> const&) override;
  zeTexObj* CreateSlideLiveVideoElement(zeTexObj*, zeSlideLiveVideoElement const*, std::vector<zeEffect> const&, bool) override;
  zeTexObj* CreateSlideTargetPreviewElement(zeTexObj*, zeSlideElement const*, zeTarget const*) override;
  void CreateBackgroundEffectView(zeTarget const*) override;
  void RemoveBackgroundEffectViews() override;
  zeTexObj* CreateMultiSegmentScrollingElement(zeTexObj const*, zeSlideElement const*, zeTickerProperties&) override;
  bool UpdateMultiSegmentScrollingElement(zeTexObj const*, zeSlideElement const*, zeTexObj const*, zeTickerProperties&) override;
  void UpdateCompleteSlideTickerElement(zeTexObj const*) override;
  int CreateTargetStream(zeTarget const*, zeOutputStreamProps const*, void*, zeStreamStatusCallback) override;
  bool ValidateEncoder(zeOutputStreamProps const&) const override;
  std::vector<zeEncoderType> GetAvailableCodecs() override;
  void StartStream(int) override;
  void StopStream(int) override;
  void StopLocalStreams(int) override;
  void ReleaseStream(int) override;
  int TriggerSlideElement(zeTexObj*, zeTexObj*, int, double) override;
  int TriggerSlide(zeTexObj*, int, int, zeCOLOR, std::optional<zeTransition> const&, double) override;
  void* CreateRenderView(zeRenderPreviewOptions const&) override;
  int DestroyRenderView(void*) override;
  zeBaseOutput* CreateNDI(char const*, zeIOMode const&, char const*) override;
  zeBaseOutput* CreateSyphon(char const*, int, int, char const*) override;
  void UpdateWindowedOutput(std::string const&, zeTarget const&) override;
  void SetSidebarPreviewTarget(zeTarget const&) override;
  void AddOutput(zeBaseOutput*) override;
  void StartOutputs() override;
  void StopOutputs(bool) override;
  int GetAvailableNDIOutputModes(int, zeIOMode*) override;
  void UpdateNDIFinderSettings(bool, char const*, char const*) override;
  // Places an NDI output again at its index in the compositor's table, in another mode.
  void SetNDIOutputMode(char const* uuid, zeIOMode const& mode);
  // The engine's one NDI source search (null before Startup).
  zeNDIHelper::FindInstance* NDIFind() const { return ndiFind_.get(); }
  void SetVideoInput(VideoInput const&) override;
  void UpdateVideoInput(VideoInput const&) override;
  void SwitchVideoInput(int, int) override;
  VideoInputInfo GetVideoInputInfo(int) override;
  void RemoveVideoInput(int) override;
  void StartUpdateInputs() override;
  void SetTextureCacheSize(int) override;
  void EnableSDIGroupSync(bool) override;
  void EnableTheOutput(zeBaseOutput*, int) override;
  void StartNetworkClockSync(uint16_t, std::function<void (uint64_t)>) override;
  void StopNetworkClockSync() override;
  void SetClockSyncMachineList(std::vector<ClockSync::SyncMachine> const&) override;
  int64_t GetClockSyncRemoteOffset() const override;
  zeTexObj* CreateExternallyRenderedObject(IExternalRenderer*, int, int) override;
  void GroupBegin() override;
  void GroupEnd() override;
  void GroupEndAt(double renderTime) override;
  void SetOutputDelay(char const*, int) const override;
  void RenderPreview(zePreviewLocation, void*, int, int) const override;
  void SetExternalRenderer(zeTexObj*, IExternalRenderer*, int) override;
  void PublishUpdate(zeTexObj*) const override;
  double GetDuration(zeTexObj*) const override;
  void SetIsConsideredForegroundForAudioInput(zeTexObj*, bool) override;
  bool GPUMeetsMinimumRequirements() override;
  void SetBeamwayInputs(std::vector<BeamwayInput> const&) override;
  void SendAirplayData(char const*, uint64_t) override;
  bool HasAlpha(zeTexObj*) const override;
  void CreateAudio(char const*, char const*, int, double) override;
  int GetMaxTextureSize() const override;
  void MoveTargetStream(int index, zeTarget const& target) override;

  // Audio operations the core calls outside the interface; output 0 is the main output, 1 the inspector's.
  int FindAudioInputDevices(_audioDeviceInfo* records, int max);
  void SetOutputDevice(int output, char const* name, zeAudioFormat const* format);
  void SetMasterAudioScale(double decibels);
  void AdjustMasterAudioScale(double decibels);
  void EnableTones(int output, int perDevice, int count, int const* channels, int on);
  void EnableMute(int output, int perDevice, int count, int const* channels, int on);
  zeAudioOut* MainAudioOut() const { return mainAudioOut_.get(); }
  zeAudioOut* InspectorAudioOut() const { return inspectorAudioOut_.get(); }

  const std::filesystem::path& GetInstallPath() const { return installPath_; }
  zeRenderAPIType GetRenderAPI() const { return renderAPI_; }
  // The API an engine asked for `requested` runs: Direct3D 11 falls back to OpenGL where the GPU
  // cannot run it. Whoever draws for the engine asks this before the engine exists; outside the
  // library through zeRenderAPIAfterFallback (public/zeEngine.h), so it is not exported itself.
  static zeRenderAPIType RenderAPIAfterFallback(zeRenderAPIType requested);
  // Run by the compositor at the start of every frame, on the frame thread.
  void StartOfFrameHousekeeping();
  int RefreshVideoInputs();
  void SetupRenderLoop();
  // The facade's own frame: composes one frame on the calling thread.
  void RenderCallback(double unused);
  void RenderProcess();
  void StopRenderThread();
  // A host that leaves without destroying its engines: their drawing threads stop at exit, before the
  // GL libraries take their contexts down.
  static void StopEnginesAtExit();
  void StopThreadsForExit();
  // The thread the process exits on, once it has begun the engines' stops (none before).
  static std::thread::id ExitingThread();
  zeDVIOutput* MainOutput() const { return mainOutput_; }
  int DisplayOutputCount() const { return displayCount_; }
  // Frames the compositor has started since construction.
  int64_t FramesStarted() const { return framesStarted_.load(); }
  // Queues a slot whose devices are detached at the start of the next frame.
  void QueueVideoInputRemoval(int slot);

  // Live inputs. The index-th available video input of the list (null outside them).
  ZE_EXPORT zeBaseInput* GetVideoInput(int index);
  // The device object of an id with one reference taken (switched to the mode), or null.
  zeBaseInput* GetAVInputDevice(const std::string& deviceID, std::string_view audioDeviceID, int modeIndex);
  zeBaseInput* GetAudioInputDevice(const std::string& id);
  zeBaseInput* CreateDeviceFromGeneric(zeBaseInput* generic, const std::string& id);
  void SetActiveVideoInputDeviceMode(void* input, int modeIndex);
  // A live video object on a private renderer of the device, or on the renderer of a slot.
  zeTexObj* AllocLiveObj(const std::string& deviceID, const std::string& audioDeviceID, int modeIndex, int withAudio,
                         int scaleMode, bool useInspectorAudio, int alphaType);
  zeTexObj* AllocLiveObjByIndex(int slot, bool useInspectorAudio, bool drivesAutoOn);
  // The compositor's grid of live previews: one object per device (the first 15 shown, on the
  // inspector's audio), the frames they are fitted into, and its end.
  void SetInputDevicesForLiveVideoPreview(const videoInputDevice* devices, int count);
  void SetFramesForLiveVideoPreview(const zeRect<int>* frames, int count);
  void EndLiveVideoPreview();
  // The engine's live inputs: lists, devices in use, video input slots and input objects.
  zeLiveInputs& LiveInputs() { return liveInputs_; }

  // A request to take objects off a layer (-1: every layer) at the first frame start at which its
  // group (-1 outside a group) has been published.
  struct LayerClearInfo {
    int layer = 0;
    int slot = -1;  // negative: every object of the layer
    double time = 0.0;
    std::optional<zeTransition> transition;
    int group = -1;
  };
  void Clear(std::vector<LayerClearInfo> requests);
  void ClearInspector();
  void CueInspectorClose() { ClearInspector(); }
  // A player made from the preroll record and shown as the cue-inspector object; null when the
  // facade is not ready or no player could be made (the live video one: no device for the input).
  ZE_EXPORT zeTexObj* TriggerInspectorImage(_prerollImageProps const* preroll, _triggerProps const* props);
  ZE_EXPORT zeTexObj* TriggerInspectorVideo(_prerollVideoProps const* preroll, _triggerProps const* props);
  ZE_EXPORT zeTexObj* TriggerInspectorAudio(_prerollAudioProps const* preroll, _triggerProps const* props);
  ZE_EXPORT zeTexObj* TriggerInspectorLiveVideo(_prerollLiveVideoProps const* preroll, _triggerProps const* props);
  // Identification and mask targets handed to the compositor (pictures copied); a count of 0 clears.
  ZE_EXPORT void IdentifyTargets(int count, zeTarget const* targets);
  ZE_EXPORT void SetMasks(int count, zeTarget const* targets, double unused);
  // Kept players of slide video elements: those no fill shows any more go to the collector (every
  // frame start, skipped while an element is being made; `wait` takes the list in any case).
  void RemoveUnusedPersistentMedia(bool wait);
  size_t PersistentMediaCount();
  // One picture through a list of effects into the request's output: 0, or -1 (no picture or no
  // output, or none in time), -2 (input size), -3 (output size).
  ZE_EXPORT int ApplyEffectsToImage(thumbnailUpdateRequestInfo const* request);
  // A silent, still media player of the file with the effects, filled into `data` when given; the
  // caller owns it until it hands it to the compositor. Null when the file does not open.
  ZE_EXPORT zeMediaPlayer* CreateMediaFile(const std::string& path, zeMediaData* data,
                                           const std::vector<zeEffect>& effects, bool hardwareDecoding);
  ZE_EXPORT void SetEffectTransitionDuration(double seconds, int layer);
  // Media event registrations outside the interface (layers accepted: interesting time and time
  // interval any; the others 0 and up).
  ZE_EXPORT void RemoveMediaDidEndObserverForLayer(int layer, int slot, void const* object, void const* observer);
  ZE_EXPORT void AddInterestingTimeObserverForLayer(int layer, int slot, void const* object, void const* observer,
                                                    double time, zeInterestingTimeCallback callback);
  ZE_EXPORT void RemoveInterestingTimeObserverForLayer(int layer, int slot, void const* object, void const* observer);
  ZE_EXPORT void AddTimeIntervalObserverForLayer(int layer, int slot, void const* object, void const* observer,
                                                 double interval, zeTimeIntervalCallback callback);
  ZE_EXPORT void RemoveTimeIntervalObserverForLayer(int layer, int slot, void const* object, void const* observer);
  ZE_EXPORT void AddMediaWillEndObserverForLayer(int layer, int slot, void const* object, void const* observer,
                                                 double seconds, zeMediaWillEndCallback callback);
  ZE_EXPORT void RemoveMediaWillEndObserverForLayer(int layer, int slot, void const* object, void const* observer);
  ZE_EXPORT void AddMediaDidLoopObserverForLayer(int layer, int slot, void const* object, void const* observer,
                                                 zeMediaDidLoopCallback callback);
  ZE_EXPORT void RemoveMediaDidLoopObserverForLayer(int layer, int slot, void const* object, void const* observer);
  // Per-layer commands outside the interface, queued like the others (layer -1: the whole workspace
  // for mute and hide; the blend and opacity ones name a layer only).
  ZE_EXPORT void SetMuted(bool muted, int layer, int slot, double time);
  ZE_EXPORT void SetHidden(bool hidden, int layer, int slot, double time);
  ZE_EXPORT void SetBlendMode(zeBlendMode mode, int layer, double time);
  ZE_EXPORT void SetOpacity(float opacity, int layer, double time);
  ZE_EXPORT void SetBlendMode(zeBlendMode mode, float opacity, int layer, double time);
  // Writes a diagnostic line only.
  ZE_EXPORT void SetVolume(double volume, int layer, int slot);
  // The layer's picture at once; the time is not used.
  ZE_EXPORT void GetSnapshot(int layer, double time, void* pixels, int width, int height, zeINSETSf const* insets);
  int32_t GroupNumber() const { return groupNumber_.load(); }
  // Clear requests the compositor has taken off its list.
  int64_t ClearsApplied() const;
  // Empties the graphics device's texture cache (outside the interface).
  void EmptyTextureCache();
  // The SDI group synchronisation flag as the compositor keeps it.
  bool SDIGroupSync() const;
  // Visits the objects a layer (0 and up) and slot (negative: all) address, each under its own lock.
  void ForLayerObjects(int layer, int slot, const std::function<void(zeTexObj*)>& visit);

  // Source channels of the compositor, once a controller is set on it (else nothing happens): the
  // object, given its transition (the first one when none is named) and effects, becomes the
  // channel's source and belongs to the channels; false when it was not taken.
  bool SetSourceChannel(zeTexObj* object, int channel, std::optional<zeTransition> const& transition,
                        std::vector<zeEffect> const& effects);
  void ClearSourceChannel(int channel);
  void ClearAllSourceChannels();

  // Plain objects outside the interface: one with the main audio output, one of pixels whose last
  // row becomes the texture's first.
  zeTexObj* AllocTexObj();
  zeTexObj* AllocTexObj(const unsigned char* pixels, int width, int height);
  int TriggerSlideElementIn(zeTexObj* slide, zeTexObj* element, double time);
  int TriggerSlideElementOut(zeTexObj* slide, zeTexObj* element, double time);
  // The ticker's scroll position; -100 when it cannot be read.
  double GetMultiSegmentPosition(zeTexObj* ticker);
  float BackgroundBlurAmount() const { return backgroundBlurAmount_.load(); }
  // The compositor's table entry; null (with a log line) outside 0 to 31.
  zeBaseOutput* GetOutput(int index);
  using IBHRender::GetOutput;
  bool OutputsSet() const { return outputsSet_.load(); }
  void SetSidebarPreviewLayer(int layer);
  void SetMainPreviewOutput(zeBaseOutput* output);
  // Render views destroyed but not yet deleted (the compositor still held them).
  size_t RetiredRenderViews() const;
  // Released streams not yet deleted (the compositor still held them).
  size_t RetiredStreams() const { return retiredStreamCount_.load(); }
  // The recording output of a stream slot, or null.
  zeRecordOutput* StreamOutput(int index);

 private:
  // A handle resolved through the device's object tracker with the tracker's lock on the object
  // held for the scope; empty when the handle is unknown.
  class LockedObject {
   public:
    LockedObject(zeGfxDevice* device, zeTexObj* handle);
    ~LockedObject();
    LockedObject(const LockedObject&) = delete;
    LockedObject& operator=(const LockedObject&) = delete;
    explicit operator bool() const { return object_ != nullptr; }
    zeTexObj* get() const { return object_; }
    zeTexObj* operator->() const { return object_; }

   private:
    zeGfxDevice* device_;
    zeTexObj* object_ = nullptr;
  };
  zeGfxDevice* Device() const;
  // The tracked object of a handle, or null.
  zeTexObj* Resolve(const zeTexObj* handle) const;
  zeTexObjGroup* ResolveSlide(const zeTexObj* handle) const;
  zeMediaPlayer* AllocVideoPlayerHelper(const _prerollVideoProps& props, bool* hasAudio);
  // The compositor's frame rate and canvas size as players take them.
  zeRendererProps CompositorProps() const;
  void Collect(zeTexObj* object);
  // The steps the cue-inspector object and the input preview share: the object, when it may be
  // shown outside the layers, takes the trigger record and the inspector's short transitions.
  zeTexObj* PrepareInspectorObject(zeTexObj* handle, const _triggerProps* props);
  // Hand a media event to the compositor, or take registrations off it; a refusal is logged as an
  // assertion of the named operation (removals: only when one is named).
  void AddMediaEvent(const char* signature, const zeBaseEvent& event);
  void RemoveMediaEvent(const char* signature, int layer, int slot, int type, const void* observer);
  // The inspector media file's snapshot into `out` (width x height x 4 bytes): 0, or -1 without a
  // media file or when the frame did not come in time.
  int InspectorSnapshot(double time, void* out, int width, int height, const zeINSETSf* insets, zeFlipMode flip,
                        int rotation, zeAlphaType alpha);
  // Takes the compositor's media file object away (release) and forgets it, under the inspector lock.
  void DropMediaFile(bool release);
  void KeepInspectorLock(std::unique_lock<std::recursive_mutex>& lock);
  // Shows a new player as the cue-inspector object, then sets the inspector markers when given.
  using InOut = std::pair<double, double>;
  zeTexObj* ShowInInspector(zeTexObj* player, const _triggerProps* props, std::optional<InOut> markers);
  // The steps every slide element shares: look, transitions, then its place in the slide.
  void StyleElement(zeTexObj* object, const zeSlideElement& element);
  void PlaceElement(zeTexObjGroup* slide, zeTexObj* object, const zeSlideElement& element, bool flipRows);
  void FinishElement(zeTexObjGroup* slide, zeTexObj* object, const zeSlideElement& element);
  // A kept player the element can show as it is, or null (messages at type 2 on the way).
  zeMediaFillBasePlayer* FindPersistentMedia(const zeSlideVideoElement& element);
  // A new opened player set up from the element, or null.
  zeMediaFillBasePlayer* CreatePersistentMediaObject(const zeSlideVideoElement& element, bool hardwareDecoding);
  // A new fill of a kept or new player (listed), or null; under the persistent-media lock.
  zeTexObj* GetPersistentMediaObject(const zeSlideVideoElement& element);
  // The listed output with the same unique identifier, else the output (or for SDI the finder's
  // device) added to the list; null when it cannot be placed.
  zeBaseOutput* FindVideoOutput(zeBaseOutput* output);
  bool MainOutputRuns() const;

  class FinderParent;
  class DeviceMonitor;

  void SetupInternalRenderLoop();
  void SetupSDIRenderLoop();
  void ApplyDefaultGeometry();
  void StopStreams();
  // Selects the remembered clock source again (outputs may have been placed anew).
  void ApplyClockSelection();
  // The live stream in a slot, or null (out of range or empty); the caller holds streamLock_.
  zeRecordOutput* StreamAt(int index);
  // Streams leave the main mixer before it goes, so no start or stop of theirs reaches it.
  void DetachStreamsFromMixer();
  // Deletes released streams the compositor has let go of (all of them once it is gone).
  void DeleteRetiredStreams(bool all);
  zeBaseOutput* MakeRenderViewOutput(const zeRenderPreviewOptions& options);
  // Deletes destroyed views the compositor has let go of (all of them once it is gone).
  void DeleteRetiredViews(bool all);
  void StopDisplays();
  // Hands one command to the compositor's queue: applied on its background thread to every object
  // the layer and slot address once the render time reaches `time` (0: at once).
  void RemoveVideoInputActual(int slot);
  void StartInputs();
  void StopInputs();
  // The slots' renderers are the facade's. Taken out with their GPU objects released (the device goes with the
  // compositor); deleted after it, since its objects let go of them as it goes.
  std::vector<std::unique_ptr<zeInputRenderer>> TakeSlotRenderers();
  // Gives a device reference back; the last one stops the device and takes it out of every slot
  // and live object that still shows it.
  void RemoveActiveInput(zeBaseInput* input);
  // The device in use that the slot was last given, or null.
  zeBaseInput* ActiveDeviceOfSlot(int slot);
  void VideoInputChanged(zeBaseInput* device, zeDeviceChangeFlags flags);
  void AudioInputArrived(zeBaseInput* device);
  // Deletes every driver (ASIO) input in use; Terminate calls it before the audio outputs stop.
  void FreeAudioDevices();
  // False (with the line Before-create operations log) while there is no compositor to act on.
  bool Created() const;

  // Held by Terminate, Shutdown and the stop at exit: a host may still be ending an engine on a
  // thread of its own when the process exits.
  std::recursive_mutex endLock_;
  std::mutex persistentMediaLock_;
  std::vector<zeMediaFillBasePlayer*> persistentMedia_;
  zeDVIOutput* mainOutput_ = nullptr;
  int displayCount_ = 0;
  zeDVIOutput* displays_[kMaxDisplays] = {};
  std::unique_ptr<DeviceMonitor> deviceMonitor_;
  bool directInputIndexing_ = false;
  // Read by triggers and clears on any thread.
  std::atomic<int32_t> groupNumber_{1};
  std::atomic<bool> grouping_{false};
  // Whether foreground video plays; audio inputs that turn off under it read it.
  std::atomic<bool> foregroundVideoActive_{false};
  // Touched by the core's thread only (SetLayerTargets, GroupBegin, GroupEnd).
  std::unordered_map<int, std::vector<_targetProps>> pendingTargets_;
  double pendingTargetDuration_ = 0.0;
  std::atomic<int64_t> clearsHanded_{0};
  std::map<int, float> effectDurations_;
  std::atomic<float> backgroundBlurAmount_{0.0f};
  // Touched by the core's thread only.
  std::vector<zeBaseOutput*> videoOutputs_;
  std::atomic<bool> outputsSet_{false};
  // A stream's recording output and the compositor's target preview that feeds it.
  struct StreamSlot {
    zeRecordOutput* output = nullptr;
    int preview = 0;
  };
  zeCriticalSection streamLock_;
  StreamSlot streams_[kMaxStreams];
  // Released streams wait for the compositor to drop their previews before they are deleted (on
  // the frame thread, under their own lock so it never waits for the host's stream operations).
  struct RetiredStream {
    zeRecordOutput* output = nullptr;
    int64_t retiredAt = 0;
  };
  std::mutex retiredStreamLock_;
  std::vector<RetiredStream> retiredStreams_;
  std::atomic<size_t> retiredStreamCount_{0};
  // Render views: the list in the order they were made, under previewLock_ (RenderPreview takes it
  // too), and the destroyed views waiting for the compositor to let go of them. A location's preview
  // is the latest view of that location still alive. The lock is never held across a view's stop
  // (which waits for the host's frame callback, which may call any view export) nor across a call into
  // the host.
  struct RenderView {
    zeBaseOutput* output = nullptr;
    void* window = nullptr;
    int preview = 0;            // the compositor's target preview; 0 for none
    int64_t retiredAt = 0;      // frames started when it was destroyed
    zePreviewLocation location = static_cast<zePreviewLocation>(0);
  };
  mutable std::mutex previewLock_;
  std::vector<RenderView> previews_;
  // Its own lock: the frame thread must never wait for the host's view operations.
  mutable std::mutex retiredLock_;
  std::vector<RenderView> retiredViews_;
  std::atomic<size_t> retiredCount_{0};
  // The latest live view of the location, null when none lives; under previewLock_.
  zeBaseOutput* LatestView(zePreviewLocation location) const;
  // Stops every live view with previewLock_ released; `retire` also hands them all to the retired views.
  // Without, at the process's exit, it waits for the views' threads to end, but for the exiting one's.
  void StopRenderViews(bool retire);
  zeTarget sidebarTarget_{};
  int frameNumber_ = 0;
  std::atomic<int64_t> framesStarted_{0};
  class Compositor;
  std::unique_ptr<Compositor> compositor_;
  zeGLContextObj* mainContext_ = nullptr;
  zeRenderAPIType renderAPI_ = kRenderAPIOpenGL;
  std::unique_ptr<FinderParent> finderParent_;
  std::unique_ptr<zeOutputFinder> outputFinder_;
  std::unique_ptr<zeAudioOut> mainAudioOut_;
  std::unique_ptr<zeAudioOut> inspectorAudioOut_;
  // The timecode capture; every timecode operation holds the lock from start to end. After the
  // inspector output, which its monitor plays on.
  std::mutex timecodeLock_;
  std::unique_ptr<zeTCCapture> timecodeCapture_;
  // Switches the monitor off before the inspector output goes.
  void StopTimecodeMonitor();
  // The compositor's audio pass reads its slots: the facade's end lets the compositor go first.
  zeLiveInputs liveInputs_;
  class InputNotices;
  std::unique_ptr<InputNotices> inputNotices_;
  mutable std::mutex observerLock_;
  // Held by an open inspector media file; the inspector's clears wait for it.
  std::recursive_mutex inspectorLock_;
  // The media file MediaFileOpen opened (the compositor's media file object), or null; under
  // inspectorLock_.
  zeTexObj* inspectorMediaFile_ = nullptr;
  // The thread MediaFileOpen left holding inspectorLock_, and how many times.
  std::atomic<std::thread::id> mediaFileHolder_{};
  int mediaFileHolds_ = 0;
  zeConfigurationChangeCallback configurationObserver_ = nullptr;
  const void* configurationObserverUser_ = nullptr;
  // Calls of the configuration observer under way (made outside observerLock_: the observer takes locks
  // of its own that its callers hold while they ask for device refreshes); a removal waits for none.
  int configurationCalls_ = 0;
  std::condition_variable configurationIdle_;
  zeRenderClockSourceChangeCallback clockObserver_ = nullptr;
  const void* clockObserverUser_ = nullptr;
  // Kept for the outputs' and inputs' notices (they tell the core through these once they exist).
  template <typename Callback>
  struct ObserverSlot {
    Callback callback = nullptr;
    const void* user = nullptr;
  };
  ObserverSlot<zeAudioInStatusCallback> audioInObserver_;
  std::unique_ptr<zeRenderClockNetworkSync> renderClock_;
  // The clock source the core chose last (empty: the clock's own period), applied again after
  // every batch of outputs. Touched by the core's thread only.
  std::string clockSourceUuid_;
  int32_t clockSourceKind_ = 1;
  std::unique_ptr<zeThread> renderThread_;
  std::atomic<bool> renderThreadRunning_{false};
  std::filesystem::path installPath_;
  zeRenderCreateOptions options_;
  std::string ndiGroups_, ndiExtraIPs_;
  std::shared_ptr<zeNDIHelper::FindInstance> ndiFind_;
  bool started_ = false;
};
