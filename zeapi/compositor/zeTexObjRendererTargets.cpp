// Scene objects take over their layer's targets (texture records and fans per display slot), and
// the workspace preview's screen areas.
#include <algorithm>

#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/texobj/zeTexObj.h"

int zeTexObjRenderer::AddToLayerActual(int layer, int slot, zeTexObj* object) {
  if (!object) return -1;
  if (!object->m_NoTrans) object->m_NoTrans = GetTX(zeTexObj::kDefaultTransition, true);
  object->TriggerIn(m_RenderTime);
  object->SetLayerAndIndex(layer, slot);
  ApplyLayerFX(layer, object);
  ApplyWorkspaceFX(object);
  object->blankTexture = m_ClearTexture;
  if (layer < 0 || layer >= m_NumLayers) return -1;
  std::lock_guard lock(*m_ObjectsLock);
  if (LayerMuted(layer)) object->SetAudioLevel(0.0);
  zeTexObj*& place = m_LayerObjects[layer][slot];
  zeTexObj* old = place;
  object->abTransition = false;
  if (old == object) return -1;
  BuildTargetsForObject(object, layer);
  if (old) HandOver(old, object, layer);
  place = object;
  object->addedToLayer = true;
  return slot;
}

// The object leaving a slot runs a copy of its successor's transition in as its own way out and is
// drawn by the successor until that ends. A shown picture on unchanged targets is replaced (the
// successor may read it as its second image); anything else cross-fades with both transitions
// running at once.
void zeTexObjRenderer::HandOver(zeTexObj* old, zeTexObj* object, int layer) {
  if (!object->m_TransIn) object->m_TransIn = GetTX(zeTexObj::kDefaultTransition, true);
  auto giveOut = [&] {
    if (!object->m_TransIn) return;
    old->m_TransOut = object->m_TransIn->ReleaseAndClone(old->m_TransOut);
    if (old->m_TransOut) old->m_TransOut->SetTransitionDuration(object->m_TransIn->TransitionDuration());
  };
  const bool shown = old->GetTransitionState() == zeTexObj::kTransitionShown;
  if (!shown || TargetsChanged(layer)) {
    giveOut();
    if (old->GetTransitionState() <= zeTexObj::kTransitionShown) {
      const double t = m_RenderTime;
      old->TriggerOut(t, false, std::nullopt);
      if (old->outDeferred) {
        // Still entering: it leaves now, from as far as it got, while its successor comes in.
        const double d = old->m_TransOut ? old->m_TransOut->TransitionDuration() : 0.0;
        old->opacity = static_cast<float>(old->inDuration > 0.0 ? std::clamp((t - old->inStart) / old->inDuration, 0.0, 1.0) : 1.0);
        old->outDeferred = false;
        old->outStart = t, old->outEnd = t + d, old->outDuration = d;
      }
      BuildTargetsForObject(old, layer);
    }
  } else {
    // Only one picture is carried beneath a replacement: what the old object still drew beneath
    // its own is done with.
    for (zeTexObj** linked : {&old->pendingPartner, &old->partner}) {
      if (!*linked) continue;
      AddToGarbageCollector(*linked);
      *linked = nullptr;
      break;
    }
    old->abOutTransition = true;
    const zeBHFX* in = object->m_TransIn;
    object->abTransition = in && in->definition && in->definition->hasAB;
    giveOut();
    old->TriggerOut(m_RenderTime, false, std::nullopt);
  }
  // The new object reads the old one's pictures while it draws into the layer's targets: the old
  // one draws into targets of its own from now on.
  std::lock_guard targets(old->targetLock);
  for (_targetTexture& entry : old->targetTextures) {
    if (entry.target && entry.txWidth > 0 && entry.txHeight > 0)
      entry.target.reset(zeWorkspace::AllocTargetTexture(device.get(), entry.txWidth, entry.txHeight));
  }
  object->pendingPartner = old;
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
