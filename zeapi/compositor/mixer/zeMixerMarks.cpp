// Identification and mask targets: two lists beside the layers, cut into fans like layer targets;
// a target's picture becomes a texture at its first intersection with a screen.
#include <algorithm>
#include <cstring>
#include <tuple>

#include "zeapi/compositor/mixer/zeMixer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/output/zeOutputShader.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

void SetList(zeCriticalSection& lock, std::vector<zeLayerTarget>& list, std::atomic<int32_t>& state,
             const std::vector<zeMixer::MarkTarget>& targets) {
  std::lock_guard guard(lock);
  list.clear();
  list.resize(targets.size());
  for (size_t i = 0; i < targets.size(); ++i) {
    list[i].props = targets[i].props;
    list[i].imageData = targets[i].image;
    list[i].imageWidth = targets[i].imageWidth;
    list[i].imageHeight = targets[i].imageHeight;
  }
  state = targets.empty() ? 3 : 2;
}

}  // namespace

void zeMixer::IdentifyTargets(const std::vector<MarkTarget>& targets) {
  SetList(m_IdentifyLock, m_IdentifyTargets, m_IdentifyState, targets);
}

void zeMixer::SetMasks(const std::vector<MarkTarget>& targets) {
  SetList(m_MasksLock, m_MaskTargets, m_MasksState, targets);
}

void zeMixer::BuildTargetsForMarks(std::vector<zeLayerTarget>& list, zeCriticalSection& lock,
                                            int32_t state) {
  std::lock_guard guard(lock);
  if (state == 0) return;
  const int slots = m_Workspace.NumDisplays();
  for (int d = 0; d < slots; ++d) {
    for (zeLayerTarget& target : list) {
      target.fanLists[d].Reset();
      target.previewFanLists[d].Reset();
    }
  }
  targetFan fan, preview;
  for (int d = 0; d < slots; ++d) {
    const zeDisplaySlot& slot = m_Workspace.m_Displays[d];
    for (int s = 0; s < slot.numScreens && s < zecomp::kMaxScreensUsed; ++s) {
      for (int j = 0; j < static_cast<int>(list.size()); ++j) {
        zeLayerTarget& target = list[j];
        fan.numPoints = preview.numPoints = 0;
        if (!m_Workspace.TargetIntersectsScreen(&target.props, slot.screens[s], &fan, &preview)) continue;
        if (!target.imageData.empty()) UploadMarkImage(&target);
        fan.targetIndex = preview.targetIndex = j;
        fan.screenIndex = preview.screenIndex = s;
        fan.layer = preview.layer = 0;
        target.fanLists[d].Append(fan);
        target.previewFanLists[d].Append(preview);
      }
    }
  }
}

void zeMixer::UploadMarkImage(zeLayerTarget* target) {
  target->imageTexture.reset();
  if (m_Device && target->imageWidth > 0 && target->imageHeight > 0) {
    textureDesc desc;
    desc.width = target->imageWidth;
    desc.pitch = desc.width * 4;
    desc.height = target->imageHeight;
    desc.size = desc.pitch * desc.height;
    desc.uploadFormat = desc.format = texturePixelFormatRGBA;
    desc.access = 6;
    desc.sampleMode = 1;
    desc.canCache = 1;
    target->imageTexture.reset(m_Device->CreateTexture(&desc, 0, __FILE__, __LINE__));
    // Uploaded here, on the render thread: nothing else would hand a written buffer to the device.
    const size_t bytes = static_cast<size_t>(target->imageWidth) * target->imageHeight * 4;
    if (target->imageTexture && target->imageData.size() >= bytes) {
      m_Device->BindTexture(target->imageTexture.get(), 0, static_cast<textureShaderPath>(3));
      target->imageTexture->Upload(target->imageData.data(), target->imageWidth, target->imageHeight,
                                   target->imageWidth * 4);
      m_Device->UnbindTexture(target->imageTexture.get(), 0);
    }
  }
  target->imageData.clear();
  target->imageData.shrink_to_fit();
}

void zeMixer::BuildTargetsForID() { BuildTargetsForMarks(m_IdentifyTargets, m_IdentifyLock, m_IdentifyState); }

void zeMixer::BuildTargetsForMasks() { BuildTargetsForMarks(m_MaskTargets, m_MasksLock, m_MasksState); }

void zeMixer::ReleaseTargetIDs() {
  std::lock_guard guard(m_IdentifyLock);
  for (zeLayerTarget& target : m_IdentifyTargets) target.imageTexture.reset();
}

void zeMixer::ReleaseMasks() {
  std::lock_guard guard(m_MasksLock);
  for (zeLayerTarget& target : m_MaskTargets) target.imageTexture.reset();
}

void zeMixer::UpdateMarks() {
  for (auto [list, lock, state, build] :
       {std::tuple{&m_IdentifyTargets, &m_IdentifyLock, &m_IdentifyState, &zeMixer::BuildTargetsForID},
        std::tuple{&m_MaskTargets, &m_MasksLock, &m_MasksState, &zeMixer::BuildTargetsForMasks}}) {
    std::lock_guard guard(*lock);
    if (*state == 3) {
      for (zeLayerTarget& target : *list) target.imageTexture.reset();
      *state = 0;
    } else if (*state == 2) {
      (this->*build)();
      *state = 1;
    }
  }
}

void zeMixer::DrawMarks(int i, int d, std::vector<zeLayerTarget>& list, zeCriticalSection& lock,
                                 const std::atomic<int32_t>& state) {
  if (d < 0 || d >= zecomp::kMaxDisplaySlots || !m_Device) return;
  std::lock_guard guard(lock);
  if (state != 1) return;
  zeOutputShader* shader = OutputShader(i);
  if (!shader) return;
  m_Device->SetBlendMode(1);
  // Straight alpha blended as such: the program is told the picture is premultiplied so it leaves
  // its colour as it is.
  const bool ready = shader->UseProgram(zeOutputShader::kCopyOpacity, 1);
  shader->SetOpacity(1.0f, 2);
  for (zeLayerTarget& target : list) {
    m_Device->BindTexture(target.imageTexture.get(), 0, static_cast<textureShaderPath>(3));
    for (targetFan& fan : target.fanLists[static_cast<size_t>(d)].fans) {
      if (!fan.primitive) zeTexObj::BuildVertsForTarget(m_Device, &fan, false);
      if (ready && fan.primitive) m_Device->DrawPrimitive(fan.primitive);
    }
  }
  m_Device->SetBlendMode(0);
}
