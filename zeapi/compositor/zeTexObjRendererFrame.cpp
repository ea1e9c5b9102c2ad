// The frame work: objects falling due are placed on their layers, every layer's objects draw into
// their targets, and every bound output composes its display from the layers' target fans.
#include <algorithm>
#include <vector>

#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/texobj/zeTexObj.h"

void zeTexObjRenderer::RunFrame(int frame, const std::function<void()>& beforeEnd) {
  StartOfFrame(frame, 0);
  BaseRender(0);
  RenderAllOutputs();
  if (beforeEnd) beforeEnd();
  EndOfFrame(frame);
}

void zeTexObjRenderer::ProcessObjectsToAdd() {
  // Objects whose time falls inside the coming frame show in it, not one frame late.
  const double t = m_RenderTime + 1.0 / 59.0;
  std::lock_guard objects(*m_ObjectsLock);
  std::lock_guard lock(m_ReadyLock);
  std::erase_if(m_ReadyObjects, [&](PendingObject& entry) {
    if (!entry.object) return true;
    if (!ReadyToAdd(entry.object->triggerProps, t)) return false;
    if (entry.layer < 0 || entry.layer >= m_NumLayers) {
      // No layer will ever show it: handed to the collector rather than leaked.
      AddToGarbageCollector(entry.object);
      return true;
    }
    entry.object->SetOwner(this);
    AddToLayerActual(entry.layer, entry.slot, entry.object);
    return true;
  });
}

void zeTexObjRenderer::AdvanceTargetFade(zeLayerTarget& target, double t) {
  _targetProps& props = target.props;
  if (props.targetState == 1) {
    props.transitionOpacity = 1.0;
    return;
  }
  if (props.targetState != 0 && props.targetState != 2) return;
  // A fade of no length ends at once instead of dividing by zero.
  double p = target.fadeDuration > 0.0 ? (t - target.fadeStart) / target.fadeDuration : 2.0;
  if (p > 1.0) {
    p = 1.0;
    props.targetState = props.targetState == 0 ? 1 : 3;
  }
  props.transitionOpacity = props.targetState == 0 || props.targetState == 1 ? p : 1.0 - p;
}

int zeTexObjRenderer::CreateTargetTextures(double t) {
  std::lock_guard lock(*m_ObjectsLock);
  // Masks and identified targets given since the last frame are built (or let go) here.
  UpdateMarks();
  const long c = m_OutputFrameCounter;
  if (device) device->SetBlendMode(1);
  zeSourceChannelDriver* channels = m_SourceChannels.load();
  if (channels) channels->RenderSetupAll(t, c);
  for (auto& [layer, objects] : m_LayerObjects) {
    for (auto& [slot, object] : objects) {
      if (!object) continue;
      object->RenderSetup(t, c);
    }
  }
  for (auto& [layer, objects] : m_LayerObjects) {
    for (auto& [slot, object] : objects) {
      if (object) object->PreRender(t, c);
    }
  }
  if (channels) channels->PreRenderAll(t, c);
  for (int layer = 0; layer < m_NumLayers; ++layer) {
    if (channels) {
      channels->FlattenAll(t, 0.0f, c);
      channels->RenderForTargetsAll(t, c, true);
    }
    if (auto found = m_LayerObjects.find(layer); found != m_LayerObjects.end()) {
      bool first = true;
      const bool only = found->second.size() == 1;
      for (auto& [slot, object] : found->second) {
        if (!object) continue;
        object->Flatten(t, 0, c);
        object->RenderForTargets(t, c, first, only);
        first = false;
      }
    }
    for (zeLayerTarget& target : m_Workspace.Layer(layer).targets) AdvanceTargetFade(target, t);
    if (layer == 1) RenderBackgroundEffects(t, c);
  }
  RenderSpecialSnapshots(t);
  if (device) device->SetBlendMode(0);
  return 0;
}

void zeTexObjRenderer::RenderAllOutputs() {
  m_OutputSet.DeleteOrphanRings();
  for (int i = 0; i < m_OutputSet.Count(); ++i) RenderOutput(i);
}

