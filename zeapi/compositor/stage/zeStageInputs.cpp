// Live inputs on the stage: their audio handed to the registry at the render time, with the
// video input slots of the live inputs' owner.
#include "zeapi/compositor/stage/zeStage.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/input/zeLiveInputs.h"
#include "zeapi/texobj/zeTexObj.h"

void zeStage::UpdateInputAudio(double time, int counter) {
  if (!m_LiveInputs) return m_AudioInputs->Update(time, counter, nullptr, 0);
  // The slots stay as they are while the pass reads them: a renderer taken out waits for it.
  m_LiveInputs->ReadSlots(
      [&](zeInputRenderer* const* slots, int count) { m_AudioInputs->Update(time, counter, slots, count); });
}

void zeStage::DeviceWillBeDestroyed(zeBaseInput* input) {
  std::lock_guard layers(m_ObjectsLock);
  m_AudioInputs->DetachDevice(input);
  std::lock_guard preview(m_VideoInputPreview.lock);
  if (m_VideoInputPreview.object) m_VideoInputPreview.object->DeviceWillBeDestroyed(input);
}

bool zeStage::AudioSources::IsPlaced(zeTexObj* object) {
  zeGfxDevice* device = m_Stage.Device();
  zeTexObj* locked = device ? device->LockTrackedObject(object) : nullptr;
  if (!locked) return false;
  const bool placed = locked->addedToLayer;
  device->UnlockTrackedObject(object);
  return placed;
}

std::optional<double> zeStage::AudioSources::Coverage(zeTexObj* object) {
  zeGfxDevice* device = m_Stage.Device();
  zeTexObj* locked = device ? device->LockTrackedObject(object) : nullptr;
  if (!locked) return std::nullopt;
  double coverage = locked->GetVideoTransitionAudioMultiplier();
  // The object it replaces is its partner while their transition runs.
  if (const zeTexObj* replaced = locked->partner;
      replaced && replaced->IsConsideredForegroundForAudioInput()) {
    coverage += replaced->GetVideoTransitionAudioMultiplier();
  }
  device->UnlockTrackedObject(object);
  return coverage;
}
