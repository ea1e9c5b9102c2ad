#pragma once
// The compositor's stage: the scene objects on their layers and slots, the queues that bring them
// there, clear requests, the command table, media events, the workspace, layer and inspector
// effect lists, the objects shown outside the layers, and the live inputs. The channel owns one
// and forwards the operations callers know by the compositor's name.
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/base/zeEventManager.h"
#include "zeapi/compositor/stage/zeAudioInputManager.h"
#include "zeapi/compositor/types/zeStageFrame.h"
#include "zeapi/gfx/blend/zeBlendShader.h"
#include "zeapi/public/zeFXTypes.h"
#include "zeapi/public/zeFacadeTypes.h"
#include "zeapi/public/zeTexObjRecords.h"

class zeAudioOut;
class zeBasicRenderer;
class zeBHFX;
class zeGfxDevice;
class zeGfxGarbageCollectable;
class zeBaseInput;
class zeFont;
class zeInputRenderer;
class zeLiveInputs;
class zeTexObj;
class zeTexture;
struct zeINSETSf;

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

// The objects kept outside the layers.
enum zeSpecialObjectType : int32_t {
  kSpecialCueInspector = 0,
  kSpecialMediaFile = 1,
  kSpecialVideoInputPreview = 3,
};

// A command for the compositor, run by the background thread once due: a function, or an entry of
// the engine's command table.
struct zeControlCommand {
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
  using Payload = std::variant<bool, double, float, int32_t, std::monostate, AudioFade, BlendWithOpacity,
                               ChannelInfos, EndPoints, ScaleAndAnchor, Effects, AlphaType, _audioChannelInfo,
                               BlendMode, zeEffect, FlipMode>;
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

class zeStage {
 public:
  using ControlCommand = zeControlCommand;
  // Runs the transport codes for an object that is a media or audio player; false when it is not
  // one. Set by whoever can see the players.
  using PlayerCommand = std::function<bool(zeTexObj*, const ControlCommand::Entry&)>;
  using EffectList = std::vector<std::unique_ptr<zeBHFX>>;
  struct PendingObject {
    int layer = 0;
    int slot = 0;
    zeTexObj* object = nullptr;
    int a = 0, b = 0, c = 0;
  };
  // What the stage is lent for its life by whoever makes it. The device, the clear texture and the
  // audio out exist only once the compositor runs, so they are asked for when needed.
  struct Services {
    // The owner the stage's objects are given: the effect and transition library they draw from.
    zeBasicRenderer* library = nullptr;
    // The render time of the frame being made, only read here.
    const std::atomic<double>* renderTime = nullptr;
    std::function<zeGfxDevice*()> device;
    // The blank picture an object shows where a target is inactive.
    std::function<zeTexture*()> clearTexture;
    // Takes a GPU object that is done with; it is deleted on the render thread.
    std::function<void(zeGfxGarbageCollectable*)> collect;
    // Instances of the library's effects for records (null where a record matches none).
    std::function<EffectList(const std::vector<zeEffect>&, std::optional<float> duration)> makeEffects;
    std::function<std::unique_ptr<zeBHFX>(const zeEffect&, std::optional<float> duration)> makeEffect;
    // The main audio output (null without one): the whole output's mute.
    std::function<zeAudioOut*()> audioOut;
    // The largest texture side the device takes.
    std::function<int()> maxTextureSize;
    // The cue inspector's in and out markers.
    std::function<void(double in, double out)> setMarkers;
  };
  // The live inputs' owner, whose video input slots the audio pass reads; null: no slots.
  zeStage(Services services, zeLiveInputs* liveInputs = nullptr);
  ~zeStage();
  zeStage(const zeStage&) = delete;
  zeStage& operator=(const zeStage&) = delete;

  // Guards the layers' slots against host threads' look-ups while the render thread changes them;
  // the frame's drawing reads the value taken under it and never takes it.
  zeCriticalSection& ObjectsLock() { return m_ObjectsLock; }

  // Layers. The count includes the spare top layer; callers see one fewer.
  int LayerCount() const { return m_NumLayers; }
  int CallerLayers() const { return m_CallerLayers; }
  bool HasLayer(int layer) const { return layer >= 0 && layer < m_NumLayers; }
  void RequestLayerCount(int n);
  // The count asked for since the last frame start, once.
  std::optional<int> TakeLayerCountRequest();
  void SetLayerCount(int withSpare, int callers);