void zeTexObjRenderer::RenderOutput(int i) {
  {
    std::lock_guard lock(m_StateLock);
    if (!m_Ready || !m_Running) return;
  }
  if (i < 0 || i >= kMaxOutputs) return;
  zeBaseOutput* output = m_OutputSet.SlotOutput(i);
  if (!output) return;
  if (IsBackgroundEffectViewOutput(output)) return;
  if (m_OutputSet.IsBypassed() && output->SkipsFramesWhileBacklogged()) {
    zeMessage(kMessageTypeDebug, "Bypassing render for SDI %d", i);
    return;
  }
  if (!output->ShouldRender(m_OutputFrameCounter, m_RenderTime)) return;
  std::lock_guard lock(*m_RenderLock);
  RenderForDisplay(i, m_OutputSet.DisplayOf(i));
  m_OutputSet.QueueReadback(i, device.get(), m_OutputFrameCounter);
}

bool zeTexObjRenderer::IsBackgroundEffectViewOutput(const zeBaseOutput* output) {
  // Background effect views are drawn by the target pass that blurs them, never as an output.
  return m_OutputSet.IsBackgroundEffectView(output);
}

int zeTexObjRenderer::RenderForDisplay(int i, int d) {
  zeBaseOutput* output = m_OutputSet.SlotOutput(i);
  if (!m_OutputInitDone[static_cast<size_t>(i)]) InitOutput(i);
  const int counter = m_OutputFrameCounter;
  std::unique_lock lock(*m_ObjectsLock);
  const bool shown = d >= 0 && d < m_Workspace.NumDisplays();
  bool cornerPin = false, edgeBlend = false;
  if (shown) {
    const zeDisplaySlot& slot = m_Workspace.m_Displays[static_cast<size_t>(d)];
    for (int s = 0; s < std::min(slot.numScreens, zecomp::kMaxScreensUsed); ++s) {
      const _screenProps& screen = *slot.screens[static_cast<size_t>(s)];
      cornerPin = cornerPin || screen.isCornerPin || (screen.colorLevels.reserved & 0xFF) == 1;
      edgeBlend = edgeBlend || screen.isEdgeBlend;
    }
  }
  const bool passes = cornerPin || edgeBlend;
  bool clearedWithColour = false;
  const zeCOLOR clear = PrepareScreenBackgrounds(d, passes, &clearedWithColour);
  if (!output->StartRender(passes ? 1 : 0, clear, true, counter, "RenderForDisplay")) return 0;
  if (!clearedWithColour) DrawScreenBackgrounds(d);
  if (m_BlendGroupMode) {
    // Each group's program blends all its members in one pass, so nothing may blend on top.
    if (device) device->SetBlendMode(0);
    if (shown) RenderBlendGroups(d, 0, output->RenderTargetWidth(), output->RenderTargetHeight());
  } else {
    if (shown) {
      for (auto& [layer, objects] : m_LayerObjects) {
        if (layer < 0 || layer >= m_NumLayers) continue;
        for (auto& [slot, object] : objects) {
          if (object && object->RenderTargets(d, counter)) break;
        }
      }
    }
    if (device) device->SetBlendMode(0);
  }
  DrawMasks(i, d);
  lock.unlock();
  DrawTargetID(i, d);
  if (edgeBlend) {
    output->FinishRender(1, 0);
    const bool last = !cornerPin;
    if (!output->StartRender(last ? 0 : 2, clear, true, 0, "RenderForDisplay - edgeBlending")) return -1;
    DoEdgeBlend(i, d);
    if (cornerPin) output->FinishRender(2, 0);
  } else if (cornerPin) {
    output->FinishRender(1, 0);
  }
  if (cornerPin) {
    if (!output->StartRender(0, clear, true, 0, "RenderForDisplay - cornerPinning")) return -1;
    DoCornerPin(i, d);
  }
  DrawStatsOverlays(i);
  output->FinishRender(0, m_RenderTime);
  return 0;
}
