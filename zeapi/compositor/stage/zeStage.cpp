// The stage: layers and slots with their scene objects, the queues that bring objects to them,
// and the value of each frame that the mixer draws.
#include "zeapi/compositor/stage/zeStage.h"

#include <algorithm>

#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"
#include "zeapi/texobj/zeTexObj.h"

zeStage::zeStage(Services services, zeLiveInputs* liveInputs)
    : m_Services(std::move(services)), m_LiveInputs(liveInputs) {}

zeStage::~zeStage() = default;

void zeStage::Collect(zeTexObj* object) {
  if (!object) return;
  {
    // A collected object is never built at the take.
    std::lock_guard lock(m_PlacementsLock);
    std::erase_if(m_Placements, [&](const zeStageFrame::Placement& p) { return p.object == object; });
  }
  if (m_Services.collect) m_Services.collect(object);
}

void zeStage::Mark(const zeStageFrame::Placement& placement) {
  std::lock_guard lock(m_PlacementsLock);
  m_Placements.push_back(placement);
}

zeStage::LayerState zeStage::Layer(int layer) {
  std::lock_guard lock(m_LayerStateLock);
  const auto found = m_LayerStates.find(layer);
  LayerState state = found == m_LayerStates.end() ? LayerState{} : found->second;
  state.layer = layer;
  return state;
}

template <class Set>
void zeStage::SetLayerState(int layer, uint8_t part, Set&& set) {
  std::lock_guard lock(m_LayerStateLock);
  LayerState& state = m_LayerStates[layer];
  state.layer = layer;
  set(state);
  state.set |= part;
}

double zeStage::SetLayerMuted(int layer, bool muted) {
  double volume = 1.0;
  SetLayerState(layer, LayerState::kMuted, [&](LayerState& s) {
    s.muted = muted;
    volume = s.volume;
  });
  return volume;
}

void zeStage::SetLayerVolume(int layer, double volume) {
  SetLayerState(layer, LayerState::kVolume, [&](LayerState& s) { s.volume = volume; });
}

void zeStage::SetLayerHidden(int layer, bool hidden) {
  SetLayerState(layer, LayerState::kHidden, [&](LayerState& s) { s.hidden = hidden; });
}

void zeStage::SetLayerBlendMode(int layer, int mode) {
  SetLayerState(layer, LayerState::kBlendMode, [&](LayerState& s) { s.blendMode = mode; });
}

void zeStage::SetLayerOpacity(int layer, float opacity) {
  SetLayerState(layer, LayerState::kOpacity, [&](LayerState& s) { s.opacity = opacity; });
}

void zeStage::SetTargetsChanged(std::vector<int> layers) {
  std::lock_guard lock(m_TargetsChangedLock);
  m_TargetsChanged = std::move(layers);
}

bool zeStage::TargetsChanged(int layer) {
  std::lock_guard lock(m_TargetsChangedLock);
  return std::find(m_TargetsChanged.begin(), m_TargetsChanged.end(), layer) != m_TargetsChanged.end();
}

zeBHFX* zeStage::DefaultTransition() const {
  return m_Services.library ? m_Services.library->GetTX(zeTexObj::kDefaultTransition, true) : nullptr;
}

zeTexture* zeStage::ClearTexture() const {
  return m_Services.clearTexture ? m_Services.clearTexture() : nullptr;
}

void zeStage::RequestLayerCount(int n) {
  m_RequestedNumLayers = n;
  m_LayersChanged = true;
}

std::optional<int> zeStage::TakeLayerCountRequest() {
  if (m_RequestedNumLayers.load() <= 0 || !m_LayersChanged.exchange(false)) return std::nullopt;
  return m_RequestedNumLayers.load();
}

void zeStage::SetLayerCount(int withSpare, int callers) {
  m_NumLayers = withSpare;
  m_CallerLayers = callers;
}

void zeStage::QueueObject(const PendingObject& entry) {
  std::lock_guard lock(m_PendingLock);
  m_PendingObjects.push_back(entry);
}

size_t zeStage::ReadyObjectCount() {
  std::lock_guard lock(m_ReadyLock);
  return m_ReadyObjects.size();
}

