#pragma once
// The engine's compositor: one channel that owns the device, the effect library, its background
// thread, the frame's order and the garbage collector of GPU objects, and three parts with their
// own state and locks: the stage (layers, queues, commands, events, effect lists, inputs), the mixer
// (workspace, blend groups, screen passes, marks) and the output set (bound outputs, readback,
// previews, statistics). A frame runs one way: the stage hands the mixer the frame's value
// (zeStageFrame), the mixer composes each display into its output's target, the output set reads
// the results back; neither the mixer nor the output set calls back. The operations the facade
// knows keep the compositor's name and forward to the part that owns the state; a caller that asks
// a part's own figures asks the part (Stage(), Mixer()). The engine facade makes exactly one, calls Create
// and Restart, and whatever drives the frames calls RunFrame. Every capacity is a fixed array inside the
// object: it is always made on the heap.
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/base/zeCountingEvent.h"
#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/base/zeEnums.h"
#include "zeapi/base/zeEventManager.h"
#include "zeapi/base/zeThread.h"
#include "zeapi/clock/zeCompositorNetworkTime.h"
#include "zeapi/compositor/mixer/zeMixer.h"
#include "zeapi/compositor/mixer/zeWorkspace.h"
#include "zeapi/compositor/outputs/zeOutputSet.h"
#include "zeapi/compositor/types/zeSourceChannelDriver.h"
#include "zeapi/compositor/stage/zeStage.h"
#include "zeapi/gfx/blend/zeBlendShader.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"
#include "zeapi/gfx/meter/zePreviewHelper.h"
#include "zeapi/gfx/zeGfxObjectGarbageCollector.h"
#include "zeapi/output/zeOutputTypes.h"
#include "zeapi/public/zeFXTypes.h"
#include "zeapi/public/zeTexObjRecords.h"

class zeAudioOut;
class zeBaseInput;
class zeInputRenderer;
class zeLiveInputs;
class zeBaseOutput;
class zeLayerStripOutput;

class zeFont;
class zeGfxDevice;
struct zeIODevice;
class zeOutputShader;
class zePrimitive;
class zeRenderTexture;
class zeRenderClock;
class zeTexObj;
class zeTexture;
struct zeGLContextObj;

