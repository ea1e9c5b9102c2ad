// The output services the compositor forwards to its output set: binding in batches under the
// render lock, target previews, the restart of every output when the set changes.
#include <algorithm>
#include <cstring>
#include <string>

#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/output/zeBaseOutput.h"

void zeTexObjRenderer::SetOutputsBegin(int count) {
  m_RenderLock->Lock();
  m_OutputSet.BeginBinding(count);
}

void zeTexObjRenderer::SetOutput(int slot, int display, zeBaseOutput* output, int modeIndex, const zeIOMode* mode,
                                 int32_t, int32_t, int32_t, int32_t, ScreenAlphaKeyMode keyMode,
                                 std::weak_ptr<const IDisplayDeviceProps> props) {
  m_OutputSet.Bind(slot, display, output, modeIndex, mode, keyMode, std::move(props), device.get(), this);
}

void zeTexObjRenderer::SetOutputsEnd() {
  // The render lock taken by SetOutputsBegin goes while the outputs lock is still held.
  m_OutputSet.EndBinding(m_Mixer.DisplayCount(), device.get(), this, [this] { m_RenderLock->Unlock(); });
}

void zeTexObjRenderer::OutputBound(zeBaseOutput* output) { m_OutputSet.OutputBound(output); }

void zeTexObjRenderer::OutputReleased(zeBaseOutput* output, zeOutputGfx gfx) {
  m_OutputSet.OutputReleased(output, std::move(gfx));
}

zeBaseOutput* zeTexObjRenderer::GetOutput(int slot) const { return m_OutputSet.Output(slot); }

zeBaseOutput* zeTexObjRenderer::GetOutputWithID(const char* id, int* slot) const {
  return m_OutputSet.OutputWithID(id, slot);
}

void zeTexObjRenderer::RestartOutputs() {
  m_RestartOutputsRequested = true;
  m_StateChangePending = true;
}

void zeTexObjRenderer::RestartOutputsActual() {
  if (!m_OutputSet.HasFirstOutput()) {
    std::lock_guard lock(m_StateLock);
    m_Ready = true;
    return;
  }
  const zeOutputSet::RestartResult restarted = m_OutputSet.Restart(sdiGroupSync.load(), SDIAudio());
  if (restarted.retimed) m_StateChangePending = true;
  m_OutputSet.AwaitDeviceStarts();
  if (restarted.readback) StartReadback();
  {
    std::lock_guard lock(m_StateLock);
    m_Ready = true;
  }
  m_FrameWorkValue = 0;
  ResetFPSCounters();
}

void zeTexObjRenderer::SetAudioDelay(int index, double seconds) {
  if (!m_MainAudio) {
    ZE_ASSERT(false, "attempted to set audio delay for a null audio device");
    return;
  }
  m_MainAudio->SetDelay(index, seconds);
}

void zeTexObjRenderer::ClearFrame(uint32_t* pixels, int width, int height, bool yuv) const {
  if (!pixels || width <= 0 || height <= 0) return;
  const int64_t count = static_cast<int64_t>(width) * height;
  if (yuv) {
    // Two black UYVY pixels per word.
    std::fill(pixels, pixels + count / 2, 0x00800080u);
  } else {
    std::fill(pixels, pixels + count, 0u);
  }
}

void zeTexObjRenderer::SetOutputDevicePrefix(char* text, int slot) const {
  if (!text) return;
  text[0] = 0;
  const zeBaseOutput* output = GetOutput(slot);
  if (!output) return;
  std::snprintf(text, 64, "%s", output->LabelPrefix());
}

void zeTexObjRenderer::CalcRendererPropSizes(renderPropType type, int width, int height) {
  if (type == kRenderPropOutput) {
    m_OutputSet.GrowMaxSize(width, height);
  } else if (type == kRenderPropTarget) {
    m_Mixer.GrowMaxTargetSize(width, height);
  }
}

void zeTexObjRenderer::ResetRendererPropSizes(renderPropType type) {
  if (type == kRenderPropOutput) {
    m_OutputSet.ResetMaxSize();
  } else if (type == kRenderPropTarget) {
    m_Mixer.ResetMaxTargetSize();
  }
}

void zeTexObjRenderer::InitOutputQueue() { m_OutputSet.InitQueue(); }

int zeTexObjRenderer::CreateTargetPreview(const _targetProps& target, zeBaseOutput* output, int type,
                                          const zeCOLOR* colour, const char* name, bool ownsOutput) {
  const int handle =
      m_OutputSet.CreatePreview(target, output, type, colour, name, m_Mixer.DisplayCount(), ownsOutput);
  if (handle != 0) m_StateChangePending = true;
  return handle;
}

void zeTexObjRenderer::RemoveTargetPreview(int handle) { m_OutputSet.RemovePreview(handle); }

void zeTexObjRenderer::ManageTargetPreviews() {
  // Most frames change nothing: no rebinding and no workspace update then.
  if (!m_OutputSet.HasPreviewWork()) return;
  m_RenderLock->Lock();
  const std::vector<zeBaseOutput*> released = m_OutputSet.ApplyPreviewWork();
  m_Mixer.MarkDirty();
  SetOutputsEnd();  // releases the render lock taken above
  // Unbound now: the outputs of the removed previews that were the compositor's go.
  for (zeBaseOutput* output : released) AddToGarbageCollector(output);
}

void zeTexObjRenderer::RemoveBackgroundEffectViews() {
  m_OutputSet.RemoveBackgroundEffectViews();
  m_StateChangePending = true;
}

void zeTexObjRenderer::SetTargetPreview(const std::string& id, const _targetProps& target, int type,
                                        const std::string& name) {
  if (type != 1 && type != 5) {
    ZE_ASSERT(false, "Unhandled preview type " + std::to_string(type));
    return;
  }
  (void)id;  // the outputs here have no clock-source name to take it
  m_OutputSet.ChangePreview(target, type, name);
  m_StateChangePending = true;
}

void zeTexObjRenderer::MoveTargetPreview(int handle, const _targetProps& target) {
  m_OutputSet.MovePreview(handle, target);
  m_StateChangePending = true;
}

std::vector<zeTexObjRenderer::TargetPreview> zeTexObjRenderer::GetTargetPreviews() { return m_OutputSet.Previews(); }

int zeTexObjRenderer::FindMatchingBackgroundEffectView(float width, float height, const zeCOLOR* colour,
                                                       int32_t& outWidth, int32_t& outHeight) {
  return m_OutputSet.FindMatchingBackgroundEffectView(width, height, colour, outWidth, outHeight);
}

bool zeTexObjRenderer::HasMatchingBackgroundEffectView(const _targetProps& target) {
  int32_t w = 0, h = 0;
  const zeCOLOR colour{};
  return FindMatchingBackgroundEffectView(target.srcSize[0], target.srcSize[1], &colour, w, h) >= 0;
}