void zeStage::MovePendingToReady(bool initTextures) {
  std::lock_guard handOver(m_HandOverLock);
  std::vector<PendingObject> moved;
  {
    std::lock_guard lock(m_PendingLock);
    moved.swap(m_PendingObjects);
  }
  if (moved.empty()) return;
  if (initTextures) {
    for (PendingObject& entry : moved)
      if (entry.object) entry.object->InitTextures();
  }
  std::lock_guard lock(m_ReadyLock);
  m_ReadyObjects.insert(m_ReadyObjects.end(), moved.begin(), moved.end());
}

void zeStage::SetCurrentGroup(int group, double renderTime) {
  std::lock_guard lock(m_TimedGroupsLock);
  if (renderTime > 0.0) m_TimedGroups.push_back({group, renderTime});
  m_CurrentGroup.store(group);
}

void zeStage::ApplyCurrentGroup(double dueTime) {
  std::lock_guard lock(m_TimedGroupsLock);
  std::erase_if(m_TimedGroups, [&](const TimedGroup& timed) {
    return dueTime > timed.renderTime || timed.renderTime > dueTime + kMaxGroupHold;
  });
  m_FrameGroup = m_CurrentGroup.load();
  if (!m_TimedGroups.empty()) m_FrameGroup = std::min(m_FrameGroup, m_TimedGroups.front().group - 1);
}

void zeStage::PlaceDueObjects(double renderTime) {
  // Objects whose time falls inside the coming frame show in it, not one frame late.
  const double t = renderTime + kDueAhead;
  std::lock_guard objects(m_ObjectsLock);
  std::lock_guard lock(m_ReadyLock);
  std::erase_if(m_ReadyObjects, [&](PendingObject& entry) {
    if (!entry.object) return true;
    if (!ReadyToAdd(entry.object->triggerProps, t)) return false;
    if (HasLayer(entry.layer)) entry.object->SetOwner(m_Services.library);
    AddToLayerActual(entry.layer, entry.slot, entry.object);
    return true;
  });
}

int zeStage::AddToLayerActual(int layer, int slot, zeTexObj* object) {
  if (!object) return -1;
  if (!HasLayer(layer)) {
    // No layer will ever show it: handed to the collector rather than leaked.
    Collect(object);
    return -1;
  }
  if (!object->m_NoTrans) object->m_NoTrans = DefaultTransition();
  object->TriggerIn(RenderTime());
  object->SetLayerAndIndex(layer, slot);
  ApplyLayerFX(layer, object);
  ApplyWorkspaceFX(object);
  object->blankTexture = ClearTexture();
  std::lock_guard lock(m_ObjectsLock);
  if (LayerMuted(layer)) object->SetAudioLevel(0.0);
  zeTexObj*& place = m_LayerObjects[layer][slot];
  zeTexObj* old = place;
  object->abTransition = false;
  if (old == object) return -1;
  Mark({zeStageFrame::Placement::kPlaced, layer, object});
  if (old) HandOver(old, object, layer);
  place = object;
  object->addedToLayer = true;
  return slot;
}

// The object leaving a slot runs a copy of its successor's transition in as its own way out and is
// drawn by the successor until that ends. A shown picture on unchanged targets is replaced (the
// successor may read it as its second image); anything else cross-fades with both transitions
// running at once.
void zeStage::HandOver(zeTexObj* old, zeTexObj* object, int layer) {
  if (!object->m_TransIn) object->m_TransIn = DefaultTransition();
  auto giveOut = [&] {
    if (!object->m_TransIn) return;
    old->m_TransOut = object->m_TransIn->ReleaseAndClone(old->m_TransOut);
    if (old->m_TransOut) old->m_TransOut->SetTransitionDuration(object->m_TransIn->TransitionDuration());
  };
  const int stateBefore = old->GetTransitionState();
  const bool outBefore = old->IsTransitioningOut();
  const bool shown = stateBefore == zeTexObj::kTransitionShown;
  if (!shown || TargetsChanged(layer)) {
    giveOut();
    if (old->GetTransitionState() <= zeTexObj::kTransitionShown) {
      const double t = RenderTime();
      old->TriggerOut(t, false, std::nullopt);
      if (old->outDeferred) {
        // Still entering: it leaves now, from as far as it got, while its successor comes in.
        const double d = old->m_TransOut ? old->m_TransOut->TransitionDuration() : 0.0;
        old->opacity = static_cast<float>(
            old->inDuration > 0.0 ? std::clamp((t - old->inStart) / old->inDuration, 0.0, 1.0) : 1.0);
        old->outDeferred = false;
        old->outStart = t, old->outEnd = t + d, old->outDuration = d;
      }
      Mark({zeStageFrame::Placement::kReplaced, layer, old});
    }
  } else {
    // Only one picture is carried beneath a replacement: what the old object still drew beneath
    // its own is done with.
    for (zeTexObj** linked : {&old->pendingPartner, &old->partner}) {
      if (!*linked) continue;
      Collect(*linked);
      *linked = nullptr;
      break;
    }
    old->abOutTransition = true;
    const zeBHFX* in = object->m_TransIn;
    object->abTransition = in && in->definition && in->definition->hasAB;
    giveOut();
    old->TriggerOut(RenderTime(), false, std::nullopt);
  }
  // The new object reads the old one's pictures while it draws into the layer's targets: the old
  // one draws into targets of its own from now on (made when the mixer takes the value).
  Mark({zeStageFrame::Placement::kOwnTargets, layer, old, stateBefore, outBefore});
  object->pendingPartner = old;
}

