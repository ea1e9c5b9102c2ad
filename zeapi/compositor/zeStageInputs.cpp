// Live inputs on the stage: their audio handed to the registry at the render time, and the
// video-input slots that callers use under the video-input lock.
#include "zeapi/compositor/zeStage.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/texobj/zeTexObj.h"

void zeStage::UpdateInputAudio(double time, int counter) {
  // The slots stay as they are while the pass reads them: a renderer taken out waits for it.
  std::lock_guard lock(m_VideoInputLock);
  m_AudioInputs->Update(time, counter, m_VideoInputs.data(), kVideoInputSlots);
}

void zeStage::DeviceWillBeDestroyed(zeBaseInput* input) {
  std::lock_guard layers(m_ObjectsLock);
  m_AudioInputs->DetachDevice(input);
  std::lock_guard preview(m_VideoInputPreview.lock);
  if (m_VideoInputPreview.object) m_VideoInputPreview.object->DeviceWillBeDestroyed(input);
}

zeInputRenderer* zeStage::LockVideoInput(int index) {
  if (index < 0 || index >= kVideoInputSlots) return nullptr;
  m_VideoInputLock.Lock();
  return m_VideoInputs[static_cast<size_t>(index)];
}

void zeStage::SetVideoInput(int index, zeInputRenderer* renderer) {
  if (index < 0 || index >= kVideoInputSlots) return;
  std::lock_guard lock(m_VideoInputLock);
  m_VideoInputs[static_cast<size_t>(index)] = renderer;
}

bool zeStage::AudioSources::IsPlaced(zeTexObj* object) {
  zeGfxDevice* device = m_Stage.m_Channel.GfxDevice();
  zeTexObj* locked = device ? device->LockTrackedObject(object) : nullptr;
  if (!locked) return false;
  const bool placed = locked->addedToLayer;
  device->UnlockTrackedObject(object);
  return placed;
}

std::optional<double> zeStage::AudioSources::Coverage(zeTexObj* object) {
  zeGfxDevice* device = m_Stage.m_Channel.GfxDevice();
  zeTexObj* locked = device ? device->LockTrackedObject(object) : nullptr;
  if (!locked) return std::nullopt;
  double coverage = locked->GetVideoTransitionAudioMultiplier();
  // The object it replaces is its partner while their transition runs.
  if (const zeTexObj* replaced = locked->partner; replaced && replaced->IsConsideredForegroundForAudioInput()) {
    coverage += replaced->GetVideoTransitionAudioMultiplier();
  }
  device->UnlockTrackedObject(object);
  return coverage;
}