  // Groups: the one the host is at, and the one this frame applies. A group published with a render
  // time (a linked activation's agreed moment) is applied in the frame that time falls in, as an
  // object with that start time would be placed, and the groups after it wait for it; a time more
  // than kMaxGroupHold ahead of the frame is taken as none, so a wrong time cannot hold the screens.
  static constexpr double kMaxGroupHold = 1.0;
  // A frame start places what falls due within the coming frame: the last render time plus this.
  static constexpr double kDueAhead = 1.0 / 59.0;
  void SetCurrentGroup(int group, double renderTime = 0.0);
  // At the frame start, with the frame's due time (the last render time plus 1/59 s).
  void ApplyCurrentGroup(double dueTime);
  int32_t AppliedGroup() const { return m_FrameGroup; }
  bool ReadyToAdd(const _triggerProps& props, double time) const;

  // The queues from any thread to the frame: pending, made ready by the background thread, placed
  // by the frame start they fall due in.
  void QueueObject(const PendingObject& entry);
  size_t ReadyObjectCount();
  void MovePendingToReady(bool initTextures);
  void PlaceDueObjects(double time);
  // Places the object, which the stage owns from here on: one for no layer goes to the collector.
  int AddToLayerActual(int layer, int slot, zeTexObj* object);
  // Takes an object out of both queues and drops its waiting media events (collected when found).
  bool RemovePendingObject(zeTexObj* object);
  // Takes an object back out of the queues before a frame places it; the caller keeps it.
  bool TakeBackPendingObject(zeTexObj* object);

  // Clear requests, applied at the frame start once their group is applied.
  void AddClearObjects(const std::vector<ze::LayerClearInfo>& requests);
  size_t ClearRequestCount();
  void ProcessClearRequests(double time);

  // The command table.
  void QueueCommand(ControlCommand command);
  size_t QueuedCommandCount();
  void ProcessCommands(double renderTime);
  int ExecuteCommand(const ControlCommand::Entry& command);
  void ExecuteCommand(zeTexObj* object, const ControlCommand::Entry& command);
  void SetPlayerCommand(PlayerCommand run);
  bool AllHidden() const { return m_AllHidden.load(); }

  // Layer state (muted, volume, hidden, blend mode, opacity): set by the command table and the
  // compositor's own calls, carried to the mixer in the frame's value at the next take.
  using LayerState = zeStageFrame::LayerState;
  LayerState Layer(int layer);
  bool LayerMuted(int layer) { return Layer(layer).muted; }
  double LayerVolume(int layer) { return Layer(layer).volume; }
  bool LayerHidden(int layer) { return Layer(layer).hidden; }
  int LayerBlendMode(int layer) { return Layer(layer).blendMode; }
  // Muting returns the layer's volume.
  double SetLayerMuted(int layer, bool muted);
  void SetLayerVolume(int layer, double volume);
  void SetLayerHidden(int layer, bool hidden);
  void SetLayerBlendMode(int layer, int mode);
  void SetLayerOpacity(int layer, float opacity);
  // The layers whose targets the target lists applied in this frame changed (none at its end): a
  // shown picture is replaced in place only on unchanged targets.
  void SetTargetsChanged(std::vector<int> layers);

  // Media events.
  int AddMediaEvent(int layer, const zeBaseEvent& event);
  int RemoveAllMediaEvents(int layer, int slot);
  int RemoveAllMediaEventsWithObject(const void* object);
  int RemoveMediaEvent(int layer, int slot, zeBaseEvent::EventType type, void* observer);
  void RemovePendingMediaEvents(const void* object);
  size_t PendingMediaEventCount();
  void ProcessMediaEvents();
  zeEventManager& EventManager() { return m_EventManager; }

