// What takes objects off the layers: clear requests due by group, pending objects removed before
// they show, and the end-of-frame cleanup that hands finished objects to the collector.
#include <algorithm>

#include "zeapi/compositor/stage/zeStage.h"
#include "zeapi/texobj/zeTexObj.h"

bool zeStage::ReadyToAdd(const _triggerProps& r, double t) const {
  if (r.delay > 0.0) return t > r.triggerTime + r.delay;
  if (r.grouped == 0) return t > r.triggerTime;
  if (r.grouped == 1) return m_FrameGroup >= r.groupNumber;
  return false;
}

void zeStage::AddClearObjects(const std::vector<ze::LayerClearInfo>& requests) {
  std::lock_guard lock(m_ClearLock);
  m_ClearRequests.insert(m_ClearRequests.end(), requests.begin(), requests.end());
}

size_t zeStage::ClearRequestCount() {
  std::lock_guard lock(m_ClearLock);
  return m_ClearRequests.size();
}

void zeStage::ProcessClearRequests(double time) {
  std::vector<ze::LayerClearInfo> due;
  {
    std::lock_guard lock(m_ClearLock);
    auto keep = std::stable_partition(m_ClearRequests.begin(), m_ClearRequests.end(),
                                      [&](const ze::LayerClearInfo& r) { return r.group > m_FrameGroup; });
    due.assign(std::make_move_iterator(keep), std::make_move_iterator(m_ClearRequests.end()));
    m_ClearRequests.erase(keep, m_ClearRequests.end());
  }
  // The render time is still the last frame's: the clear belongs between the two frames.
  for (const ze::LayerClearInfo& request : due) ProcessClearObjects(request, time);
}

void zeStage::ProcessClearObjects(const ze::LayerClearInfo& request, double t) {
  std::vector<zeTexObj*> dropped;
  {
    std::lock_guard lock(m_ObjectsLock);
    if (request.layer == -1) {
      ze::LayerClearInfo one = request;
      for (int layer = 0; layer < m_NumLayers; ++layer) {
        one.layer = layer;
        ProcessClearObjects(one, t);
      }
      return;
    }
    if (request.layer < 0 || request.layer >= m_NumLayers) return;
    auto& slots = m_LayerObjects[request.layer];
    for (auto& [slot, object] : slots) {
      if (object && (request.slot < 0 || slot == request.slot))
        object->TriggerOut(t, true, request.transition);
    }
    // Pending objects due by now would show after the clear: they never do. Later ones stay, and so
    // do those triggered in the clear's own group, which are meant to follow it.
    auto SameGroup = [&](const zeTexObj* o) {
      return request.group >= 0 && o->triggerProps.grouped == 1 &&
             o->triggerProps.groupNumber >= request.group;
    };
    auto drop = [&](std::vector<PendingObject>& queue) {
      std::erase_if(queue, [&](const PendingObject& e) {
        const bool gone = !e.object || (e.layer == request.layer && e.slot == request.slot &&
                                        ReadyToAdd(e.object->triggerProps, t) && !SameGroup(e.object));
        if (gone && e.object) dropped.push_back(e.object);
        return gone;
      });
    };
    std::lock_guard handOver(m_HandOverLock);
    {
      std::lock_guard pending(m_PendingLock);
      drop(m_PendingObjects);
    }
    std::lock_guard ready(m_ReadyLock);
    drop(m_ReadyObjects);
  }
  for (zeTexObj* object : dropped) Collect(object);
}

void zeStage::VisitLayerObjects(int layer, int slot, const std::function<void(zeTexObj*)>& visit) {
  std::vector<zeTexObj*> held;
  {
    std::lock_guard lock(m_ObjectsLock);
    const auto found = m_LayerObjects.find(layer);
    if (found == m_LayerObjects.end()) return;
    for (const auto& [key, object] : found->second) {
      if (!object || (slot >= 0 && key != slot)) continue;
      object->objectLock.Lock();
      held.push_back(object);
    }
  }
  for (zeTexObj* object : held) {
    visit(object);
    object->objectLock.Unlock();
  }
}

zeTexObj* zeStage::GetLayerObject(int layer, int slot) {
  std::lock_guard lock(m_ObjectsLock);
  const auto found = m_LayerObjects.find(layer);
  if (found == m_LayerObjects.end()) return nullptr;
  const auto at = found->second.find(slot);
  return at == found->second.end() ? nullptr : at->second;
}

bool zeStage::RemovePendingObject(zeTexObj* object) {
  if (!object) return false;
  const bool found = TakeBackPendingObject(object);
  RemovePendingMediaEvents(object);
  if (found) Collect(object);
  return found;
}

bool zeStage::TakeBackPendingObject(zeTexObj* object) {
  const auto take = [object](std::vector<PendingObject>& list) {
    return std::erase_if(list, [object](const PendingObject& entry) { return entry.object == object; }) > 0;
  };
  // The hand-over lock: an object moving between the two lists is in neither.
  std::lock_guard handOver(m_HandOverLock);
  bool taken = false;
  {
    std::lock_guard lock(m_PendingLock);
    taken = take(m_PendingObjects);
  }
  std::lock_guard lock(m_ReadyLock);
  return take(m_ReadyObjects) || taken;
}

bool zeStage::IsOnLayer(const zeTexObj* object) {
  std::lock_guard lock(m_ObjectsLock);
  for (const auto& [layer, objects] : m_LayerObjects) {
    for (const auto& [slot, placed] : objects) {
      if (placed == object) return true;
    }
  }
  return false;
}

void zeStage::CleanupObject(zeTexObj*& object, bool recursive) {
  if (!object) return;
  if (recursive) {
    CleanupPartner(*object, object->pendingPartner, true);
    CleanupPartner(*object, object->partner, true);
    if (object->GetTransitionState() != zeTexObj::kTransitionFinished) return;
  }
  CleanupPartner(*object, object->pendingPartner, false);
  CleanupPartner(*object, object->partner, false);
  m_AudioInputs->Forget(object);
  Collect(object);
  object = nullptr;
}

// A partner link is part of its holder's transition state, which other threads read under the
// holder's transition lock; only this thread writes the links, so it reads them unlocked.
void zeStage::CleanupPartner(zeTexObj& holder, zeTexObj*& link, bool recursive) {
  zeTexObj* partner = link;
  CleanupObject(partner, recursive);
  if (partner || !link) return;
  std::lock_guard<zeCriticalSection> guard(*holder.transitionLock);
  link = nullptr;
}

void zeStage::CleanupLayer(int layer) {
  const auto found = m_LayerObjects.find(layer);
  if (found == m_LayerObjects.end()) return;
  for (auto it = found->second.begin(); it != found->second.end();) {
    CleanupObject(it->second, true);
    it = it->second ? std::next(it) : found->second.erase(it);
  }
}
