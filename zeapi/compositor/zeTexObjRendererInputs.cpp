// Live inputs at the compositor: their audio handed to the registry at the render time, and the
// video-input slots that callers use under the video-input lock.
#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/texobj/zeTexObj.h"

void zeTexObjRenderer::AddAudioObject(zeInputRenderer* renderer) { m_AudioInputs->Add(renderer); }

void zeTexObjRenderer::RemoveAudioObject(zeInputRenderer* renderer) { m_AudioInputs->Remove(renderer); }

void zeTexObjRenderer::UpdateAudioObject(void* renderer, const _audioChannelInfo* channels, int count, double level,
                                         int mode, bool foregroundVideoActive) {
  m_AudioInputs->UpdateObject(static_cast<zeInputRenderer*>(renderer), channels, count, level, mode,
                              foregroundVideoActive, m_RenderTime);
}

void zeTexObjRenderer::UpdateInputAudio() {
  // The slots stay as they are while the pass reads them: a renderer taken out waits for it.
  std::lock_guard lock(m_VideoInputLock);
  m_AudioInputs->Update(m_RenderTime, m_OutputFrameCounter, m_VideoInputs.data(), kVideoInputSlots);
}

void zeTexObjRenderer::DeviceWillBeDestroyed(zeBaseInput* input) {
  std::lock_guard layers(*m_ObjectsLock);
  m_AudioInputs->DetachDevice(input);
  std::lock_guard preview(m_VideoInputPreview.lock);
  if (m_VideoInputPreview.object) m_VideoInputPreview.object->DeviceWillBeDestroyed(input);
}

void zeTexObjRenderer::EnableAudioInputAutoOff(zeInputRenderer* renderer, void* sourceObject) {
  zeTexObj* object = device ? device->GetTrackedObject(static_cast<zeTexObj*>(sourceObject)) : nullptr;
  if (!object) {
    zeMessage(kMessageTypeWarning, "Tried to enable audio input auto off with an invalid source object");
    return;
  }
  m_AudioInputs->EnableAutoOff(renderer, object);
}

zeInputRenderer* zeTexObjRenderer::LockVideoInput(int index) {
  if (index < 0 || index >= kVideoInputSlots) return nullptr;
  m_VideoInputLock.Lock();
  return m_VideoInputs[static_cast<size_t>(index)];
}

void zeTexObjRenderer::SetVideoInput(int index, zeInputRenderer* renderer) {
  if (index < 0 || index >= kVideoInputSlots) return;
  std::lock_guard lock(m_VideoInputLock);
  m_VideoInputs[static_cast<size_t>(index)] = renderer;
}