  // Visits and look-ups.
  void VisitLayerObjects(int layer, int slot, const std::function<void(zeTexObj*)>& visit);
  // The object on a layer's slot (null when none), under the objects lock.
  zeTexObj* GetLayerObject(int layer, int slot);
  bool IsOnLayer(const zeTexObj* object);
  // Under the objects lock, held by the caller.
  zeTexObj* FirstObject(int layer);
  void ForEachObject(const std::function<void(int, zeTexObj*)>& visit, bool topDown = false);
  int ObjectCount() const;
  // The frame's value for the mixer, taken under the objects lock (the buffers of `frame` are reused).
  void TakeFrame(zeStageFrame& frame);
  void ShowFirstObjectStats(int& x, int& y, const std::shared_ptr<zeFont>& font);
  // Hands the finished objects of a layer (and what they still link) to the collector.
  void CleanupLayer(int layer);
  // Shutdown: every object off its layer; with `destroying` the queues too.
  void ReleaseObjects(bool destroying);

  // Effect lists.
  void SetWorkspaceFX(const std::vector<zeEffect>& records, float duration);
  void SetLayerFX(int layer, const std::vector<zeEffect>& records, float duration);
  void SetInspectorFX(const std::vector<zeEffect>& records);
  void UpdateWorkspaceFX(const zeEffect& record);
  void UpdateLayerFX(int layer, const zeEffect& record);
  void UpdateInspectorFX(const zeEffect& record);
  const EffectList& WorkspaceEffects() const { return m_WorkspaceEffects; }
  const EffectList& InspectorEffects() const { return m_InspectorEffects; }
  // From any thread.
  size_t WorkspaceEffectCount();
  // The transition duration of a layer's first effect; -1 when the layer has none.
  float LayerFXDuration(int layer);
  void ReleaseEffects();

  // Objects outside the layers.
  void AddSpecialObject(zeTexObj* object, zeSpecialObjectType type, int width, int height);
  void RemoveSpecialObject(zeSpecialObjectType type, bool release);
  zeTexObj* GetSpecialObject(zeSpecialObjectType type);
  bool SpecialNeedsDrawing(zeSpecialObjectType type);
  void MarkInspectorForDrawing();
  // Render thread: the snapshots asked of the objects outside the layers, each under its own lock
  // (not the objects lock), so none is replaced and collected meanwhile.
  void RenderSpecialSnapshots(double time);
  // Runs `draw` with the inspector's or the input preview's object (null for none) under that
  // object's lock, not the objects lock: it cannot be replaced and collected meanwhile.
  void DrawSpecialObject(zeSpecialObjectType type, const std::function<void(zeTexObj*)>& draw);
  void ReleaseSpecialObjects();
  zeTexObj* GetMediaFileObject() const { return m_MediaFileObject; }
  void GetSnapshot(int layer, void* pixels, int width, int height, const zeINSETSf* insets);
  // A player's picture reads back bottom row first; callers get the top row first.
  static void ReverseRows(void* pixels, int width, int height);
  // The inspector's or the video input preview's object as a still of it starts from.
  std::optional<zeShownObject> DescribeSpecial(zeSpecialObjectType type);
  // A still of what is shown there; false when nothing is.
  bool SnapshotSpecial(zeSpecialObjectType type, int width, int height, zeFlipMode flip, int rotation,
                       const zeINSETSf* insets, void* pixels);
  // Runs `work` unless a snapshot waiting for the render thread holds objects back; no snapshot
  // can start waiting meanwhile.
  bool RunUnpinned(const std::function<void()>& work);

  // Live inputs.
  zeAudioInputs& AudioInputs() { return *m_AudioInputs; }
  const zeAudioInputs& AudioInputs() const { return *m_AudioInputs; }
  void SetAudioInputs(std::unique_ptr<zeAudioInputs> inputs) {
    if (inputs) m_AudioInputs = std::move(inputs);
  }
  void UpdateInputAudio(double time, int counter);
  void DeviceWillBeDestroyed(zeBaseInput* input);

 private:
  struct SpecialHolder {
    zeTexObj* object = nullptr;
    zeCriticalSection lock;
    bool needsDrawing = false;
  };
  SpecialHolder* Holder(zeSpecialObjectType type);
  // Under the objects lock: the object is not collected until Unpin.
  void Pin();
  void Unpin();
  void HandOver(zeTexObj* old, zeTexObj* object, int layer);
  void ProcessClearObjects(const ze::LayerClearInfo& request, double time);
  bool AddEventActual(const zeBaseEvent& event);
  void CleanupObject(zeTexObj*& object, bool recursive);
  void CleanupPartner(zeTexObj& holder, zeTexObj*& link, bool recursive);
  void Collect(zeTexObj* object);
  // The object and the objects it still draws beneath it, whatever their transitions' state.
  void CollectWithPartners(zeTexObj*& object);
  void ApplyWorkspaceFX(zeTexObj* object);
  void ApplyLayerFX(int layer, zeTexObj* object);
  void CheckLayerFX(int layer, zeTexObj* object, int list, float duration);