class zeTexObjRenderer : public zeBasicRenderer,
                         public zeCompositorNetworkTime,
                         public zeDisplayRenderer,
                         public zeOutputStatistics {
 public:
  static constexpr int kMaxOutputs = zeOutputSet::kMaxOutputs;
  static constexpr int kStatRows = zeOutputSet::kStatRows;
  static constexpr int kStatSamples = zeOutputSet::kStatSamples;
  static constexpr int kStopWaitMs = 4000;
  static constexpr int kThreadWaitMs = zeOutputSet::kThreadWaitMs;
  static constexpr int kBackgroundWaitMs = 16;
  static constexpr int kReadbackWaitMs = zeOutputSet::kReadbackWaitMs;
  static constexpr double kDefaultFrameRate = zeOutputSet::kDefaultFrameRate;

  // The output layer's kinds under the names callers of the compositor know.
  using OutputKind = zeOutputType;
  static constexpr OutputKind kKindNone = kOutputTypeNone, kKindDisplay = kOutputTypeDisplay,
                              kKindSDI = kOutputTypeSDI, kKindAJA = kOutputTypeAJA, kKindNDI = kOutputTypeNDI,
                              kKindSyphon = kOutputTypeSyphon, kKindRecord = kOutputTypeRecord,
                              kKindRenderView = kOutputTypeWindowed;
  enum renderPropType : int32_t { kRenderPropOutput = 1, kRenderPropTarget = 2 };

  using ControlCommand = zeControlCommand;
  using PlayerCommand = zeStage::PlayerCommand;
  using MarkTarget = zeMixer::MarkTarget;
  using EffectList = zeStage::EffectList;

  using TargetPreview = zeTargetPreview;

  // The live inputs' owner gives the audio pass its video input slots (none without it).
  zeTexObjRenderer(zeRenderAPIType api, bool blendGroupMode, std::function<void()> startOfFrameCallback,
                   zeLiveInputs* liveInputs = nullptr);
  ~zeTexObjRenderer() override;

  // Life cycle.
  zeErrorCode Create(int numLayers, zeGLContextObj* context, const std::filesystem::path& installPath,
                     int width, int height, int textureCacheMB, bool preMultiply);
  void Restart();
  void Stop() { StopRequest(false); }
  void Shutdown() { StopRequest(true); }
  bool IsReady();
  bool IsRunning();
  bool IsShutdown();

  // Runs one frame: its start, the render, every output, then `beforeEnd`, then its end. Whatever
  // drives the frames calls this and nothing else.
  void RunFrame(int frame, const std::function<void()>& beforeEnd = {}) final;
  // The frame's steps (tests step them one by one).
  void StartOfFrame(int frame, int flags) override;
  void BaseRender(int flags) override;
  void RenderAllOutputs() override;
  // Draws output i (hardware outputs first, bound target previews behind them).
  virtual void RenderOutput(int i);
  bool IsBackgroundEffectViewOutput(const zeBaseOutput* output);
  // Draws display d into output i; 0 when drawn or skipped, -1 when a later pass could not start.
  int RenderForDisplay(int i, int d);
  // Queues a screen's background colour, fading from the colour it shows from `start` (seconds of
  // render time) over `duration`; screens are addressed by their own name.
  void SetScreenBackgroundColor(const char* screenName, zeCOLOR colour, double start, double duration);
  // Marks the first and last pixel of every row white (32-bit or packed 4:2:2 pixels).
  static void AddBorders(bool packed422, long width, long height, void* pixels);
  // The statistics drawn over output i's frame before it finishes: a record output's own, then
  // the advanced ones the mask selects (device 4, audio 1, layers 2).
  void DrawStatsOverlays(int i);
  // Over hardware output i's frame of display d: the identification asked for, then statistics.
  void DrawOverlays(int i, int d);
  void ShowDisplayID(int i, int d);
  void ShowScreenID(int i, int d);
  // The persistent media the facade keeps, through the function it installs before frames: -1
  // while their list is busy (never waits), 0 without a function.
  int GetNumPersistentMedia() const;
  void SetPersistentMediaCounter(std::function<int()> counter);
  // The sidebar preview (the output of a target preview of type 1) carries the main audio's
  // meters; the channels it shows follow the object last given here (0 for one without sound).
  void UpdatePreview(zeTexObj* object);
  int SidebarMeterChannels() const { return m_SidebarChannels.load(); }
  const zePreviewHelper* SidebarMeter() const { return m_SidebarMeter.get(); }
  void DrawSidebarMeter(int i);
  // The picture of one layer (the sidebar layer preview index; -1 the workspace) drawn every frame
  // into the output given here, fitted, with the meters of its object's sound. Started here.
  void SetLayerPreviewOutput(zeBaseOutput* output);
  void RenderLayerPreview();
  // The other preview outputs a client of the compositor may set (the facade sets none), each drawn
  // every frame while set and started here: thumbnails of the layers in a strip, the workspace
  // fitted, and the live previews in their frames.
  void SetLayerStripPreviewOutput(zeLayerStripOutput* output);
  void SetWorkspacePreview(zeBaseOutput* output);
  void SetLivePreviewOutput(zeBaseOutput* output);
  void RenderLayerStripPreview();
  void RenderWorkspacePreview();
  void RenderLiveInputPreviewGrid();
  // The cue inspector's and the live input preview's objects drawn at the end of every frame into
  // the output given here (a render view's), fitted, with their sound's meters (the inspector's
  // only); without an object the output gets no frame. The inspector's output is not shared.
  void SetCueInspectorOutput(zeBaseOutput* output);
  void SetLiveVideoInputPreviewOutput(zeBaseOutput* output);
  // Live previews: at most 15 objects (a picture, player or input; other kinds are refused), shown
  // in the frames given (at most 64, output pixels from the top left before the output's display
  // scale). The compositor owns an object once added; removing them all hands them to the collector.
  static constexpr int kMaxLivePreviews = 15, kMaxLivePreviewFrames = 64;
  void SetFramesForLiveVideoPreview(const zeRect<int>* frames, int count);
  void AddLivePreview(zeTexObj* object);
  void RemoveAllLivePreviews();
  int LivePreviewCount();
  // Copies the compositor's frame rate and output sizes into the object.
  void UpdateRendererProps(zeTexObj* object);
  // The live previews' set-up and pre-render steps of the frame.
  void RenderLivePreviews(double time, long frame);
  void ShowAdvanceStats(int i);
  // Walks every object of every layer through its per-frame steps into its targets.
  int CreateTargetTextures(double renderTime);
  int32_t GetOutputFrameCounter() const { return m_OutputFrameCounter; }
  void EndOfFrame(int frame) override;
  // The button a windowed display output draws (108 vertices), and its click: the host's
  // observer hears the output's public record; without an observer nothing happens.
  using CloseButtonCallback = void (*)(const void* context, const zeIODevice* device);
  zePrimitive* CreateCloseButton(zeGfxDevice* target) override;
  void SetCloseButtonCallback(CloseButtonCallback callback, const void* context);
  void CloseButtonClicked(zeBaseOutput* output) override;
  // Readback of the outputs that need pixels; true when it did work.
  virtual bool DoReadback();

  // Device and resources.
  int GetMaxTextureSize() const;
  int GetMaxLayersPerTargetSet() const;
  void SetNumLayers(int n);
  void SetTextureCacheSizeMB(int megabytes);
  void EmptyTextureCache();
  void AddToGarbageCollector(zeGfxGarbageCollectable* object);
  size_t GarbageCount() { return m_GarbageCollector->GetCount(); }

  // Objects and commands handed to the background thread.
  int AddToLayer(int layer, int slot, zeTexObj* object, int a = 0, int b = 0, int c = 0);
  void QueueCommand(double dueTime, std::function<void()> run);
  // Runs `function` on the render thread at the next frame start, in the order queued; what a
  // queued function queues runs in that same frame start.
  void RunAtFrameStart(std::function<void()> function);
  // Queues a copy of a table command (dropped while the compositor is not ready).
  void AddCommand(const ControlCommand::Entry& command);
  void SetPlayerCommand(PlayerCommand run);
  // Clear requests, applied at the frame start once their group is applied.
  void AddClearObjects(const std::vector<ze::LayerClearInfo>& requests);
  size_t ClearRequestCount();
  // Media events: for layer -1 the compositor's own, else queued until their object is on a layer.
  int AddMediaEvent(int layer, int slot, const zeBaseEvent& event);
  int RemoveAllMediaEvents(int layer, int slot);
  int RemoveAllMediaEventsWithObject(const void* object);
  int RemoveMediaEvent(int layer, int slot, zeBaseEvent::EventType type, void* observer);
  // Takes an object out of both pending queues (the collector gets it); true when it was there.
  bool RemovePendingObject(zeTexObj* object);
  // Whether an object with this trigger record is due at `time`.
  bool ReadyToAdd(const _triggerProps& props, double time) const;
  // Visits the objects on a layer's slot (negative: all), each held by its own lock meanwhile so
  // that the collector cannot delete it; from any thread.
  void VisitLayerObjects(int layer, int slot, const std::function<void(zeTexObj*)>& visit);
  // Installs an object shown outside the layers (the compositor owns it from then on; ignored when
  // null, larger than the device allows or owned elsewhere); the one it replaces is collected.
  void AddSpecialObject(zeTexObj* object, zeSpecialObjectType type, int width, int height, int unused = 0);
  // Collects a special object; the media file's only when `release` is set.
  void RemoveSpecialObject(zeSpecialObjectType type, bool release);
  zeTexObj* GetSpecialObject(zeSpecialObjectType type);
  // Fills width x height BGRA pixels with the object on the layer's lowest slot (-2: the cue
  // inspector's), zeros for none; waits for the render thread, and leaves the buffer as it was
  // when no picture comes.
  void GetSnapshot(int layer, void* pixels, int width, int height, const zeINSETSf* insets = nullptr);
  std::optional<zeShownObject> DescribeSpecial(zeSpecialObjectType type);
  bool SnapshotSpecial(zeSpecialObjectType type, int width, int height, zeFlipMode flip, int rotation,
                       const zeINSETSf* insets, void* pixels);
  int32_t GetFrameNumber() const { return m_FrameNumber; }
  // SDI outputs skip rendering while this is set (a readback backlog was seen).
  bool IsSDIBypassed() const { return m_OutputSet.IsBypassed(); }
  int32_t ReadbacksInFlight(int slot) const { return m_OutputSet.ReadbacksInFlight(slot); }
  void ProcessCommands();
  // Runs a table command on the objects it names; -1 for a layer at or above the layer count.
  int ExecuteCommand(const ControlCommand::Entry& command);
  void ExecuteCommand(zeTexObj* object, const ControlCommand::Entry& command);

  // Time and statistics.
  double GetTime() const;
  double GetRenderTime() const { return m_RenderTime; }
  void SetRenderTime(double time) { m_RenderTime = time; }
  double GetFPS();
  void CalcFPS(int row) override;
  void OutputBound(zeBaseOutput* output) override;
  void OutputReleased(zeBaseOutput* output, zeOutputGfx gfx) override;
  void ResetFPSCounters();
  double GetRowRate(int row);

  // Accessors.
  const std::filesystem::path& InstallPath() const { return installPath; }
  zeGfxDevice* GfxDevice() const { return device.get(); }
  // The layers callers asked for; the spare top layer above them is not counted.
  int GetNumLayers() const { return m_Stage.CallerLayers(); }
  int GetWidth() const { return m_Width; }
  int GetHeight() const { return m_Height; }
  void SetCurrentGroup(int group, double renderTime = 0.0) { m_Stage.SetCurrentGroup(group, renderTime); }
  zeGLContextObj* GetPassedContext() const { return m_PassedContext; }
  // The blank texture: drawn for an empty source, and every placed object's `blankTexture`.
  zeTexture* GetClearTexture() { return m_ClearTexture; }
  // While set (not owned), the mixer's target pass drives the source channels around the layers' steps.
  void SetSourceChannelController(zeSourceChannelDriver* controller) { m_SourceChannels.store(controller); }
  zeSourceChannelDriver* GetSourceChannelController() const { return m_SourceChannels.load(); }
  zeCriticalSection* GetRenderLock() const { return m_RenderLock.get(); }
  void SetInPointMarker(double t) { m_InPointMarker = t; }
  void SetOutPointMarker(double t) { m_OutPointMarker = t; }
  double GetInPointMarker() const { return m_InPointMarker; }
  double GetOutPointMarker() const { return m_OutPointMarker; }
  zeTexObj* GetMediaFileObject() const { return m_Stage.GetMediaFileObject(); }
  zeAudioOut* GetAudioOut() const { return m_MainAudio; }
  // Grouped SDI outputs of one mode start their playback together.
  std::atomic<bool> sdiGroupSync{false};
  void SetMainAudio(zeAudioOut* audio) { m_MainAudio = audio; }
  void EnableStats(bool on) { m_StatsEnabled = on; }
  void SetSidebarLayerPreviewIndex(int index) { m_SidebarLayerPreviewIndex = index; }
  int GetSidebarLayerPreviewIndex() const { return m_SidebarLayerPreviewIndex; }
  void SetAdvancedStatsMask(unsigned mask) { m_AdvancedStatsMask = mask; }
  std::vector<zeBHFX*> GetBackgroundFX();
  void SetNumMappedChannels(int n) { m_NumMappedChannels = n; }
  int GetNumMappedChannels() const { return m_NumMappedChannels; }
  zeRenderAPIType GetRenderAPI() const { return m_RenderAPI; }
  int GetNumOutputs() const { return m_OutputSet.Count(); }
  void EnableScreenIdentification() { m_Mixer.SetScreenIdentification(true); }
  void DisableScreenIdentification() { m_Mixer.SetScreenIdentification(false); }
  void EnableDisplayIdentification() { m_Mixer.SetDisplayIdentification(true); }
  void DisableDisplayIdentification() { m_Mixer.SetDisplayIdentification(false); }
  void SetBackgroundOutput(zeBaseOutput* output) { m_Mixer.SetBackgroundOutput(output); }
  // The device's background blur fades to `amount` from `start` (render time) over `duration`.
  void SetBackgroundBlurAmount(float amount, double duration, double start);

  // Live inputs: their audio registered with the compositor (at most 64 renderers).
  void AddAudioObject(zeInputRenderer* renderer);
  void RemoveAudioObject(zeInputRenderer* renderer);
  void SetInputModeTransitionDuration(double seconds) {
    m_Stage.AudioInputs().SetTransitionDuration(seconds);
  }
  // Hands the update on with the compositor's render time.
  void UpdateAudioObject(void* renderer, const _audioChannelInfo* channels, int count, double level, int mode,
                         bool foregroundVideoActive);
  void DeviceWillBeDestroyed(zeBaseInput* input);
  void EnableAudioInputAutoOff(zeInputRenderer* renderer, void* sourceObject);
  void DisableAudioInputAutoOff(zeInputRenderer* renderer) { m_Stage.AudioInputs().DisableAutoOff(renderer); }
  void EnableAudioInputAutoOn(zeInputRenderer* renderer, const int* videoInputs, int count) {
    m_Stage.AudioInputs().EnableAutoOn(renderer, videoInputs, count);
  }
  void DisableAudioInputAutoOn(zeInputRenderer* renderer) { m_Stage.AudioInputs().DisableAutoOn(renderer); }
  const zeAudioInputs& AudioInputs() const { return m_Stage.AudioInputs(); }
  // The audio engine's registry in place of the plain one, before the first frame.
  void SetAudioInputs(std::unique_ptr<zeAudioInputs> inputs) { m_Stage.SetAudioInputs(std::move(inputs)); }
  void SetRenderClock(zeRenderClock* clock) { m_RenderClock = clock; }
  bool IsCreated() const { return m_Created; }
  bool HasBackgroundThread() const { return m_BackgroundThread != nullptr; }
  bool HasReadbackThread() const { return m_OutputSet.HasReadbackThread(); }
  zeGLContextObj* GetBackgroundContext() const { return m_BackgroundContext.load(); }
  zeGLContextObj* GetReadbackContext() const { return m_OutputSet.ReadbackContext(); }
  // How many readback and background threads were started in this object's life.
  int ReadbackThreadsStarted() const { return m_OutputSet.ReadbackThreadsStarted(); }
  int BackgroundThreadsStarted() const { return m_BackgroundThreadsStarted.load(); }
  int64_t BackgroundPasses() const { return m_BackgroundPasses.load(); }

  // Output binding.
  void SetOutputsBegin(int count);
  void SetOutput(int slot, int display, zeBaseOutput* output, int modeIndex, const zeIOMode* mode, int32_t f0,
                 int32_t f1, int32_t f2, int32_t f3, ScreenAlphaKeyMode keyMode,
                 std::weak_ptr<const IDisplayDeviceProps> props);
  void SetOutputsEnd();
  zeBaseOutput* GetOutput(int slot) const;
  zeBaseOutput* GetOutputWithID(const char* id, int* slot) const;
  // `use` runs on the output of that UUID with the outputs lock held (it stays bound and alive).
  bool WithOutputOfID(const char* id, const std::function<void(zeBaseOutput&, int)>& use) const {
    return m_OutputSet.WithOutputOfID(id, use);
  }
  // Before an output the compositor may still have in its table is deleted.
  void ForgetOutput(const zeBaseOutput* output) { m_OutputSet.Forget(output); }
  void RestartOutputs();
  void SetAudioDelay(int index, double seconds);
  void ClearFrame(uint32_t* pixels, int width, int height, bool yuv) const;
  void SetOutputDevicePrefix(char* text, int slot) const;
  void CalcRendererPropSizes(renderPropType type, int width, int height);
  void ResetRendererPropSizes(renderPropType type);
  void InitOutputQueue();
  int GetOutputDisplay(int slot) const { return m_OutputSet.DisplayOf(slot); }
  int GetDisplayOutput(int display) const { return m_OutputSet.OutputOf(display); }
  int GetMaxOutputWidth() const { return m_OutputSet.MaxWidth(); }
  int GetMaxOutputHeight() const { return m_OutputSet.MaxHeight(); }

  // Target previews (outputs showing one target), appended behind the hardware outputs.
  // With `ownsOutput` the compositor collects the output once the preview is removed (or at its end).
  int CreateTargetPreview(const _targetProps& target, zeBaseOutput* output, int type,
                          const zeCOLOR* colour = nullptr, const char* name = nullptr,
                          bool ownsOutput = false);
  // Removes every active background effect view at the next frame start.
  void RemoveBackgroundEffectViews();
  // Moves the sidebar preview (type 1) or the render views named `name` (type 5) to a new target:
  // waiting previews at once, active ones at the next frame start (the render thread draws them).
  void SetTargetPreview(const std::string& id, const _targetProps& target, int type, const std::string& name);
  // Moves the preview of that handle (a stream's) to a new part of the workspace, as SetTargetPreview
  // does; its output keeps its size.
  void MoveTargetPreview(int handle, const _targetProps& target);
  // The active previews, as the render thread last arranged them.
  std::vector<TargetPreview> GetTargetPreviews();
  void RemoveTargetPreview(int handle);
  // Moves the waiting previews in and out and binds their outputs again.
  void ManageTargetPreviews();
  int FindMatchingBackgroundEffectView(float width, float height, const zeCOLOR* colour, int32_t& outWidth,
                                       int32_t& outHeight);
  bool HasMatchingBackgroundEffectView(const _targetProps& target);

  // The workspace.
  zeWorkspace& Workspace() { return m_Mixer.Workspace(); }
  void SetDisplays(int count, const _displayProps* displays);
  void SetScreens(int count, const _screenProps* screens, int realCount);
  // Queues a layer's new targets for the next frame start: replaced at once (duration 0) or
  // cross-faded over `duration` seconds.
  void SetLayerTargets(int layer, const std::vector<_targetProps>& targets, double duration = 0.0);
  void SetLayerOpacity(int layer, float opacity);
  void SetLayerBlendMode(int layer, int mode);

  // The effect library.
  zeBHFX* CreateTX(const zeTransition* record) override;
  // As above; when it gives nothing, logs "Unable to load transition" and, with fallback, clones the
  // first transition.
  zeBHFX* CreateTX(const zeTransition* record, bool fallback);
  zeBHFX* LoadPrivateFX(std::string_view fileName) override;
  // New instances for the records (the caller owns them); null where no loaded effect matches.
  std::vector<zeBHFX*> CreateFX(const std::vector<zeEffect>& records,
                                std::optional<float> duration = std::nullopt);
  zeBHFX* CreateFX(const zeEffect& record, std::optional<float> duration = std::nullopt) const;
  zeBHFX* CreateBackgroundFX(const zeEffect& record) const;
  std::vector<zeEffect> GetAvailableEffects() const;
  std::vector<zeTransition> GetAvailableTransitions() const;
  void SetWorkspaceFX(const std::vector<zeEffect>& records, float duration);
  void SetLayerFX(int layer, const std::vector<zeEffect>& records, float duration);
  void SetInspectorFX(const std::vector<zeEffect>& records);
  void SetTexObjFX(zeTexObj* object, const std::vector<zeEffect>& records, float duration);
  void UpdateWorkspaceFX(const zeEffect& record);
  void UpdateLayerFX(int layer, const zeEffect& record);
  void UpdateInspectorFX(const zeEffect& record);
  // Blend groups drawn with their cached programs; kind 0 main outputs, 1 previews.
  // With the size of the target drawn into (0 when unknown), groups whose members' texels land one
  // on one target pixel are drawn with unfiltered texel fetches.
  void RenderBlendGroups(int slot, int kind, int targetWidth = 0, int targetHeight = 0);
  void RenderBlendGroup(int slot, _targetBlendGroup* group, int kind, int targetWidth = 0,
                        int targetHeight = 0);
  void LoadBlendShader(_targetBlendGroup* group, int slot, int kind);
  int CheckBlendShaderCache(_targetBlendGroup* group, int kind);
  // Fills the fan's vertices; `exact` (when given) stays true only while every member's texels
  // land one on one pixel of a target of that size (members of `sizes` 0 x 0 are not asked).
  void BuildBlendGroupFan(_targetBlendGroup* group, targetFan* fan,
                          const std::pair<int, int>* sizes = nullptr, int targetWidth = 0,
                          int targetHeight = 0, bool* exact = nullptr);
  // Debug dumps of fans into "zeTexObjRenderer::DumpTexture" (1920 x 1080), written as TGA.
  static constexpr int kDumpWidth = zeMixer::kDumpWidth, kDumpHeight = zeMixer::kDumpHeight;
  bool StartDump();
  void DumpFan(const targetFan* fan, const zeCOLOR* colour);
  void DumpFans(const targetFanList* list, const zeCOLOR* colour);
  int DumpFans(const char* fileName, const char* ignored, const targetFanList* list);
  int CloseDump(const char* fileName, const char* ignored);
  // Identification and mask targets (state: 0 nothing, 1 built, 2 rebuild, 3 clear).
  void IdentifyTargets(const std::vector<MarkTarget>& targets);
  void SetMasks(const std::vector<MarkTarget>& targets);
  void BuildTargetsForID();
  void BuildTargetsForMasks();
  void ReleaseTargetIDs();
  void ReleaseMasks();
  // Places an object on a layer slot as the start of frame does, with the lists and targets; the
  // slot, or -1 for no object, a layer out of range (the object then goes to the collector) or the
  // object already on the slot.
  int AddToLayerActual(int layer, int slot, zeTexObj* object);

  // Thumbnails of transitions and effects: the caller's thread posts a request and waits, the
  // render thread draws it in the next frame. Images are 4 bytes per pixel, top row first, at most
  // 1024 x 1024. The frames (frameCount of them, one after another) are the caller's until
  // FreeImageBuffer; null for bad images or sizes, or when no frame came in time. Takes `transition`.
  void* GenerateTransitionImages(zeBHFX* transition, const uint8_t* fromPixels, const uint8_t* toPixels,
                                 int width, int height, int outWidth, int outHeight, int frameCount);
  static void FreeImageBuffer(void* buffer);
  // 0 done; -1 a null image or no picture in time (`out` is then never written); -2 a bad input
  // size; -3 a bad output size.
  int ApplyEffectsToImage(const std::vector<zeEffect>& effects, const uint8_t* pixels, int width, int height,
                          uint8_t* out, int outWidth, int outHeight);
  // A picture object of the compositor's from BGRA pixels (the caller owns it).
  zeTexObj* CreateGenericTexObj(const uint8_t* pixels, int width, int height);
  // The picture of that name in the resource archives (misc.ark, else a loose file), decoded on the
  // CPU only; null when there is none. The caller deletes it.
  zeTexture* GetResourceTexture(const char* name);
  // Targets the image requests have made so far (a same-size request reuses its target).
  int ImageTargetsMade() const;
  // Gives the image targets back; before the device goes.
  void ReleaseImageTargets();

  // The effect library's new instances for the records (null where none matches).
  EffectList MakeFXList(const std::vector<zeEffect>& records, std::optional<float> duration) const;
  std::unique_ptr<zeBHFX> MakeFX(const zeEffect& record, std::optional<float> duration) const;
  // What the facade's compositor needs of the parts.
  bool TakeBackPendingObject(zeTexObj* object) { return m_Stage.TakeBackPendingObject(object); }
  void RemovePendingMediaEvents(const void* object) { m_Stage.RemovePendingMediaEvents(object); }
  bool IsOnLayer(const zeTexObj* object) { return m_Stage.IsOnLayer(object); }
  // Visits the bound outputs under the outputs lock.
  void ForOutputs(const std::function<void(zeBaseOutput*)>& visit) { m_OutputSet.ForOutputs(visit); }
  // The next frame start applies what changed (targets, workspace, outputs).
  void RequestStateChange() { m_StateChangePending = true; }
  // The parts themselves, for callers that ask a part what only it knows (its figures, its lists).
  zeStage& Stage() { return m_Stage; }
  const zeStage& Stage() const { return m_Stage; }
  zeMixer& Mixer() { return m_Mixer; }
  const zeMixer& Mixer() const { return m_Mixer; }
  // Wakes the background thread (queued objects, commands, garbage).
  void WakeBackground() { m_BackgroundWakeEvent.Signal(); }

 protected:
  // Runs the functions queued for the render thread.
  void RunDeferred();
  void UpdateWorkspace();
  virtual void RestartOutputsActual();

  // Life cycle steps.
  void StopRequest(bool shutdown);
  void StopActual(bool shutdown);
  // The frame start's state change: the first frame's set-up and output restarts before objects are
  // placed (true when a change is due), the workspace update after the take.
  bool BeginStateChange();
  void FinishStateChange(bool due);
  void RenderInit();
  void StartReadback();
  void BackgroundProcess();
  void LayerUpdate();
  void CollectGarbage();
  // Background effect views of the bound previews, each drawn by the mixer.
  void RenderBackgroundEffects(double time, long frame);
  // The render thread's side of the image requests, one of each kind per frame.
  void ProcessTransitionImages();
  void ProcessFXImage();

 private:
  struct ImageRequests;
  static std::shared_ptr<ImageRequests> MakeImageRequests();
  std::shared_ptr<ImageRequests> m_Images = MakeImageRequests();
  bool m_BackgroundGPUWork = true;
  zeCountingEvent m_BackgroundWakeEvent;
  int32_t m_Width = -1, m_Height = -1;
  int32_t m_FrameNumber = 0;
  std::mutex m_DeferredLock;
  std::vector<std::function<void()>> m_Deferred;
  // While a frame start runs the queue: its thread, and what its functions queue.
  std::thread::id m_DeferredRunner;
  std::vector<std::function<void()>> m_DeferredWithin;
  zeGLContextObj* m_PassedContext = nullptr;
  std::atomic<zeGLContextObj*> m_BackgroundContext{nullptr};
  std::unique_ptr<zeCriticalSection> m_RenderLock = std::make_unique<zeCriticalSection>();
  double m_StartTime = 0.0;
  std::unique_ptr<zeThread> m_BackgroundThread;
  zeCriticalSection m_StateLock;
  // Asked by hosts, taken by the frame before it restarts: a request during a restart is kept.
  std::atomic<bool> m_RestartOutputsRequested{false};
  bool m_Running = false;
  std::atomic<bool> m_BackgroundKeepRunning{true};
  bool m_IsShutdown = false;
  std::atomic<bool> m_RenderInitPending{true};
  std::atomic<bool> m_StateChangePending{false};
  double m_InPointMarker = 0.0, m_OutPointMarker = 0.0;
  bool m_StopRequested = false, m_StopIsShutdown = false;
  zeCountingEvent m_StopDoneEvent;
  zeAudioOut* m_MainAudio = nullptr;
  // SDI outputs carry the mix's sound unless layers are composed in blend groups.
  bool m_SDIMixAudio = true;
  zeAudioOut* SDIAudio() const { return m_SDIMixAudio ? m_MainAudio : nullptr; }
  // Switched by the host's thread, read by the frames.
  std::atomic<bool> m_StatsEnabled{false};
  bool m_Created = false;
  bool m_Ready = false;
  std::atomic<int32_t> m_SidebarLayerPreviewIndex{-1};
  std::atomic<double> m_RenderTime{0.0};
  std::atomic<uint32_t> m_AdvancedStatsMask{0};
  int32_t m_NumMappedChannels = 16;
  zeRenderAPIType m_RenderAPI;
  std::function<void()> m_StartOfFrameCallback;
  float m_ObjectFrameRate = 60.0f;
  std::unique_ptr<zeGfxObjectGarbageCollector> m_GarbageCollector;
  zeTexture* m_ClearTexture = nullptr;
  std::atomic<zeSourceChannelDriver*> m_SourceChannels{nullptr};
  zeRenderClock* m_RenderClock = nullptr;
  int32_t m_FrameWorkValue = 0;
  int64_t m_FrameCounter = 0;
  int32_t m_OutputFrameCounter = 0;
  std::atomic<int> m_BackgroundThreadsStarted{0};
  std::atomic<int64_t> m_BackgroundPasses{0};
  // The clone Create makes for the device; the device draws on whichever context is current.
  zeGLContextObj* m_DeviceContext = nullptr;
  zeCountingEvent m_RenderInitWait;
  std::shared_ptr<zeFont> m_OutputFont;
  struct CloseButtonObserver {
    CloseButtonCallback callback = nullptr;
    const void* context = nullptr;
  };
  std::mutex m_CloseButtonLock;
  CloseButtonObserver m_CloseButton;
  // The identification's medium font ("Lucida Grande30"), loaded by its first overlay, and each
  // output's display frame.
  std::shared_ptr<zeFont> m_OverlayMediumFont;
  std::array<std::unique_ptr<zePrimitive>, zeOutputSet::kMaxOutputs> m_DisplayFrames;
  std::unique_ptr<zePreviewHelper> m_SidebarMeter;
  // Guards the four preview output slots; the frame holds it while it draws them.
  std::mutex m_LayerPreviewLock;
  zeBaseOutput* m_LayerPreviewOutput = nullptr;
  zeLayerStripOutput* m_LayerStripOutput = nullptr;
  zeBaseOutput* m_WorkspacePreviewOutput = nullptr;
  zeBaseOutput* m_LiveGridOutput = nullptr;
  // A thumbnail's or live preview's quad, rebuilt only when its picture or box changes.
  struct PreviewQuad {
    std::unique_ptr<zePrimitive> primitive;
    int pictureWidth = 0, pictureHeight = 0;
    float boxWidth = 0, boxHeight = 0;
  };
  bool DrawPreviewQuad(PreviewQuad& quad, zeTexture* picture, int pictureWidth, int pictureHeight,
                       float boxWidth, float boxHeight);
  std::vector<PreviewQuad> m_StripQuads;
  // One object shown outside the layers, drawn into an output of its own.
  struct ViewedObject {
    std::mutex lock;
    zeBaseOutput* output = nullptr;
    std::unique_ptr<zePreviewHelper> meter;
    PreviewQuad quad;
  };
  ViewedObject m_InspectorView, m_InputPreviewView;
  void DrawPreviewObject(ViewedObject& view, zeSpecialObjectType type, bool meters, const char* label);
  // The object stepped and, when `viewed`, drawn into the view's W x H output (under the view's lock).
  void DrawViewedObject(ViewedObject& view, zeTexObj& object, bool viewed, int W, int H, bool meters,
                        const char* label);
  std::mutex m_LivePreviewLock;
  struct LivePreview {
    zeTexObj* object = nullptr;
    PreviewQuad quad;
  };
  std::array<LivePreview, kMaxLivePreviews> m_LivePreviews;
  int m_LivePreviewCount = 0;
  std::array<zeRect<int>, kMaxLivePreviewFrames> m_LivePreviewFrames{};
  std::unique_ptr<zePreviewHelper> m_LayerPreviewMeter;
  std::unique_ptr<zePrimitive> m_LayerPreviewQuad;
  std::atomic<int> m_SidebarChannels{16};
  mutable std::mutex m_PersistentCounterLock;
  std::function<int()> m_PersistentMediaCounter;
  // Takes the stage's value of the frame and hands it to the mixer: once a frame, at its start.
  void HandFrameToMixer();
  // The buffers of the value the mixer last gave back.
  zeStageFrame m_SpareFrame;
  // The three parts, which know none of each other: the stage makes the value, the mixer draws it, the
  // output set sends it.
  zeMixer m_Mixer;
  zeStage m_Stage;
  zeOutputSet m_OutputSet;
};
