// The stage's effect lists: the workspace, layer and inspector lists with their hand-out to the
// objects on the layers. Every list entry owns its own instance; objects keep clones.
#include <algorithm>

#include "zeapi/compositor/stage/zeStage.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

std::vector<zeBHFX*> Raw(const zeStage::EffectList& list) {
  std::vector<zeBHFX*> raw;
  raw.reserve(list.size());
  for (const auto& fx : list) raw.push_back(fx.get());
  return raw;
}

}  // namespace

zeStage::EffectList zeStage::MakeEffects(const std::vector<zeEffect>& records,
                                         std::optional<float> duration) const {
  return m_Services.makeEffects ? m_Services.makeEffects(records, duration) : EffectList{};
}

std::unique_ptr<zeBHFX> zeStage::MakeEffect(const zeEffect& record, std::optional<float> duration) const {
  return m_Services.makeEffect ? m_Services.makeEffect(record, duration) : nullptr;
}

void zeStage::SetWorkspaceFX(const std::vector<zeEffect>& records, float duration) {
  std::lock_guard objects(m_ObjectsLock);
  std::lock_guard lists(m_WorkspaceEffectsLock);
  m_WorkspaceEffects = MakeEffects(records, duration);
  const std::vector<zeBHFX*> raw = Raw(m_WorkspaceEffects);
  ForEachObject([&](int, zeTexObj* object) { object->SetNewFXList(raw, 2, duration); });
}

void zeStage::SetLayerFX(int layer, const std::vector<zeEffect>& records, float duration) {
  std::lock_guard objects(m_ObjectsLock);
  std::lock_guard lists(m_LayerEffectsLock);
  m_LayerEffects[layer] = MakeEffects(records, duration);
  for (auto& [slot, object] : m_LayerObjects[layer]) {
    if (object) CheckLayerFX(layer, object, 1, duration);
  }
}

size_t zeStage::WorkspaceEffectCount() {
  std::lock_guard lists(m_WorkspaceEffectsLock);
  return m_WorkspaceEffects.size();
}

float zeStage::LayerFXDuration(int layer) {
  std::lock_guard lists(m_LayerEffectsLock);
  const auto found = m_LayerEffects.find(layer);
  if (found == m_LayerEffects.end() || found->second.empty() || !found->second.front()) return -1.0f;
  return found->second.front()->TransitionDuration();
}

void zeStage::SetInspectorFX(const std::vector<zeEffect>& records) {
  std::lock_guard objects(m_ObjectsLock);
  m_InspectorEffects = MakeEffects(records, 0.5f);
  if (m_Inspector.object) m_Inspector.object->SetNewFXList(Raw(m_InspectorEffects), 0, 0.3f);
}

void zeStage::UpdateWorkspaceFX(const zeEffect& record) {
  std::lock_guard objects(m_ObjectsLock);
  std::lock_guard lists(m_WorkspaceEffectsLock);
  const std::unique_ptr<zeBHFX> values = MakeEffect(record, std::nullopt);
  if (!values) return;
  // Each matching entry gets an instance of its own: one shared instance would be freed twice.
  for (auto& entry : m_WorkspaceEffects) {
    if (entry && entry->IsSameInstance(record)) entry.reset(values->ReleaseAndClone(nullptr));
  }
  ForEachObject([&](int, zeTexObj* object) { object->UpdateFX(values.get(), 2); });
}

void zeStage::UpdateLayerFX(int layer, const zeEffect& record) {
  std::lock_guard objects(m_ObjectsLock);
  std::lock_guard lists(m_LayerEffectsLock);
  for (auto& entry : m_LayerEffects[layer]) {
    if (entry && entry->IsSameInstance(record)) entry->CopyValuesFrom(record);
  }
  for (auto& [slot, object] : m_LayerObjects[layer]) {
    if (object) object->UpdateFX(record, 1);
  }
}

void zeStage::UpdateInspectorFX(const zeEffect& record) {
  for (auto& entry : m_InspectorEffects) {
    if (entry && entry->IsSameInstance(record)) entry->CopyValuesFrom(record);
  }
  if (m_Inspector.object) m_Inspector.object->UpdateFX(record, 0);
}

void zeStage::ApplyWorkspaceFX(zeTexObj* object) {
  std::lock_guard lists(m_WorkspaceEffectsLock);
  for (auto& fx : m_WorkspaceEffects) {
    if (!fx) continue;
    fx->TriggerIn(RenderTime());
    object->AddFX(fx.get(), 2);
  }
}

void zeStage::ApplyLayerFX(int layer, zeTexObj* object) {
  std::lock_guard lists(m_LayerEffectsLock);
  for (auto& fx : m_LayerEffects[layer]) {
    if (!fx) continue;
    fx->TriggerIn(RenderTime());
    object->AddFX(fx.get(), 1);
  }
}

void zeStage::CheckLayerFX(int layer, zeTexObj* object, int list, float duration) {
  std::lock_guard lists(m_LayerEffectsLock);
  object->SetNewFXList(Raw(m_LayerEffects[layer]), list, duration);
}
