#pragma once
// The engine's compositor: the one object that owns the device, the layers with their scene
// objects, the workspace of screens and displays, the bound outputs, the effect lists, its
// background and readback threads, the frame statistics and the garbage collector of GPU objects.
// The engine facade makes exactly one, calls Create and Restart, and a display output drives its
// frames through the zeDisplayRenderer face. Every capacity is a fixed array inside the object: it
// is always made on the heap.
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zeapi/base/zeCountingEvent.h"
#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/compositor/zeAudioInputs.h"
#include "zeapi/compositor/zeOutputSet.h"
#include "zeapi/base/zeEnums.h"
#include "zeapi/base/zeEventManager.h"
#include "zeapi/base/zeThread.h"
#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/clock/zeCompositorNetworkTime.h"
#include "zeapi/compositor/zeSourceChannelDriver.h"
#include "zeapi/compositor/zeWorkspace.h"
#include "zeapi/gfx/blend/zeBlendShader.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"
#include "zeapi/public/zeFXTypes.h"
#include "zeapi/gfx/zeGfxObjectGarbageCollector.h"
#include "zeapi/output/zeOutputTypes.h"
#include "zeapi/public/zeTexObjRecords.h"

class zeAudioOut;
class zeBaseInput;
class zeInputRenderer;
class zeBaseOutput;

namespace ze {
// A request to take objects off a layer (-1: every layer), due at the first frame start whose
// applied group is at least `group` (-1: at once).
struct LayerClearInfo {
  int32_t layer = 0;
  int32_t slot = -1;  // negative: every object of the layer
  double time = 0.0;  // the caller's; not read here
  std::optional<zeTransition> transition;
  int32_t group = -1;
};
}  // namespace ze

class zeFont;
class zeOutputShader;
class zePrimitive;
class zeRenderTexture;
class zeRenderClock;
class zeTexObj;
class zeTexture;
struct zeGLContextObj;

