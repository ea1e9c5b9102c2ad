// Effect management: instances made from public records, the workspace, layer and inspector lists
// with their hand-out to scene objects, and what the library offers. Every list entry owns its own
// instance; objects keep clones.
#include <algorithm>

#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

const zeBHFX* Match(const std::vector<std::unique_ptr<zeBHFX>>& library, const std::string& uuid) {
  for (const auto& fx : library) {
    if (fx && fx->definition && fx->definition->uuid == uuid) return fx.get();
  }
  return nullptr;
}

std::vector<zeBHFX*> Raw(const zeTexObjRenderer::EffectList& list) {
  std::vector<zeBHFX*> raw;
  raw.reserve(list.size());
  for (const auto& fx : list) raw.push_back(fx.get());
  return raw;
}

}  // namespace

std::unique_ptr<zeBHFX> zeTexObjRenderer::MakeFX(const zeEffect& record, std::optional<float> duration) const {
  const zeBHFX* loaded = Match(effects, record.renderId);
  if (!loaded) return nullptr;
  std::unique_ptr<zeBHFX> fx(loaded->ReleaseAndClone(nullptr));
  if (!fx) return nullptr;
  fx->FromPublic(record);
  if (duration) fx->SetTransitionDuration(*duration);
  return fx;
}

zeTexObjRenderer::EffectList zeTexObjRenderer::MakeFXList(const std::vector<zeEffect>& records,
                                                          std::optional<float> duration) const {
  EffectList list;
  list.reserve(records.size());
  for (const zeEffect& record : records) list.push_back(MakeFX(record, duration));
  return list;
}

std::vector<zeBHFX*> zeTexObjRenderer::CreateFX(const std::vector<zeEffect>& records, std::optional<float> duration) {
  std::vector<zeBHFX*> list;
  for (auto& fx : MakeFXList(records, duration)) list.push_back(fx.release());
  return list;
}

zeBHFX* zeTexObjRenderer::CreateFX(const zeEffect& record, std::optional<float> duration) const {
  return MakeFX(record, duration).release();
}

zeBHFX* zeTexObjRenderer::CreateBackgroundFX(const zeEffect& record) const {
  const zeBHFX* loaded = Match(backgroundEffects, record.renderId);
  if (!loaded) return nullptr;
  zeBHFX* fx = loaded->ReleaseAndClone(nullptr);
  if (fx) fx->FromPublic(record);
  return fx;
}

std::vector<zeEffect> zeTexObjRenderer::GetAvailableEffects() const {
  std::vector<zeEffect> list;
  for (const auto& fx : effects)
    if (fx) list.push_back(fx->ToPublicEffect());
  return list;
}

std::vector<zeTransition> zeTexObjRenderer::GetAvailableTransitions() const {
  std::vector<zeTransition> list;
  for (const auto& fx : transitions)
    if (fx) list.push_back(fx->ToPublicTransition());
  return list;
}

void zeTexObjRenderer::ForEachObject(const std::function<void(int, zeTexObj*)>& visit) {
  for (int layer = 0; layer < m_NumLayers; ++layer) {
    for (auto& [slot, object] : m_LayerObjects[layer]) {
      if (object) visit(layer, object);
    }
  }
}

void zeTexObjRenderer::SetWorkspaceFX(const std::vector<zeEffect>& records, float duration) {
  std::lock_guard objects(*m_ObjectsLock);
  std::lock_guard lists(m_WorkspaceEffectsLock);
  m_WorkspaceEffects = MakeFXList(records, duration);
  const std::vector<zeBHFX*> raw = Raw(m_WorkspaceEffects);
  ForEachObject([&](int, zeTexObj* object) { object->SetNewFXList(raw, 2, duration); });
}

void zeTexObjRenderer::SetLayerFX(int layer, const std::vector<zeEffect>& records, float duration) {
  std::lock_guard objects(*m_ObjectsLock);
  std::lock_guard lists(m_LayerEffectsLock);
  m_LayerEffects[layer] = MakeFXList(records, duration);
  for (auto& [slot, object] : m_LayerObjects[layer]) {
    if (object) CheckLayerFX(layer, object, 1, duration);
  }
}

