// The mixer: the workspace's descriptions and geometry, the layers' state that drawing reads, the
// targets each placed object draws into, and the frame's drawing of a display.
#include "zeapi/compositor/mixer/zeMixer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "zeapi/compositor/types/zeSourceChannelDriver.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/output/zeOutputShader.h"
#include "zeapi/texobj/zeTexObj.h"

zeMixer::zeMixer(Services services, bool blendGroupMode)
    : m_Services(std::move(services)), m_BlendGroupMode(blendGroupMode) {
  m_Workspace.maxLayersPerTargetSet = m_Services.maxLayersPerTargetSet;
}

zeMixer::~zeMixer() = default;

void zeMixer::SetDevice(zeGfxDevice* device) {
  m_Device = device;
  m_Workspace.SetDevice(device);
}

void zeMixer::Release() {
  ReleaseBackgroundEffectTextures();
  m_Workspace.Release();
  m_IdentifyTargets.clear();
  m_MaskTargets.clear();
  for (auto& shader : m_OutputShaders) shader.reset();
  m_DumpTexture.reset();
  delete m_DumpPrimitive;
  m_DumpPrimitive = nullptr;
  for (auto& cache : m_BlendShaderCache)
    for (auto& entry : cache.entries) entry.shaders[0].reset(), entry.shaders[1].reset();
  for (targetFan& fan : m_WorkspaceFans) zeReleaseFan(&fan);
  m_Device = nullptr;
}

void zeMixer::MarkDirty() {
  m_Dirty = true;
  m_StateChangeWanted = true;
}

void zeMixer::SetDisplays(std::vector<_displayProps> displays) {
  m_Workspace.SetDisplays(static_cast<int>(displays.size()), displays.data());
  m_DisplayCount = static_cast<int>(displays.size());
  MarkDirty();
}

void zeMixer::SetScreens(std::vector<_screenProps> screens, int realCount) {
  const std::vector<_screenProps> before(m_Workspace.m_Screens.begin(),
                                         m_Workspace.m_Screens.begin() + m_Workspace.m_RealScreenCount);
  m_Workspace.SetScreens(static_cast<int>(screens.size()), screens.data(), realCount);
  RestoreScreenColours(before);
  MarkDirty();
}

void zeMixer::SetLayerBlendMode(int layer, int mode) {
  if (m_Workspace.SetLayerBlendMode(layer, mode)) MarkDirty();
}

void zeMixer::SetLayerOpacity(int layer, float opacity) {
  std::lock_guard layers(m_Workspace.m_LayersLock);
  m_Workspace.Layer(layer).opacity = opacity;
}

bool zeMixer::LayerHidden(int layer) {
  std::lock_guard layers(m_Workspace.m_LayersLock);
  return m_Workspace.Layer(layer).hidden.load();
}

int zeMixer::LayerBlendMode(int layer) {
  std::lock_guard layers(m_Workspace.m_LayersLock);
  return m_Workspace.Layer(layer).blendMode;
}

void zeMixer::SetLayerHidden(int layer, bool hidden) {
  std::lock_guard layers(m_Workspace.m_LayersLock);
  m_Workspace.Layer(layer).hidden = hidden;
}

void zeMixer::SetFrame(zeStageFrame& frame) {
  std::swap(m_Frame, frame);
  using State = zeStageFrame::LayerState;
  for (const State& state : m_Frame.layers) {
    if (state.set & State::kHidden) SetLayerHidden(state.layer, state.hidden);
    if (state.set & State::kBlendMode) SetLayerBlendMode(state.layer, state.blendMode);
    const bool listed = std::find(m_ListedLayers.begin(), m_ListedLayers.end(), state.layer) != m_ListedLayers.end();
    if ((state.set & State::kOpacity) && !listed) SetLayerOpacity(state.layer, state.opacity);
  }
  m_ListedLayers.clear();
  // On a geometry about to be rebuilt, the workspace update that follows builds them (or, without
  // one, the target pass).
  m_PlacedBuilt = false;
  if (!m_Dirty) BuildPlacedTargets();
  m_Frame.layers.clear();
}

void zeMixer::EndFrame() {
  // A frame that drew nothing still leaves its placed objects with their targets.
  if (!m_PlacedBuilt) BuildPlacedTargets();
  m_Frame.objects.clear();
  m_Frame.placements.clear();
}

void zeMixer::BuildPlacedTargets() {
  m_PlacedBuilt = true;
  for (const zeStageFrame::Placement& placed : m_Frame.placements) {
    if (placed.kind != zeStageFrame::Placement::kOwnTargets) {
      BuildTargetsForObject(placed.object, placed.layer);
      continue;
    }
    std::lock_guard targets(placed.object->targetLock);
    for (_targetTexture& entry : placed.object->targetTextures) {
      if (entry.target && entry.txWidth > 0 && entry.txHeight > 0)
        entry.target.reset(zeWorkspace::AllocTargetTexture(m_Device, entry.txWidth, entry.txHeight));
    }
  }
}

