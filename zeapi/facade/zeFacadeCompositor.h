#pragma once
// The compositor as the facade owns it: what the facade's objects and outputs need of it.
#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/facade/zeBHRender.h"

namespace zefacade {
// The compositor's record of a public target: the fields the layer targets read, and a private
// copy of the picture when one is given.
_targetProps ToTargetProps(const zeTarget& target);
// Runs the transport codes of a layer command on a media or audio player; false for any other object.
bool RunPlayerCommand(zeTexObj* object, const zeTexObjRenderer::ControlCommand::Entry& command);
}  // namespace zefacade

class zeBHRender::Compositor : public zeTexObjRenderer {
 public:
  using zeTexObjRenderer::zeTexObjRenderer;

  // Read when SDI outputs present their frames.
  std::atomic<bool> sdiGroupSync{false};

  // Takes a triggered object back out of the queues before a frame puts it on its layer.
  bool RemovePendingObject(zeTexObj* object) {
    const auto take = [object](std::vector<PendingObject>& list) {
      const auto before = list.size();
      std::erase_if(list, [object](const PendingObject& entry) { return entry.object == object; });
      return list.size() != before;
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

  // Visits the outputs of the table under the outputs lock.
  void ForOutputs(const std::function<void(zeBaseOutput*)>& visit) {
    std::lock_guard lock(m_OutputsLock);
    for (int i = 0; i < m_OutputCount; ++i) {
      if (m_Outputs[i]) visit(m_Outputs[i]);
    }
  }

  // Drops the registrations still waiting for this object to reach a layer.
  void RemovePendingMediaEvents(const void* object) {
    std::lock_guard lock(m_MediaEventsLock);
    std::erase_if(m_MediaEvents, [object](const zeBaseEvent& event) { return event.observer == object; });
  }

  bool IsOnLayer(const zeTexObj* object) {
    std::lock_guard lock(*m_ObjectsLock);
    for (const auto& [layer, objects] : m_LayerObjects) {
      for (const auto& [slot, placed] : objects) {
        if (placed == object) return true;
      }
    }
    return false;
  }
};