size_t zeTexObjRenderer::WorkspaceEffectCount() {
  std::lock_guard lists(m_WorkspaceEffectsLock);
  return m_WorkspaceEffects.size();
}

float zeTexObjRenderer::LayerFXDuration(int layer) {
  std::lock_guard lists(m_LayerEffectsLock);
  const auto found = m_LayerEffects.find(layer);
  if (found == m_LayerEffects.end() || found->second.empty() || !found->second.front()) return -1.0f;
  return found->second.front()->TransitionDuration();
}

void zeTexObjRenderer::SetInspectorFX(const std::vector<zeEffect>& records) {
  std::lock_guard objects(*m_ObjectsLock);
  m_InspectorEffects = MakeFXList(records, 0.5f);
  if (m_InspectorObject) m_InspectorObject->SetNewFXList(Raw(m_InspectorEffects), 0, 0.3f);
}

void zeTexObjRenderer::SetTexObjFX(zeTexObj* object, const std::vector<zeEffect>& records, float duration) {
  if (!device || !device->LockTrackedObject(object)) return;
  const EffectList list = MakeFXList(records, duration);
  object->SetNewFXList(Raw(list), 0, duration);
  device->UnlockTrackedObject(object);
}

void zeTexObjRenderer::UpdateWorkspaceFX(const zeEffect& record) {
  std::lock_guard objects(*m_ObjectsLock);
  std::lock_guard lists(m_WorkspaceEffectsLock);
  const std::unique_ptr<zeBHFX> values = MakeFX(record, std::nullopt);
  if (!values) return;
  // Each matching entry gets an instance of its own: one shared instance would be freed twice.
  for (auto& entry : m_WorkspaceEffects) {
    if (entry && entry->IsSameInstance(record)) entry.reset(values->ReleaseAndClone(nullptr));
  }
  ForEachObject([&](int, zeTexObj* object) { object->UpdateFX(values.get(), 2); });
}

void zeTexObjRenderer::UpdateLayerFX(int layer, const zeEffect& record) {
  std::lock_guard objects(*m_ObjectsLock);
  std::lock_guard lists(m_LayerEffectsLock);
  for (auto& entry : m_LayerEffects[layer]) {
    if (entry && entry->IsSameInstance(record)) entry->CopyValuesFrom(record);
  }
  for (auto& [slot, object] : m_LayerObjects[layer]) {
    if (object) object->UpdateFX(record, 1);
  }
}

void zeTexObjRenderer::UpdateInspectorFX(const zeEffect& record) {
  for (auto& entry : m_InspectorEffects) {
    if (entry && entry->IsSameInstance(record)) entry->CopyValuesFrom(record);
  }
  if (m_InspectorObject) m_InspectorObject->UpdateFX(record, 0);
}

void zeTexObjRenderer::ApplyWorkspaceFX(zeTexObj* object) {
  std::lock_guard lists(m_WorkspaceEffectsLock);
  for (auto& fx : m_WorkspaceEffects) {
    if (!fx) continue;
    fx->TriggerIn(m_RenderTime);
    object->AddFX(fx.get(), 2);
  }
}

void zeTexObjRenderer::ApplyLayerFX(int layer, zeTexObj* object) {
  std::lock_guard lists(m_LayerEffectsLock);
  for (auto& fx : m_LayerEffects[layer]) {
    if (!fx) continue;
    fx->TriggerIn(m_RenderTime);
    object->AddFX(fx.get(), 1);
  }
}

void zeTexObjRenderer::CheckWorkspaceFX(zeTexObj* object, int list, float duration) {
  std::lock_guard lists(m_WorkspaceEffectsLock);
  object->SetNewFXList(Raw(m_WorkspaceEffects), list, duration);
}

void zeTexObjRenderer::CheckLayerFX(int layer, zeTexObj* object, int list, float duration) {
  std::lock_guard lists(m_LayerEffectsLock);
  object->SetNewFXList(Raw(m_LayerEffects[layer]), list, duration);
}