std::vector<int> zeMixer::ChangedTargetLayers() const {
  std::vector<int> layers;
  for (const auto& [layer, changed] : m_TargetsChanged)
    if (changed) layers.push_back(layer);
  return layers;
}

void zeMixer::GrowMaxTargetSize(int width, int height) {
  m_Workspace.m_MaxTargetWidth = std::max(m_Workspace.m_MaxTargetWidth, width);
  m_Workspace.m_MaxTargetHeight = std::max(m_Workspace.m_MaxTargetHeight, height);
}

void zeMixer::ResetMaxTargetSize() { m_Workspace.m_MaxTargetWidth = m_Workspace.m_MaxTargetHeight = 2048; }

void zeMixer::ApplyDeviceProps(const std::function<void(int, const _displayProps&)>& apply) {
  m_Workspace.ReleaseBlendGroups();
  for (int d = 0; d < m_DisplayCount && d < kMaxOutputs; ++d) apply(d, m_Workspace.m_Displays[d].props);
}

void zeMixer::PlacePreviewScreens(const std::vector<zeTargetPreview>& previews) {
  const int displays = m_DisplayCount;
  const int count = std::min(static_cast<int>(previews.size()), zecomp::kMaxDisplaySlots - displays);
  m_Workspace.m_DisplayCount = displays;
  m_Workspace.m_TargetPreviewCount = std::max(count, 0);
  // Each preview shows its target's rectangle of the workspace, scaled to its display, on a screen
  // of its own behind the real screens.
  int screens = m_Workspace.m_RealScreenCount;
  for (int i = 0; i < count; ++i) {
    const zeTargetPreview& preview = previews[static_cast<size_t>(i)];
    zeDisplaySlot& slot = m_Workspace.m_Displays[displays + i];
    slot.props = preview.display;
    slot.numScreens = 0;
    if (screens >= zecomp::kMaxScreensUsed) continue;
    _screenProps screen;
    // The rest of the fresh record is zeros already: the name stays terminated.
    std::memcpy(screen.name, preview.display.name, strnlen(preview.display.name, sizeof(screen.name) - 1));
    std::strncpy(screen.identifier, preview.name.c_str(), sizeof(screen.identifier) - 1);
    screen.rect = {0, 0, static_cast<float>(preview.display.width),
                   static_cast<float>(preview.display.height)};
    screen.workspaceRect = preview.target.rect;
    screen.pivot[0] = screen.workspaceRect.left + screen.workspaceRect.right / 2;
    screen.pivot[1] = screen.workspaceRect.top + screen.workspaceRect.bottom / 2;
    screen.currentColor = screen.backgroundColor = preview.colour;
    m_Workspace.m_Screens[static_cast<size_t>(screens++)].AssignDescription(screen);
  }
  m_Workspace.m_ScreenCount = screens;
}

void zeMixer::UpdateGeometry(int numLayers) {
  m_Workspace.m_NumLayers = numLayers;
  m_Workspace.UpdateGeometry(m_BlendGroupMode);
  m_Frame.ForEachObject([this](int layer, zeTexObj* object) { BuildTargetsForObject(object, layer); }, true);
  // The objects this frame start replaced were the layers' until then: built as they were before
  // their hand-over (which of the new targets they draw into follows), then the frame's placements.
  for (const zeStageFrame::Placement& placed : m_Frame.placements) {
    if (placed.kind == zeStageFrame::Placement::kOwnTargets)
      BuildTargetsForObject(placed.object, placed.layer, std::pair{placed.stateBefore, placed.outBefore});
  }
  BuildPlacedTargets();
  BuildTargetsForWorkspace();
  m_Dirty = false;
  BuildTargetsForID();
  BuildTargetsForMasks();
}

int zeMixer::RenderDisplay(int i, int d, zeBaseOutput* output, long counter,
                           const std::function<void()>& overlays) {
  if (!m_OutputInitDone[static_cast<size_t>(i)]) InitOutput(i);
  if (d == -1) {
    return DrawWorkspacePreview(output, output->RenderTargetWidth(), output->RenderTargetHeight(), 10,
                                overlays);
  }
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
  // Layer by layer over a plain colour, the clear waits for the first draw (SettleClear).
  const bool holdClear = !m_BlendGroupMode && clearedWithColour;
  if (!output->StartRender(passes ? 1 : 0, clear, !holdClear, static_cast<int>(counter), "RenderForDisplay"))
    return 0;
  if (!clearedWithColour) DrawScreenBackgrounds(d);
  if (m_BlendGroupMode) {
    // Each group's program blends all its members in one pass, so nothing may blend on top.
    if (m_Device) m_Device->SetBlendMode(0);
    if (shown) RenderBlendGroups(d, 0, output->RenderTargetWidth(), output->RenderTargetHeight());
  } else {
    if (holdClear) m_HeldClear = output, m_HeldClearColour = clear;
    m_TargetUntouched = clearedWithColour && clear.r == 0 && clear.g == 0 && clear.b == 0 && clear.a == 0;
    OpenStack(clearedWithColour, clear);
    if (shown) DrawLayers(d, counter, 0, INT_MAX);
    FlushStack();
    SettleClear(false);
    m_TargetUntouched = false;
    if (m_Device) m_Device->SetBlendMode(0);
  }
  DrawMarks(i, d, m_MaskTargets, m_MasksLock, m_MasksState);
  DrawMarks(i, d, m_IdentifyTargets, m_IdentifyLock, m_IdentifyState);
  if (edgeBlend) {
    output->FinishRender(1, 0);
    const bool last = !cornerPin;
    if (!output->StartRender(last ? 0 : 2, clear, true, 0, "RenderForDisplay - edgeBlending")) return -1;
    DoEdgeBlend(i, d, output);
    if (cornerPin) output->FinishRender(2, 0);
  } else if (cornerPin) {
    output->FinishRender(1, 0);
  }
  if (cornerPin) {
    if (!output->StartRender(0, clear, true, 0, "RenderForDisplay - cornerPinning")) return -1;
    DoCornerPin(i, d, output);
  }
  if (overlays) overlays();
  output->FinishRender(0, RenderTime());
  return 0;
}