// The objects kept outside the layers.
enum zeSpecialObjectType : int32_t {
  kSpecialCueInspector = 0,
  kSpecialMediaFile = 1,
  kSpecialVideoInputPreview = 3,
};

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

  // A command for the compositor, run by the background thread once due: a function, or an entry
  // of the engine's command table.
  struct ControlCommand {
    struct AudioFade {
      double fadeIn = 0.0, fadeOut = 0.0;
    };
    struct BlendWithOpacity {
      zeBlendMode mode = 0;
      float opacity = 1.0f;
    };
    using ChannelInfos = std::array<_audioChannelInfo, 64>;
    struct EndPoints {
      double in = 0.0, out = 0.0;
    };
    struct ScaleAndAnchor {
      zeScaleMode mode = kScaleFit;
      int32_t anchor = 4;
    };
    struct Effects {
      std::vector<zeEffect> effects;
      float duration = 0.0f;
    };
    struct AlphaType {
      int32_t type = 0;
    };
    struct BlendMode {
      zeBlendMode mode = 0;
    };
    struct FlipMode {
      int32_t mode = 0;
    };
    // By index: 0 bool, 1 double, 2 float, 3 int, 4 nothing, then the records in this order.
    using Payload = std::variant<bool, double, float, int32_t, std::monostate, AudioFade, BlendWithOpacity, ChannelInfos,
                                 EndPoints, ScaleAndAnchor, Effects, AlphaType, _audioChannelInfo, BlendMode, zeEffect,
                                 FlipMode>;
    struct Entry {
      int32_t code = 0;
      Payload payload{std::in_place_index<4>};
      int32_t layer = 0;  // -1 every layer (Mute and Hide: the whole output), below -1 the cue inspector
      int32_t slot = -1;  // negative: every object of the layer
      double time = 0.0;  // render seconds; 0 at once
    };
    double dueTime = 0.0;
    std::function<void()> run;
    std::optional<Entry> entry;
  };
  // Runs the transport codes for an object that is a media or audio player; false when it is not
  // one. Set by whoever can see the players.
  using PlayerCommand = std::function<bool(zeTexObj*, const ControlCommand::Entry&)>;

  using TargetPreview = zeTargetPreview;

  zeTexObjRenderer(zeRenderAPIType api, bool blendGroupMode, std::function<void()> startOfFrameCallback);
  ~zeTexObjRenderer() override;

  // Life cycle.
  zeErrorCode Create(int numLayers, zeGLContextObj* context, const std::filesystem::path& installPath, int width,
                     int height, int textureCacheMB, bool preMultiply);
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
  void ShowAdvanceStats(int i);
  // Walks every object of every layer through its per-frame steps into its targets.
  int CreateTargetTextures(double renderTime);
  int32_t GetOutputFrameCounter() const { return m_OutputFrameCounter; }
  void EndOfFrame(int frame) override;
  void CloseButtonClicked(zeBaseOutput*) override {}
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
  bool AllHidden() const { return m_AllHidden.load(); }
  bool LayerMuted(int layer);
  double LayerVolume(int layer);
  bool LayerHidden(int layer);
  int LayerBlendMode(int layer);
  // Clear requests, applied at the frame start once their group is applied.
  void AddClearObjects(const std::vector<ze::LayerClearInfo>& requests);
  size_t ClearRequestCount();
  // Media events: for layer -1 the compositor's own, else queued until their object is on a layer.
  int AddMediaEvent(int layer, int slot, const zeBaseEvent& event);
  int RemoveAllMediaEvents(int layer, int slot);
  int RemoveAllMediaEventsWithObject(const void* object);
  int RemoveMediaEvent(int layer, int slot, zeBaseEvent::EventType type, void* observer);
  size_t PendingMediaEventCount();
  zeEventManager& EventManager() { return m_EventManager; }
  // Takes an object out of both pending queues (the collector gets it); true when it was there.
  bool RemovePendingObject(zeTexObj* object);
  // Whether an object with this trigger record is due at `time`.
  bool ReadyToAdd(const _triggerProps& props, double time) const;
  int32_t GetAppliedGroup() const { return m_FrameGroup; }
  // Visits the objects on a layer's slot (negative: all), each held by its own lock meanwhile so
  // that the collector cannot delete it; from any thread.
  void VisitLayerObjects(int layer, int slot, const std::function<void(zeTexObj*)>& visit);
  // Installs an object shown outside the layers (the compositor owns it from then on; ignored when
  // null, larger than the device allows or owned elsewhere); the one it replaces is collected.
  void AddSpecialObject(zeTexObj* object, zeSpecialObjectType type, int width, int height, int unused = 0);
  // Collects a special object; the media file's only when `release` is set.
  void RemoveSpecialObject(zeSpecialObjectType type, bool release);
  zeTexObj* GetSpecialObject(zeSpecialObjectType type);
  bool SpecialNeedsDrawing(zeSpecialObjectType type);
  void MarkInspectorForDrawing();
  // Fills width x height BGRA pixels with the object on the layer's lowest slot (-2: the cue
  // inspector's), zeros for none; waits for the render thread, and leaves the buffer as it was
  // when no picture comes.
  void GetSnapshot(int layer, void* pixels, int width, int height, const zeINSETSf* insets = nullptr);
  // The object on a layer's slot (null when none), under the layers lock.
  zeTexObj* GetLayerObject(int layer, int slot);
  int32_t GetFrameNumber() const { return m_FrameNumber; }
  // SDI outputs skip rendering while this is set (a readback backlog was seen).
  bool IsSDIBypassed() const { return m_OutputSet.IsBypassed(); }
  int32_t ReadbacksInFlight(int slot) const { return m_OutputSet.ReadbacksInFlight(slot); }
  void ProcessCommands();
  size_t QueuedCommandCount();
  // Runs a table command on the objects it names; -1 for a layer at or above the layer count.
  int ExecuteCommand(const ControlCommand::Entry& command);
  void ExecuteCommand(zeTexObj* object, const ControlCommand::Entry& command);
  size_t ReadyObjectCount();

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
  int GetNumLayers() const { return m_CallerLayers; }
  int GetWidth() const { return m_Width; }
  int GetHeight() const { return m_Height; }
  void SetCurrentGroup(int group) { m_CurrentGroup.store(group); }
  zeGLContextObj* GetPassedContext() const { return m_PassedContext; }
  // The blank texture: drawn for an empty source, and every placed object's `blankTexture`.
  zeTexture* GetClearTexture() { return m_ClearTexture; }
  // While set (not owned), the target pass drives the source channels around the layers' steps.
  void SetSourceChannelController(zeSourceChannelDriver* controller) { m_SourceChannels.store(controller); }
  zeSourceChannelDriver* GetSourceChannelController() const { return m_SourceChannels.load(); }
  zeCriticalSection* GetRenderLock() const { return m_RenderLock.get(); }
  void SetInPointMarker(double t) { m_InPointMarker = t; }
  void SetOutPointMarker(double t) { m_OutPointMarker = t; }
  double GetInPointMarker() const { return m_InPointMarker; }
  double GetOutPointMarker() const { return m_OutPointMarker; }
  zeTexObj* GetMediaFileObject() const { return m_MediaFileObject; }
  zeAudioOut* GetAudioOut() const { return m_MainAudio; }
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
  void EnableScreenIdentification() { m_ScreenIdentification = true; }
  void DisableScreenIdentification() { m_ScreenIdentification = false; }
  void EnableDisplayIdentification() { m_DisplayIdentification = true; }
  void DisableDisplayIdentification() { m_DisplayIdentification = false; }
  void SetBackgroundOutput(zeBaseOutput* output) { m_BackgroundOutput = output; }
  // The device's background blur fades to `amount` from `start` (render time) over `duration`.
  void SetBackgroundBlurAmount(float amount, double duration, double start);
  // Blur passes the background effect views have run (diagnostics and tests).
  int64_t BackgroundBlurPasses() const { return m_BackgroundBlurPasses.load(); }

  // Live inputs: their audio registered with the compositor (at most 64 renderers), and the 64
  // video-input slots under one recursive lock.
  void AddAudioObject(zeInputRenderer* renderer);
  void RemoveAudioObject(zeInputRenderer* renderer);
  void SetInputModeTransitionDuration(double seconds) { m_AudioInputs->SetTransitionDuration(seconds); }
  // Hands the update on with the compositor's render time.
  void UpdateAudioObject(void* renderer, const _audioChannelInfo* channels, int count, double level, int mode,
                         bool foregroundVideoActive);
  void DeviceWillBeDestroyed(zeBaseInput* input);
  void EnableAudioInputAutoOff(zeInputRenderer* renderer, void* sourceObject);
  void DisableAudioInputAutoOff(zeInputRenderer* renderer) { m_AudioInputs->DisableAutoOff(renderer); }
  void EnableAudioInputAutoOn(zeInputRenderer* renderer, const int* layers, int count) {
    m_AudioInputs->EnableAutoOn(renderer, layers, count);
  }
  void DisableAudioInputAutoOn(zeInputRenderer* renderer) { m_AudioInputs->DisableAutoOn(renderer); }
  const zeAudioInputs& AudioInputs() const { return *m_AudioInputs; }
  // The audio engine's registry in place of the plain one, before the first frame.
  void SetAudioInputs(std::unique_ptr<zeAudioInputs> inputs) {
    if (inputs) m_AudioInputs = std::move(inputs);
  }
  // Null for an index outside 0-63 (the lock is then not taken); otherwise the lock is held and the
  // caller calls UnlockVideoInput once, also when the slot is empty.
  zeInputRenderer* LockVideoInput(int index);
  void UnlockVideoInput() { m_VideoInputLock.Unlock(); }
  void SetVideoInput(int index, zeInputRenderer* renderer);
  // Holds outstanding on the video-input lock (diagnostics and tests).
  int32_t VideoInputLockHolds() const { return m_VideoInputLock.HoldCount(); }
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
  int CreateTargetPreview(const _targetProps& target, zeBaseOutput* output, int type, const zeCOLOR* colour = nullptr,
                          const char* name = nullptr);
  // Moves the sidebar preview (type 1) or the render views named `name` (type 5) to a new target:
  // waiting previews at once, active ones at the next frame start (the render thread draws them).
  void SetTargetPreview(const std::string& id, const _targetProps& target, int type, const std::string& name);
  // The active previews, as the render thread last arranged them.
  std::vector<TargetPreview> GetTargetPreviews();
  void RemoveTargetPreview(int handle);
  // Moves the waiting previews in and out and binds their outputs again.
  void ManageTargetPreviews();
  int FindMatchingBackgroundEffectView(float width, float height, const zeCOLOR* colour, int32_t& outWidth,
                                       int32_t& outHeight);
  bool HasMatchingBackgroundEffectView(const _targetProps& target);

  // The workspace.
  zeWorkspace& Workspace() { return m_Workspace; }
  void SetDisplays(int count, const _displayProps* displays);
  void SetScreens(int count, const _screenProps* screens, int realCount);
  // Queues a layer's new targets for the next frame start: replaced at once (duration 0) or
  // cross-faded over `duration` seconds.
  void SetLayerTargets(int layer, const std::vector<_targetProps>& targets, double duration = 0.0);
  void SetLayerOpacity(int layer, float opacity);
  // Whether the last target list applied to the layer in this frame changed its targets.
  bool TargetsChanged(int layer);
  bool ShouldClearTarget(int layer, const _targetProps& target) override;
  void SetLayerBlendMode(int layer, int mode);
  bool IsWorkspaceDirty() const { return m_WorkspaceDirty; }
  int GetWorkspaceFanCount() const { return m_WorkspaceFanCount; }
  const targetFan& GetWorkspaceFan(int i) const { return m_WorkspaceFans[static_cast<size_t>(i)]; }

  // The effect library.
  zeBHFX* CreateTX(const zeTransition* record) override;
  // As above; when it gives nothing, logs "Unable to load transition" and, with fallback, clones the
  // first transition.
  zeBHFX* CreateTX(const zeTransition* record, bool fallback);
  zeBHFX* LoadPrivateFX(std::string_view fileName) override;
  using EffectList = std::vector<std::unique_ptr<zeBHFX>>;
  // New instances for the records (the caller owns them); null where no loaded effect matches.
  std::vector<zeBHFX*> CreateFX(const std::vector<zeEffect>& records, std::optional<float> duration = std::nullopt);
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
  // The list itself for the render thread (and tests between frames); the count from any thread.
  const EffectList& WorkspaceEffects() const { return m_WorkspaceEffects; }
  size_t WorkspaceEffectCount();
  const EffectList& InspectorEffects() const { return m_InspectorEffects; }
  // The transition duration of a layer's first effect; -1 when the layer has none.
  float LayerFXDuration(int layer);
  // Blend groups drawn with their cached programs; kind 0 main outputs, 1 previews.
  // With the size of the target drawn into (0 when unknown), groups whose members' texels land one
  // on one target pixel are drawn with unfiltered texel fetches.
  void RenderBlendGroups(int slot, int kind, int targetWidth = 0, int targetHeight = 0);
  void RenderBlendGroup(int slot, _targetBlendGroup* group, int kind, int targetWidth = 0, int targetHeight = 0);
  void LoadBlendShader(_targetBlendGroup* group, int slot, int kind);
  int CheckBlendShaderCache(_targetBlendGroup* group, int kind);
  int BlendShaderCacheCount(int kind) const { return m_BlendShaderCache[kind].count; }
  // Fills the fan's vertices; `exact` (when given) stays true only while every member's texels
  // land one on one pixel of a target of that size (members of `sizes` 0 x 0 are not asked).
  void BuildBlendGroupFan(_targetBlendGroup* group, targetFan* fan, const std::pair<int, int>* sizes = nullptr,
                          int targetWidth = 0, int targetHeight = 0, bool* exact = nullptr);
  int GetLayerTextureScales(int layer, int ignored, int target, _targetScales& scales);
  zeTexture* GetLayerTexture(int layer, int slot, int target);
  // Binds the output program of the slot's output for one ordinary target fan.
  bool SetTargetShader(targetFan* fan, int slot, int hasTexture, int alphaMode) override;
  // Debug dumps of fans into "zeTexObjRenderer::DumpTexture" (1920 x 1080), written as TGA.
  static constexpr int kDumpWidth = 1920, kDumpHeight = 1080;
  bool StartDump();
  void DumpFan(const targetFan* fan, const zeCOLOR* colour);
  void DumpFans(const targetFanList* list, const zeCOLOR* colour);
  int DumpFans(const char* fileName, const char* ignored, const targetFanList* list);
  int CloseDump(const char* fileName, const char* ignored);
  // Identification and mask targets (state: 0 nothing, 1 built, 2 rebuild, 3 clear).
  struct MarkTarget {
    _targetProps props;
    std::vector<uint8_t> image;  // R, G, B, A
    int32_t imageWidth = 0, imageHeight = 0;
  };
  void IdentifyTargets(const std::vector<MarkTarget>& targets);
  void SetMasks(const std::vector<MarkTarget>& targets);
  void BuildTargetsForID();
  void BuildTargetsForMasks();
  void ReleaseTargetIDs();
  void ReleaseMasks();
  // The per-frame step: builds a list asked for, releases the pictures of a list cleared.
  void UpdateMarks();
  int32_t GetIdentifyState() const { return m_IdentifyState; }
  int32_t GetMasksState() const { return m_MasksState; }
  const std::vector<zeLayerTarget>& GetIdentifyTargets() const { return m_IdentifyTargets; }
  // Places an object on a layer slot as the start of frame does, with the lists and targets; the
  // slot, or -1 for no object, a layer out of range or the object already on the slot.
  int AddToLayerActual(int layer, int slot, zeTexObj* object);

 protected:
  // Runs the functions queued for the render thread.
  void RunDeferred();
  void UpdateWorkspace();
  virtual void RestartOutputsActual();

  // Life cycle steps.
  void StopRequest(bool shutdown);
  void StopActual(bool shutdown);
  void ChangeState();
  void RenderInit();
  void StartReadback();
  void TransferObjectsFromInitToAdd();
  void BackgroundProcess();
  void LayerUpdate();
  // Places the objects that fall due in the coming frame on their layers.
  void ProcessObjectsToAdd();
  void ProcessClearRequests();
  bool AddEventActual(const zeBaseEvent& event);
  void ProcessMediaEvents();
  struct AddTargetInfo {
    int32_t layer = 0;
    std::vector<_targetProps> targets;
    double duration = 0.0;
  };
  void AddTargets();
  void SetLayerTargetsActual(const AddTargetInfo& info);
  void ReleaseTargetsOnLayer(int layer);
  void RemoveGoneTargets(int layer);
  void ResetTargets(int layer);
  void ProcessClearObjects(const ze::LayerClearInfo& request, double time);
  // Hands the finished objects of a layer (and what they still link) to the collector.
  void CleanupLayer(int layer);
  void CleanupObject(zeTexObj*& object, bool recursive);
  // One frame of a layer target's cross-fade.
  static void AdvanceTargetFade(zeLayerTarget& target, double renderTime);
  void BuildTargetsForMarks(std::vector<zeLayerTarget>& list, zeCriticalSection& lock, int32_t state);
  // Draws a built list's pictures over display d of output i.
  void DrawMarks(int i, int d, std::vector<zeLayerTarget>& list, zeCriticalSection& lock, const int32_t& state);
  void DrawMasks(int i, int d);
  void DrawTargetID(int i, int d);
  void UploadMarkImage(zeLayerTarget* target);
  void CreateDumpBuf();
  zeCOLOR DisplayColour(int slot, bool finishFade);
  // A screen's background at render time t; a finished fade leaves the target as its colour.
  static zeCOLOR ScreenColour(_screenProps& screen, double t);
  // This frame's background colour of every screen of display d; the clear colour of the output
  // when one screen covers the display and no later pass follows.
  zeCOLOR PrepareScreenBackgrounds(int d, bool secondPass, bool* clearedWithColour);
  void DrawScreenBackgrounds(int d);
  void RestoreScreenColours(const std::vector<_screenProps>& before);
  zeOutputShader* OutputShader(int i);
  void InitOutput(int i);
  // Binds output i's last finished picture for a pass over display d's screens; null when none.
  const zeDisplaySlot* BeginScreenPass(int i, int d, zeOutputShader** shader);
  void DoEdgeBlend(int i, int d);
  void DoCornerPin(int i, int d);
  void BuildCornerPinStrip(_screenProps* screen);
  zeTexObj* FirstObject(int layer);
  std::unique_ptr<zeBHFX> MakeFX(const zeEffect& record, std::optional<float> duration) const;
  EffectList MakeFXList(const std::vector<zeEffect>& records, std::optional<float> duration) const;
  void ForEachObject(const std::function<void(int, zeTexObj*)>& visit);
  void BuildTargetsForObject(zeTexObj* object, int layer);
  void HandOver(zeTexObj* old, zeTexObj* object, int layer);
  struct SpecialHolder {
    zeTexObj* object = nullptr;
    zeCriticalSection lock;
    zeBaseOutput* output = nullptr;
    bool needsDrawing = false;
  };
  SpecialHolder* Holder(zeSpecialObjectType type);
  void RenderSpecialSnapshots(double time);
  // The background effect views: layers 0 and 1 composed per view, blurred while the device's blur
  // amount is above 0, and offered to objects through the device's background slots.
  void RenderBackgroundEffects(double time, long frame);
  // The audio registry's frame pass over the video-input slots.
  void UpdateInputAudio();
  void CreateBackgroundEffectTextures(int view, int width, int height);
  void ReleaseBackgroundEffectTextures();
  void ReleaseSpecialObjects();
  void CollectGarbage();
  void BuildTargetsForWorkspace();
  void ApplyWorkspaceFX(zeTexObj* object);
  void ApplyLayerFX(int layer, zeTexObj* object);
  void CheckWorkspaceFX(zeTexObj* object, int list, float duration);
  void CheckLayerFX(int layer, zeTexObj* object, int list, float duration);

  struct PendingObject {
    int layer = 0;
    int slot = 0;
    zeTexObj* object = nullptr;
    int a = 0, b = 0, c = 0;
  };

  bool m_BackgroundGPUWork = true;
  zeCriticalSection m_CommandLock;
  std::vector<ControlCommand> m_Commands;
  zeCountingEvent m_BackgroundWakeEvent;
  std::mutex m_HandOverLock, m_PendingLock, m_ReadyLock;
  std::vector<PendingObject> m_PendingObjects, m_ReadyObjects;
  std::map<int, std::map<int, zeTexObj*>> m_LayerObjects;
  int32_t m_NumLayers = 1;  // with the spare top layer
  int32_t m_CallerLayers = 1;
  // Written by the host, read by the frame thread: the count is stored before the flag is raised.
  std::atomic<int32_t> m_RequestedNumLayers{0};
  std::atomic<bool> m_LayersChanged{true};
  int32_t m_Width = -1, m_Height = -1;
  int32_t m_FrameGroup = -1;
  std::atomic<int32_t> m_CurrentGroup{-1};
  zeCriticalSection m_LayerTargetsLock;
  std::vector<AddTargetInfo> m_PendingTargets;
  std::map<int, bool> m_TargetsChanged;
  zeEventManager m_EventManager;
  std::mutex m_MediaEventsLock;
  std::vector<zeBaseEvent> m_MediaEvents;
  std::mutex m_ClearLock;
  std::vector<ze::LayerClearInfo> m_ClearRequests;
  int32_t m_FrameNumber = 0;
  std::mutex m_DeferredLock;
  std::vector<std::function<void()>> m_Deferred;
  bool m_WorkspaceDirty = true;
  // Set by the frame's deferred workspace change, read by hosts making previews.
  std::atomic<int32_t> m_DisplayCount{0};
  zeGLContextObj* m_PassedContext = nullptr;
  std::atomic<zeGLContextObj*> m_BackgroundContext{nullptr};
  std::unique_ptr<zeCriticalSection> m_ObjectsLock, m_RenderLock;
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
  zeBaseOutput* m_BackgroundOutput = nullptr;
  struct BackgroundView {
    std::unique_ptr<zeRenderTexture> sharp, blurred;
  };
  std::array<BackgroundView, kMaxOutputs> m_BackgroundViews;
  std::unique_ptr<zeBHFX> m_BlurFX;
  std::atomic<int64_t> m_BackgroundBlurPasses{0};
  std::unique_ptr<zeAudioInputs> m_AudioInputs = std::make_unique<zeAudioInputs>();
  static constexpr int kVideoInputSlots = 64;
  std::array<zeInputRenderer*, kVideoInputSlots> m_VideoInputs{};
  zeCriticalSection m_VideoInputLock;
  bool m_StopRequested = false, m_StopIsShutdown = false;
  zeCountingEvent m_StopDoneEvent;
  zeTexObj* m_MediaFileObject = nullptr;
  zeAudioOut* m_MainAudio = nullptr;
  bool m_StatsEnabled = false;
  bool m_Created = false;
  bool m_Ready = false;
  int32_t m_SidebarLayerPreviewIndex = -1;
  std::atomic<double> m_RenderTime{0.0};
  uint32_t m_AdvancedStatsMask = 0;
  int32_t m_NumMappedChannels = 16;
  zeRenderAPIType m_RenderAPI;
  std::function<void()> m_StartOfFrameCallback;
  bool m_BlendGroupMode;
  float m_ObjectFrameRate = 60.0f;
  std::unique_ptr<zeGfxObjectGarbageCollector> m_GarbageCollector;
  zeTexture* m_ClearTexture = nullptr;
  std::atomic<zeSourceChannelDriver*> m_SourceChannels{nullptr};
  bool m_ScreenIdentification = false, m_DisplayIdentification = false;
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
  // Taken inside m_ObjectsLock, never around it: adding an object applies these lists under it.
  zeCriticalSection m_WorkspaceEffectsLock, m_LayerEffectsLock;
  EffectList m_WorkspaceEffects, m_InspectorEffects;
  std::map<int, EffectList> m_LayerEffects;
  SpecialHolder m_Inspector, m_VideoInputPreview;
  zeTexObj*& m_InspectorObject = m_Inspector.object;
  std::mutex m_SnapshotPinLock;
  int32_t m_SnapshotPins = 0;
  std::vector<targetFan> m_WorkspaceFans = std::vector<targetFan>(16);
  int32_t m_WorkspaceFanCount = 0;
  struct BlendShaderCache {
    int32_t count = 0;
    _targetBlendGroup entries[zecomp::kBlendShaderCacheSize];
  };
  BlendShaderCache m_BlendShaderCache[2];
  std::unique_ptr<zeOutputShader> m_OutputShaders[kMaxOutputs];
  // Each output index is set up by the first frame drawn for it.
  std::array<bool, kMaxOutputs> m_OutputInitDone{};
  std::atomic<bool> m_AllHidden{false};
  std::mutex m_PlayerCommandLock;
  PlayerCommand m_PlayerCommand;
  std::vector<zeLayerTarget> m_IdentifyTargets, m_MaskTargets;
  int32_t m_IdentifyState = 0, m_MasksState = 0;
  zeCriticalSection m_IdentifyLock, m_MasksLock;
  std::unique_ptr<zeRenderTexture> m_DumpTexture;
  zePrimitive* m_DumpPrimitive = nullptr;
  zeWorkspace m_Workspace{nullptr};

 private:
  zeOutputSet m_OutputSet;

 protected:
  // The facade's compositor walks the bound outputs by these names.
  zeCriticalSection& m_OutputsLock = m_OutputSet.TableLock();
  const std::atomic<int32_t>& m_OutputCount = m_OutputSet.CountRef();
  zeBaseOutput* const (&m_Outputs)[kMaxOutputs] = m_OutputSet.Table();
};
