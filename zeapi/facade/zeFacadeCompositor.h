#pragma once
// The compositor as the facade owns it: what the facade's clears and commands need of its layers.
#include <functional>
#include <utility>
#include <vector>

#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/facade/zeBHRender.h"

class zeBHRender::Compositor : public zeTexObjRenderer {
 public:
  using zeTexObjRenderer::zeTexObjRenderer;

  void ForLayerObjects(int layer, int slot, const std::function<void(int, int, zeTexObj*)>& visit) {
    std::vector<std::pair<int, zeTexObj*>> addressed;
    {
      std::lock_guard lock(*m_ObjectsLock);
      const auto found = m_LayerObjects.find(layer);
      if (found == m_LayerObjects.end()) return;
      for (const auto& [key, object] : found->second) {
        if (object && (slot < 0 || key == slot)) addressed.emplace_back(key, object);
      }
    }
    for (const auto& [key, object] : addressed) visit(layer, key, object);
  }
};
