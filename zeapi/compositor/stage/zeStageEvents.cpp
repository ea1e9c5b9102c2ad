// Media events: observers of an object's media wait until the object is on a layer and then belong
// to its event manager; events of no layer go to the compositor's own manager, which the end of
// each frame gives the render time.
#include <algorithm>
#include <string>

#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/stage/zeStage.h"
#include "zeapi/texobj/zeTexObj.h"

int zeStage::AddMediaEvent(int layer, const zeBaseEvent& event) {
  if (layer == -2) {
    std::lock_guard objects(m_ObjectsLock);
    std::lock_guard holder(m_Inspector.lock);
    if (!m_Inspector.object) return -1;
    m_Inspector.object->events->AddEvent(event);
    return 0;
  }
  if (layer == -1) {
    m_EventManager.AddEvent(event);
    return 0;
  }
  if (layer < -2)
    zeMessage(kMessageTypeError,
              "ZE_ASSERT int zeTexObjRenderer::AddMediaEvent(int, int, const zeBaseEvent &): layer: " +
                  std::to_string(layer));
  std::lock_guard lock(m_MediaEventsLock);
  m_MediaEvents.push_back(event);
  return 0;
}

void zeStage::RemovePendingMediaEvents(const void* object) {
  std::lock_guard lock(m_MediaEventsLock);
  std::erase_if(m_MediaEvents, [object](const zeBaseEvent& event) { return event.observer == object; });
}

size_t zeStage::PendingMediaEventCount() {
  std::lock_guard lock(m_MediaEventsLock);
  return m_MediaEvents.size();
}

bool zeStage::AddEventActual(const zeBaseEvent& event) {
  std::lock_guard lock(m_ObjectsLock);
  for (int layer = 0; layer < m_NumLayers; ++layer) {
    const auto found = m_LayerObjects.find(layer);
    if (found == m_LayerObjects.end()) continue;
    for (const auto& [slot, object] : found->second) {
      if (object && object == event.observer) {
        object->events->AddEvent(event);
        return true;
      }
    }
  }
  return false;
}

void zeStage::ProcessMediaEvents() {
  std::lock_guard lock(m_MediaEventsLock);
  std::erase_if(m_MediaEvents, [&](const zeBaseEvent& event) { return AddEventActual(event); });
}

int zeStage::RemoveAllMediaEvents(int layer, int slot) {
  if (layer == -1) return m_EventManager.RemoveAllEvents();
  if (layer < 0) return -1;
  std::lock_guard lock(m_ObjectsLock);
  auto& slots = m_LayerObjects[layer];
  if (slot < 0) {
    int removed = 0;
    for (auto& [key, object] : slots)
      if (object) removed += object->events->RemoveAllEvents();
    return removed;
  }
  const auto at = slots.find(slot);
  if (layer >= m_NumLayers || at == slots.end() || !at->second) return -1;
  return at->second->events->RemoveAllEvents();
}

int zeStage::RemoveAllMediaEventsWithObject(const void* object) {
  m_EventManager.RemoveEventsWithObject(object);
  auto strip = [&](std::mutex& mutex, std::vector<PendingObject>& queue) {
    std::lock_guard lock(mutex);
    for (PendingObject& entry : queue)
      if (entry.object) entry.object->events->RemoveEventsWithObject(object);
  };
  strip(m_PendingLock, m_PendingObjects);
  strip(m_ReadyLock, m_ReadyObjects);
  std::lock_guard lock(m_ObjectsLock);
  for (int layer = 0; layer < m_NumLayers; ++layer) {
    for (auto& [slot, held] : m_LayerObjects[layer])
      if (held) held->events->RemoveEventsWithObject(object);
  }
  return 0;
}

int zeStage::RemoveMediaEvent(int layer, int slot, zeBaseEvent::EventType type, void* observer) {
  if (layer == -2) {
    std::lock_guard objects(m_ObjectsLock);
    std::lock_guard holder(m_Inspector.lock);
    return m_Inspector.object && m_Inspector.object->events->RemoveEvents(type, observer) ? 0 : -1;
  }
  if (layer == -1) return m_EventManager.RemoveEvents(type, observer) ? 0 : -1;
  if (layer < 0) return -1;
  std::lock_guard lock(m_ObjectsLock);
  if (layer >= m_NumLayers) return -1;
  auto& slots = m_LayerObjects[layer];
  const auto at = slots.find(slot);
  if (at == slots.end() || !at->second) return -1;
  return at->second->events->RemoveEvents(type, observer) ? 0 : -1;
}
