// The workspace as the compositor runs it: descriptions queued for the render thread, the
// workspace update with the target previews' display slots, and the effect library's look-ups.
#include <algorithm>
#include <cstring>

#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/gfx/fx/zeBHFX.h"
#include "zeapi/output/zeBaseOutput.h"

namespace {
constexpr const char* kFallbackTransition = "AB29D07B-E9E2-4E0A-93BD-AD3EA58120FA";
}  // namespace

void zeTexObjRenderer::RunAtFrameStart(std::function<void()> function) {
  std::lock_guard lock(m_DeferredLock);
  m_Deferred.push_back(std::move(function));
}

void zeTexObjRenderer::SetDisplays(int count, const _displayProps* displays) {
  std::vector<_displayProps> copy(displays, displays + std::clamp(count, 0, zecomp::kMaxDisplaySlots));
  RunAtFrameStart([this, copy = std::move(copy)] {
    m_Workspace.SetDisplays(static_cast<int>(copy.size()), copy.data());
    m_DisplayCount = static_cast<int>(copy.size());
    m_WorkspaceDirty = true;
    m_StateChangePending = true;
  });
}

void zeTexObjRenderer::SetScreens(int count, const _screenProps* screens, int realCount) {
  std::vector<_screenProps> copy(screens, screens + std::clamp(count, 0, zecomp::kMaxScreensUsed));
  for (_screenProps& s : copy) s.edgeBlendFans.clear(), s.regionFan.primitive = nullptr, s.cornerPinStrip = nullptr;
  RunAtFrameStart([this, copy = std::move(copy), realCount] {
    const std::vector<_screenProps> before(m_Workspace.m_Screens.begin(),
                                           m_Workspace.m_Screens.begin() + m_Workspace.m_RealScreenCount);
    m_Workspace.SetScreens(static_cast<int>(copy.size()), copy.data(), realCount);
    RestoreScreenColours(before);
    m_WorkspaceDirty = true;
    m_StateChangePending = true;
  });
}

void zeTexObjRenderer::SetLayerBlendMode(int layer, int mode) {
  if (m_Workspace.SetLayerBlendMode(layer, mode)) {
    m_WorkspaceDirty = true;
    m_StateChangePending = true;
  }
}

void zeTexObjRenderer::UpdateWorkspace() {
  {
    std::lock_guard lock(*m_RenderLock);
    m_Workspace.ReleaseBlendGroups();
    for (int d = 0; d < m_DisplayCount && d < kMaxOutputs; ++d) {
      zeBaseOutput* output = m_OutputSet.Output(m_OutputSet.OutputOf(d));
      if (output && output->IsBound()) output->SetDeviceProps(m_Workspace.m_Displays[d].props.deviceProps);
    }
  }
  std::lock_guard lock(*m_ObjectsLock);
  // The target previews' display slots follow the real displays, without screens.
  m_OutputSet.VisitPreviews([&](std::vector<TargetPreview>& previews) {
    const int count = std::min(static_cast<int>(previews.size()), zecomp::kMaxDisplaySlots - m_DisplayCount);
    m_Workspace.m_DisplayCount = m_DisplayCount;
    m_Workspace.m_TargetPreviewCount = std::max(count, 0);
    // Each preview shows its target's rectangle of the workspace, scaled to its display, on a screen
    // of its own behind the real screens.
    int screens = m_Workspace.m_RealScreenCount;
    for (int i = 0; i < count; ++i) {
      const TargetPreview& preview = previews[static_cast<size_t>(i)];
      zeDisplaySlot& slot = m_Workspace.m_Displays[m_DisplayCount + i];
      slot.props = preview.display;
      slot.numScreens = 0;
      if (screens >= zecomp::kMaxScreensUsed) continue;
      _screenProps screen;
      // The rest of the fresh record is zeros already: the name stays terminated.
      std::memcpy(screen.name, preview.display.name, strnlen(preview.display.name, sizeof(screen.name) - 1));
      std::strncpy(screen.identifier, preview.name.c_str(), sizeof(screen.identifier) - 1);
      screen.rect = {0, 0, static_cast<float>(preview.display.width), static_cast<float>(preview.display.height)};
      screen.workspaceRect = preview.target.rect;
      screen.pivot[0] = screen.workspaceRect.left + screen.workspaceRect.right / 2;
      screen.pivot[1] = screen.workspaceRect.top + screen.workspaceRect.bottom / 2;
      screen.currentColor = screen.backgroundColor = preview.colour;
      m_Workspace.m_Screens[static_cast<size_t>(screens++)].AssignDescription(screen);
    }
    m_Workspace.m_ScreenCount = screens;
  });
  m_Workspace.m_NumLayers = m_NumLayers;
  m_Workspace.UpdateGeometry(m_BlendGroupMode);
  for (int layer = m_NumLayers - 1; layer >= 0; --layer) {
    for (auto& [slot, object] : m_LayerObjects[layer]) BuildTargetsForObject(object, layer);
  }
  BuildTargetsForWorkspace();
  m_WorkspaceDirty = false;
  BuildTargetsForID();
  BuildTargetsForMasks();
}

zeBHFX* zeTexObjRenderer::CreateTX(const zeTransition* record) {
  if (record && !record->renderId.empty()) {
    if (transitions.empty()) return nullptr;
    for (const auto& fx : transitions) {
      if (!fx || !fx->definition || fx->definition->uuid != record->renderId) continue;
      zeBHFX* clone = fx->ReleaseAndClone(nullptr);
      if (clone) clone->FromPublic(*record);
      return clone;
    }
  }
  for (const auto& fx : transitions) {
    if (!fx || !fx->definition || fx->definition->uuid != kFallbackTransition) continue;
    zeBHFX* clone = fx->ReleaseAndClone(nullptr);
    if (clone) clone->SetTransitionDuration(0.0f);
    return clone;
  }
  return nullptr;
}

zeBHFX* zeTexObjRenderer::CreateTX(const zeTransition* record, bool fallback) {
  zeBHFX* fx = CreateTX(record);
  if (fx) return fx;
  zeMessage(kMessageTypeInfo, "Unable to load transition");
  if (fallback && !transitions.empty() && transitions.front()) return transitions.front()->ReleaseAndClone(nullptr);
  return nullptr;
}

zeBHFX* zeTexObjRenderer::LoadPrivateFX(std::string_view fileName) {
  if (!device || !device->factory) return nullptr;
  auto* fx = static_cast<zeBHFX*>(device->factory->CreateBHFX(device.get()));
  if (!fx) return nullptr;
  if (fx->Load(installPath / std::filesystem::path(std::string(fileName))) != 0) {
    delete fx;
    return nullptr;
  }
  return fx;
}