zeTexObj* zeStage::FirstObject(int layer) {
  auto& objects = m_LayerObjects[layer];
  return objects.empty() ? nullptr : objects.begin()->second;
}

void zeStage::ForEachObject(const std::function<void(int, zeTexObj*)>& visit, bool topDown) {
  for (int i = 0; i < m_NumLayers; ++i) {
    const int layer = topDown ? m_NumLayers - 1 - i : i;
    for (auto& [slot, object] : m_LayerObjects[layer]) {
      if (object) visit(layer, object);
    }
  }
}

int zeStage::ObjectCount() const {
  int count = 0;
  for (const auto& [layer, objects] : m_LayerObjects) count += static_cast<int>(objects.size());
  return count;
}

void zeStage::TakeFrame(zeStageFrame& frame) {
  frame.objects.clear();
  frame.layers.clear();
  {
    std::lock_guard lock(m_LayerStateLock);
    for (auto& [layer, state] : m_LayerStates) {
      if (!state.set) continue;
      frame.layers.push_back(state);
      state.set = 0;
    }
  }
  std::lock_guard lock(m_ObjectsLock);
  frame.placements.clear();
  {
    std::lock_guard placements(m_PlacementsLock);
    frame.placements.swap(m_Placements);
  }
  for (const auto& [layer, objects] : m_LayerObjects) {
    for (const auto& [slot, object] : objects) frame.objects.push_back({layer, slot, object});
  }
  frame.layerCount = m_NumLayers;
  frame.allHidden = m_AllHidden.load();
}

void zeStage::ShowFirstObjectStats(int& x, int& y, const std::shared_ptr<zeFont>& font) {
  for (auto& [layer, objects] : m_LayerObjects) {
    if (layer < 0 || layer >= m_NumLayers || objects.empty()) continue;
    if (zeTexObj* first = objects.begin()->second) first->ShowStats(x, y, font);
  }
}

void zeStage::ReleaseObjects(bool destroying) {
  if (destroying) {
    for (auto* queue : {&m_PendingObjects, &m_ReadyObjects})
      for (PendingObject& entry : *queue) Collect(entry.object);
    m_PendingObjects.clear();
    m_ReadyObjects.clear();
    for (auto& [layer, objects] : m_LayerObjects)
      for (auto& [slot, object] : objects) CollectWithPartners(object);
    m_LayerObjects.clear();
    ReleaseSpecialObjects();
    return;
  }
  std::lock_guard lock(m_ObjectsLock);
  for (auto& [layer, objects] : m_LayerObjects) {
    for (auto& [slot, object] : objects) CleanupObject(object, false);
    objects.clear();
  }
  ReleaseSpecialObjects();
}

// An object leaving a slot is no longer on a layer: only its successor's partner links reach it. Left
// out, it would live on past the device, a player among them decoding into the device's textures.
void zeStage::CollectWithPartners(zeTexObj*& object) {
  if (!object) return;
  CollectWithPartners(object->pendingPartner);
  CollectWithPartners(object->partner);
  Collect(object);
  object = nullptr;
}

void zeStage::ReleaseEffects() {
  m_WorkspaceEffects.clear();
  m_LayerEffects.clear();
  m_InspectorEffects.clear();
}