void zeMixer::DrawLayers(int d, long counter, int first, int last) {
  const int count = m_Frame.layerCount;
  int drawn = INT_MIN;
  for (const zeStageFrame::Placed& placed : m_Frame.objects) {
    if (placed.layer < first || placed.layer >= last || placed.layer >= count || placed.layer == drawn)
      continue;
    if (placed.object && placed.object->RenderTargets(d, counter, m_Drawer)) drawn = placed.layer;
  }
}

void zeMixer::DrawTargets(double t, long c, zeSourceChannelDriver* channels,
                          const std::function<void(int)>& afterLayer) {
  if (!m_PlacedBuilt) BuildPlacedTargets();
  if (channels) channels->RenderSetupAll(t, c);
  for (const zeStageFrame::Placed& placed : m_Frame.objects)
    if (placed.object) placed.object->RenderSetup(t, c);
  for (const zeStageFrame::Placed& placed : m_Frame.objects)
    if (placed.object) placed.object->PreRender(t, c);
  if (channels) channels->PreRenderAll(t, c);
  // The value lists the objects by layer: one walk serves every layer below the count.
  auto next = m_Frame.objects.begin();
  const auto end = m_Frame.objects.end();
  for (int layer = 0; layer < m_Frame.layerCount; ++layer) {
    if (channels) {
      channels->FlattenAll(t, 0.0f, c);
      channels->RenderForTargetsAll(t, c, true);
    }
    while (next != end && next->layer < layer) ++next;
    auto last = next;
    while (last != end && last->layer == layer) ++last;
    // A slot being emptied counts: the layer's one object draws alone only with no other slot.
    const bool only = last - next == 1;
    bool first = true;
    for (; next != last; ++next) {
      if (!next->object) continue;
      next->object->Flatten(t, 0, c);
      next->object->RenderForTargets(t, c, first, only, m_Drawer);
      first = false;
    }
    AdvanceTargetFades(layer, t);
    if (afterLayer) afterLayer(layer);
  }
}

void zeMixer::BuildTargetsForObject(zeTexObj* object, int layer, std::optional<std::pair<int, bool>> transition) {
  if (!object) return;
  layerProps& record = m_Workspace.Layer(layer);
  const int n = static_cast<int>(record.targets.size());
  record.targetTextures.resize(record.targets.size());
  std::vector<_targetTexture> scratch(static_cast<size_t>(n));
  const int state = transition ? transition->first : object->GetTransitionState();
  const bool out = transition ? transition->second : object->IsTransitioningOut();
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
    const zeRect<float> source{
        p.srcRect.right != 0 ? -p.srcRect.left / p.srcRect.right : 0.0f,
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
      for (targetFan& fan : target.previewFanLists[d].fans)
        object->SetPreviewTarget(d, previewIndex++, &fan, 0);
      const zeDisplaySlot& slot = m_Workspace.m_Displays[d];
      if (target.fanLists[d].empty() || d >= m_DisplayCount || slot.numScreens < 1) continue;
      int32_t w = 0, h = 0;
      const int view = m_Services.matchBackgroundView
                           ? m_Services.matchBackgroundView(target.props.srcSize[0], target.props.srcSize[1],
                                                            &slot.screens[0]->currentColor, w, h)
                           : -1;
      if (view >= 0) object->CalculateBackgroundFXScale(static_cast<float>(w), static_cast<float>(h), view);
    }
  }
}

void zeMixer::BuildTargetsForWorkspace() {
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
      if (m_WorkspaceFanCount >= static_cast<int>(m_WorkspaceFans.size()))
        m_WorkspaceFans.resize(m_WorkspaceFans.size() + 16);
      targetFan& out = m_WorkspaceFans[m_WorkspaceFanCount++];
      zeCopyFan(&out, preview);
      zeTexObj::BuildVertsForTarget(m_Device, &out, true);
    }
  }
}