  double RenderTime() const { return m_Services.renderTime ? m_Services.renderTime->load() : 0.0; }
  zeBHFX* DefaultTransition() const;
  EffectList MakeEffects(const std::vector<zeEffect>& records, std::optional<float> duration) const;
  std::unique_ptr<zeBHFX> MakeEffect(const zeEffect& record, std::optional<float> duration) const;
  zeTexture* ClearTexture() const;
  zeGfxDevice* Device() const { return m_Services.device ? m_Services.device() : nullptr; }

  const Services m_Services;
  template <class Set>
  void SetLayerState(int layer, uint8_t part, Set&& set);
  bool TargetsChanged(int layer);
  void Mark(const zeStageFrame::Placement& placement);

  std::mutex m_LayerStateLock;
  std::map<int, LayerState> m_LayerStates;
  std::mutex m_TargetsChangedLock;
  std::vector<int> m_TargetsChanged;
  // Its own lock: any thread's collection takes its objects out without waiting for the frame.
  std::mutex m_PlacementsLock;
  std::vector<zeStageFrame::Placement> m_Placements;
  zeCriticalSection m_ObjectsLock;
  std::map<int, std::map<int, zeTexObj*>> m_LayerObjects;
  int32_t m_NumLayers = 1;  // with the spare top layer
  int32_t m_CallerLayers = 1;
  // Written by the host, read by the frame thread: the count is stored before the flag is raised.
  std::atomic<int32_t> m_RequestedNumLayers{0};
  std::atomic<bool> m_LayersChanged{true};
  int32_t m_FrameGroup = -1;
  std::atomic<int32_t> m_CurrentGroup{-1};
  struct TimedGroup {
    int32_t group;
    double renderTime;
  };
  std::mutex m_TimedGroupsLock;
  std::vector<TimedGroup> m_TimedGroups;  // in the order published, so by group number
  std::mutex m_HandOverLock, m_PendingLock, m_ReadyLock;
  std::vector<PendingObject> m_PendingObjects, m_ReadyObjects;
  std::mutex m_ClearLock;
  std::vector<ze::LayerClearInfo> m_ClearRequests;
  zeCriticalSection m_CommandLock;
  std::vector<ControlCommand> m_Commands;
  std::mutex m_PlayerCommandLock;
  PlayerCommand m_PlayerCommand;
  std::atomic<bool> m_AllHidden{false};
  zeEventManager m_EventManager;
  std::mutex m_MediaEventsLock;
  std::vector<zeBaseEvent> m_MediaEvents;
  // Taken inside the objects lock, never around it: adding an object applies these lists under it.
  zeCriticalSection m_WorkspaceEffectsLock, m_LayerEffectsLock;
  EffectList m_WorkspaceEffects, m_InspectorEffects;
  std::map<int, EffectList> m_LayerEffects;
  SpecialHolder m_Inspector, m_VideoInputPreview;
  zeTexObj* m_MediaFileObject = nullptr;
  // Taken (inside the objects lock) where the media file's object changes, and by its snapshot.
  zeCriticalSection m_MediaFileLock;
  std::mutex m_SnapshotPinLock;
  int32_t m_SnapshotPins = 0;
  // What the audio-input manager asks of auto-off sources: placement and coverage, read on the
  // render thread under the device's object tracker.
  class AudioSources : public zeAudioInputSources {
   public:
    explicit AudioSources(zeStage& stage) : m_Stage(stage) {}
    bool IsPlaced(zeTexObj* object) override;
    std::optional<double> Coverage(zeTexObj* object) override;

   private:
    zeStage& m_Stage;
  };
  AudioSources m_AudioSources{*this};
  std::unique_ptr<zeAudioInputs> m_AudioInputs = std::make_unique<zeAudioInputManager>(&m_AudioSources);
  zeLiveInputs* m_LiveInputs;
};
