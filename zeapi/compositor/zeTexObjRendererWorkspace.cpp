// The workspace as the compositor runs it: descriptions queued for the render thread, the
// workspace update with the target previews' display slots, and the effect library's look-ups.
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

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
  (m_DeferredRunner == std::this_thread::get_id() ? m_DeferredWithin : m_Deferred).push_back(std::move(function));
}

void zeTexObjRenderer::SetDisplays(int count, const _displayProps* displays) {
  std::vector<_displayProps> copy(displays, displays + std::clamp(count, 0, zecomp::kMaxDisplaySlots));
  RunAtFrameStart([this, copy = std::move(copy)]() mutable { m_Mixer.SetDisplays(std::move(copy)); });
}

void zeTexObjRenderer::SetScreens(int count, const _screenProps* screens, int realCount) {
  std::vector<_screenProps> copy(screens, screens + std::clamp(count, 0, zecomp::kMaxScreensUsed));
  for (_screenProps& s : copy) s.edgeBlendFans.clear(), s.regionFan.primitive = nullptr, s.cornerPinStrip = nullptr;
  RunAtFrameStart([this, copy = std::move(copy), realCount]() mutable { m_Mixer.SetScreens(std::move(copy), realCount); });
}

void zeTexObjRenderer::SetScreenBackgroundColor(const char* screenName, zeCOLOR colour, double start,
                                                double duration) {
  if (!screenName) return;
  std::string name(screenName);
  RunAtFrameStart([this, name = std::move(name), colour, start, duration] {
    m_Mixer.SetScreenBackgroundColor(name, colour, start, duration);
    // A preview's screen is made again from its record at each workspace update.
    m_OutputSet.VisitPreviews([&](std::vector<TargetPreview>& previews) {
      for (TargetPreview& preview : previews) {
        if (preview.name == name) preview.colour = colour;
      }
    });
  });
}

void zeTexObjRenderer::UpdateWorkspace() {
  {
    std::lock_guard lock(*m_RenderLock);
    m_Mixer.ApplyDeviceProps([&](int d, const _displayProps& props) {
      zeBaseOutput* output = m_OutputSet.Output(m_OutputSet.OutputOf(d));
      if (output && output->IsBound()) output->SetDeviceProps(props.deviceProps);
    });
  }
  // The objects' targets rebuilt are those of the value the frame start has just taken: only this
  // thread changes the layers, and only this thread builds and draws the objects' targets.
  m_OutputSet.VisitPreviews([&](std::vector<TargetPreview>& previews) { m_Mixer.PlacePreviewScreens(previews); });
  m_Mixer.UpdateGeometry(m_Stage.LayerCount());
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
