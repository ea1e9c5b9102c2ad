// Scene objects take over their layer's targets (texture records and fans per display slot), and
// the workspace preview's screen areas.
#include <algorithm>

#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/texobj/zeTexObj.h"

void zeTexObjRenderer::AddToLayerActual(int layer, int slot, zeTexObj* object) {
  if (!object) return;
  object->TriggerIn(m_RenderTime);
  object->SetLayerAndIndex(layer, slot);
  {
    std::lock_guard lock(*m_ObjectsLock);
    object->blankTexture = m_ClearTexture;
    zeTexObj*& place = m_LayerObjects[layer][slot];
    if (place && place != object) AddToGarbageCollector(place);
    place = object;
  }
  ApplyLayerFX(layer, object);
  ApplyWorkspaceFX(object);
  BuildTargetsForObject(object, layer);
}

void zeTexObjRenderer::BuildTargetsForObject(zeTexObj* object, int layer) {
  if (!object) return;
  layerProps& record = m_Workspace.Layer(layer);
  const int n = static_cast<int>(record.targets.size());
  record.targetTextures.resize(record.targets.size());
  std::vector<_targetTexture> scratch(static_cast<size_t>(n));
  const int state = object->GetTransitionState();
  const bool out = object->IsTransitioningOut();
  for (int t = 0; t < n; ++t) {
    _targetTexture& own = record.targetTextures[t].record;
    own.props = record.targets[t].props;
    scratch[t] = own;
    scratch[t].primitive = nullptr;
    bool active = own.active;
    if (!object->GetActiveState(own.props, active)) {
      const int targetState = own.props.targetState;
      if ((state <= 2 && !out && targetState == 2) || (out && targetState == 0)) active = false;
    }
    scratch[t].active = active;
  }
  object->SetNumTargetTextures(n);
  for (int t = 0; t < n; ++t) {
    const _targetProps& p = record.targets[t].props;
    const zeRect<float> source{p.srcRect.right != 0 ? -p.srcRect.left / p.srcRect.right : 0.0f,
                               p.srcRect.bottom != 0 ? -p.srcRect.top / p.srcRect.bottom : 0.0f,
                               p.srcRect.right != 0 ? (p.srcSize[0] - p.srcRect.left) / p.srcRect.right : 0.0f,
                               p.srcRect.bottom != 0 ? (p.srcSize[1] - p.srcRect.top) / p.srcRect.bottom : 0.0f};
    object->SetTargetTexture(t, &scratch[t], source);
  }
  for (int d = 0; d < m_Workspace.NumDisplays(); ++d) {
    int mainCount = 0, previewCount = 0;
    for (const zeLayerTarget& target : record.targets) {
      mainCount += target.fanLists[d].numFans();
      previewCount += target.previewFanLists[d].numFans();
    }
    object->UpdateTargets(d, mainCount, previewCount);
    int mainIndex = 0, previewIndex = 0;
    for (zeLayerTarget& target : record.targets) {
      for (targetFan& fan : target.fanLists[d].fans) object->SetMainTarget(d, mainIndex++, &fan, 0);
      for (targetFan& fan : target.previewFanLists[d].fans) object->SetPreviewTarget(d, previewIndex++, &fan, 0);
      const zeDisplaySlot& slot = m_Workspace.m_Displays[d];
      if (target.fanLists[d].empty() || d >= m_DisplayCount || slot.numScreens < 1) continue;
      int32_t w = 0, h = 0;
      const int view = FindMatchingBackgroundEffectView(target.props.srcSize[0], target.props.srcSize[1],
                                                        &slot.screens[0]->currentColor, w, h);
      if (view >= 0) object->CalculateBackgroundFXScale(static_cast<float>(w), static_cast<float>(h), view);
    }
  }
}

void zeTexObjRenderer::BuildTargetsForWorkspace() {
  m_WorkspaceFanCount = 0;
  targetFan fan, preview;
  for (int d = 0; d < m_Workspace.NumDisplays(); ++d) {
    const zeDisplaySlot& slot = m_Workspace.m_Displays[d];
    for (int s = 0; s < slot.numScreens && s < zecomp::kMaxScreensUsed; ++s) {
      const _screenProps& screen = *slot.screens[s];
      _targetProps area;
      area.rect = screen.workspaceRect;
      area.pivot[0] = screen.pivot[0], area.pivot[1] = screen.pivot[1];
      area.rotation = screen.rotation;
      fan.numPoints = preview.numPoints = 0;
      if (!m_Workspace.TargetIntersectsScreen(&area, &screen, &fan, &preview)) continue;
      if (m_WorkspaceFanCount >= static_cast<int>(m_WorkspaceFans.size())) m_WorkspaceFans.resize(m_WorkspaceFans.size() + 16);
      targetFan& out = m_WorkspaceFans[m_WorkspaceFanCount++];
      zeCopyFan(&out, preview);
      zeTexObj::BuildVertsForTarget(device.get(), &out, true);
    }
  }
}
