// Output binding: outputs bound in one batch, target previews appended behind them, the restart of
// every output when the set changes, and the small output services.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/output/zeBaseOutput.h"

void zeTexObjRenderer::SetOutputsBegin(int count) {
  m_MaxOutputWidth = m_MaxOutputHeight = 2048;
  m_RenderLock->Lock();
  m_OutputCount = m_HardwareOutputCount = std::clamp(count, 0, kMaxOutputs);
}

void zeTexObjRenderer::SetOutput(int slot, int display, zeBaseOutput* output, int modeIndex, const zeIOMode* /*mode*/,
                                 int32_t, int32_t, int32_t, int32_t, ScreenAlphaKeyMode keyMode,
                                 std::weak_ptr<const IDisplayDeviceProps> props) {
  if (!output || slot < 0 || slot >= kMaxOutputs) return;
  std::lock_guard lock(output->GetLock());
  output->Bind(device.get(), this, slot);
  m_OutputToDisplay[slot] = display;
  if (display >= 0 && display < kMaxOutputs) m_DisplayToOutput[display] = slot;
  // An NDI output takes its mode record itself; that output kind comes with its own issue.
  if (modeIndex < 0 || modeIndex >= output->GetNumModes()) modeIndex = 0;
  output->SetMode(modeIndex);
  m_Outputs[slot] = output;
  m_MaxOutputWidth = std::max(m_MaxOutputWidth, output->Width());
  m_MaxOutputHeight = std::max(m_MaxOutputHeight, output->Height());
  output->SetOutputSize(output->Width(), output->Height());
  output->SetAlphaKeyMode(keyMode);
  output->SetDeviceProps(props);
}

void zeTexObjRenderer::SetOutputsEnd() {
  m_OutputsLock.Lock();
  {
    std::lock_guard previews(m_TargetPreviewLock);
    const int count = std::min(static_cast<int>(m_TargetPreviews.size()), kMaxOutputs - m_HardwareOutputCount);
    m_OutputCount = m_HardwareOutputCount + std::max(count, 0);
    for (int i = m_HardwareOutputCount; i < m_OutputCount; ++i) {
      zeBaseOutput* output = m_TargetPreviews[i - m_HardwareOutputCount].output;
      m_Outputs[i] = output;
      const int display = i - m_HardwareOutputCount + m_DisplayCount;
      m_OutputToDisplay[i] = display;
      if (display >= 0 && display < kMaxOutputs) m_DisplayToOutput[display] = i;
      if (!output) continue;
      std::lock_guard lock(output->GetLock());
      output->Bind(device.get(), this, i);
      output->SetOutputSize(output->Width(), output->Height());
    }
  }
  m_RenderLock->Unlock();
  m_OutputsLock.Unlock();
}

void zeTexObjRenderer::OutputBound(zeBaseOutput* output) {
  std::lock_guard lock(m_BoundOutputsLock);
  if (std::find(m_BoundOutputs.begin(), m_BoundOutputs.end(), output) == m_BoundOutputs.end())
    m_BoundOutputs.push_back(output);
}

void zeTexObjRenderer::OutputReleased(zeBaseOutput* output, zeOutputGfx gfx) {
  std::lock_guard lock(m_BoundOutputsLock);
  std::erase(m_BoundOutputs, output);
  if (gfx.empty()) return;
  m_OrphanGfx.push_back(std::move(gfx));
  m_HasOrphanRings.store(true);
}

void zeTexObjRenderer::DeleteOrphanRings() {
  if (!m_HasOrphanRings.exchange(false)) return;
  std::vector<zeOutputGfx> orphans;
  {
    std::lock_guard lock(m_BoundOutputsLock);
    orphans.swap(m_OrphanGfx);
  }
  for (zeOutputGfx& gfx : orphans) DeleteOutputGfx(gfx);
}

void zeTexObjRenderer::DeleteOutputGfx(zeOutputGfx& gfx) {
  for (zeRenderTexture* ring : gfx.rings) delete ring;
  gfx.rings.clear();
  delete std::exchange(gfx.readbackStrip, nullptr);
}

zeBaseOutput* zeTexObjRenderer::GetOutput(int slot) const {
  return slot >= 0 && slot < m_OutputCount ? m_Outputs[slot] : nullptr;
}

zeBaseOutput* zeTexObjRenderer::GetOutputWithID(const char* id, int* slot) const {
  if (!id) return nullptr;
  for (int i = 0; i < m_OutputCount; ++i) {
    if (m_Outputs[i] && m_Outputs[i]->GetUUID() == id) {
      if (slot) *slot = i;
      return m_Outputs[i];
    }
  }
  return nullptr;
}

void zeTexObjRenderer::RestartOutputs() {
  m_RestartOutputsRequested = true;
  m_StateChangePending = true;
}

void zeTexObjRenderer::RestartOutputsActual() {
  if (!m_Outputs[0]) {
    std::lock_guard lock(m_StateLock);
    m_Ready = true;
    return;
  }
  bool readback = false;
  {
    std::lock_guard lock(m_OutputsLock);
    for (int slot = 0; slot < m_OutputCount; ++slot) {
      zeBaseOutput* output = m_Outputs[slot];
      if (!output) continue;
      if (output->RestartsOnModeChange()) output->Stop();
    }
    if (m_FirstOutputStart) {
      InitOutputQueue();
      m_FirstOutputStart = false;
    }
    for (int slot = 0; slot < m_OutputCount; ++slot) {
      zeBaseOutput* output = m_Outputs[slot];
      if (!output) continue;
      output->Start();
      if (output->SetsModeOnStart()) {
        output->SetMode(output->GetCurrentModeIndex());
        m_FrameRate = kDefaultFrameRate;
        m_StateChangePending = true;
      }
      readback = readback || output->NeedsHostReadback();
    }
  }
  if (readback) StartReadback();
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
    m_MaxOutputWidth = std::max(m_MaxOutputWidth, width);
    m_MaxOutputHeight = std::max(m_MaxOutputHeight, height);
  } else if (type == kRenderPropTarget) {
    m_Workspace.m_MaxTargetWidth = std::max(m_Workspace.m_MaxTargetWidth, width);
    m_Workspace.m_MaxTargetHeight = std::max(m_Workspace.m_MaxTargetHeight, height);
  }
}

void zeTexObjRenderer::ResetRendererPropSizes(renderPropType type) {
  if (type == kRenderPropOutput) {
    m_MaxOutputWidth = m_MaxOutputHeight = 2048;
  } else if (type == kRenderPropTarget) {
    m_Workspace.m_MaxTargetWidth = m_Workspace.m_MaxTargetHeight = 2048;
  }
}

void zeTexObjRenderer::InitOutputQueue() { std::fill(std::begin(m_OutputQueue), std::end(m_OutputQueue), 0); }

int zeTexObjRenderer::CreateTargetPreview(const _targetProps& target, zeBaseOutput* output, int type,
                                          const zeCOLOR* colour, const char* name) {
  std::lock_guard lock(m_TargetPreviewLock);
  const int inUse = m_DisplayCount + static_cast<int>(m_TargetPreviews.size() + m_AddedTargetPreviews.size());
  if (inUse >= 31) return 0;
  TargetPreview preview;
  preview.handle = ++m_TargetPreviewNumber;
  preview.type = type;
  preview.output = output;
  preview.target = target;
  if (colour) preview.colour = *colour;
  if (name) preview.name = name;
  std::snprintf(preview.display.name, sizeof(preview.display.name), "targetPreview%d", preview.handle);
  if (output) {
    preview.display.width = output->Width();
    preview.display.height = output->Height();
  }
  m_AddedTargetPreviews.push_back(preview);
  m_StateChangePending = true;
  return preview.handle;
}

void zeTexObjRenderer::RemoveTargetPreview(int handle) {
  std::lock_guard lock(m_TargetPreviewLock);
  m_RemovedTargetPreviews.push_back(handle);
}

void zeTexObjRenderer::ManageTargetPreviews() {
  {
    // Most frames change nothing: no rebinding and no workspace update then.
    std::lock_guard lock(m_TargetPreviewLock);
    if (m_RemovedTargetPreviews.empty() && m_AddedTargetPreviews.empty() && m_PreviewChanges.empty()) return;
  }
  m_RenderLock->Lock();
  {
    std::lock_guard lock(m_TargetPreviewLock);
    for (int handle : m_RemovedTargetPreviews) {
      for (const TargetPreview& p : m_TargetPreviews) {
        if (p.handle == handle && p.output) p.output->Stop();
      }
    }
    for (int handle : m_RemovedTargetPreviews) {
      std::erase_if(m_TargetPreviews, [&](const TargetPreview& p) { return p.handle == handle; });
      std::erase_if(m_AddedTargetPreviews, [&](const TargetPreview& p) { return p.handle == handle; });
    }
    m_RemovedTargetPreviews.clear();
    for (const PreviewChange& change : m_PreviewChanges) {
      for (TargetPreview& p : m_TargetPreviews) {
        if (p.type != change.type || (change.type == 5 && p.name != change.name)) continue;
        ApplyPreviewChange(p, change);
        if (p.output) p.output->Resize(p.display.width, p.display.height);
        if (change.type == 1) break;
      }
    }
    m_PreviewChanges.clear();
    for (TargetPreview& p : m_AddedTargetPreviews) {
      if (m_TargetPreviews.size() >= static_cast<size_t>(kMaxOutputs)) break;
      m_TargetPreviews.push_back(p);
      if (p.output) p.output->Start();
    }
    m_AddedTargetPreviews.clear();
    m_WorkspaceDirty = true;
    m_StateChangePending = true;
  }
  SetOutputsEnd();  // releases the render lock taken above
}

void zeTexObjRenderer::ApplyPreviewChange(TargetPreview& preview, const PreviewChange& change) {
  if (change.type == 1) preview.name = change.name;
  preview.target.rect = change.target.rect;
  preview.target.srcRect = change.target.srcRect;
  preview.display.width = static_cast<int32_t>(change.target.rect.right);
  preview.display.height = static_cast<int32_t>(change.target.rect.bottom);
}

void zeTexObjRenderer::SetTargetPreview(const std::string& id, const _targetProps& target, int type,
                                        const std::string& name) {
  if (type != 1 && type != 5) {
    ZE_ASSERT(false, "Unhandled preview type " + std::to_string(type));
    return;
  }
  (void)id;  // the outputs here have no clock-source name to take it
  std::lock_guard lock(m_TargetPreviewLock);
  const PreviewChange change{target, type, name};
  const bool sidebarActive =
      std::any_of(m_TargetPreviews.begin(), m_TargetPreviews.end(), [](const TargetPreview& p) { return p.type == 1; });
  if (type == 5 || !sidebarActive) {
    for (TargetPreview& p : m_AddedTargetPreviews) {
      if (p.type != type || (type == 5 && p.name != name)) continue;
      ApplyPreviewChange(p, change);
      if (type == 1) break;
    }
  }
  // Active previews are the render thread's: it applies the change at the next frame start.
  m_PreviewChanges.push_back(change);
  m_StateChangePending = true;
}

std::vector<zeTexObjRenderer::TargetPreview> zeTexObjRenderer::GetTargetPreviews() {
  std::lock_guard lock(m_TargetPreviewLock);
  return m_TargetPreviews;
}

int zeTexObjRenderer::FindMatchingBackgroundEffectView(float width, float height, const zeCOLOR* colour,
                                                       int32_t& outWidth, int32_t& outHeight) {
  if (height == 0.0f || !colour) return -1;
  const double aspect = static_cast<double>(static_cast<int32_t>(width)) / static_cast<int32_t>(height);
  const double tolerance = 0.05 * aspect;
  std::lock_guard lock(m_TargetPreviewLock);
  for (const auto* list : {&m_TargetPreviews, &m_AddedTargetPreviews}) {
    for (size_t i = 0; i < list->size(); ++i) {
      const TargetPreview& p = (*list)[i];
      if (p.type != 4 || !p.output) continue;
      const int w = p.output->Width(), h = p.output->Height();
      if (h == 0) continue;
      if (std::fabs(static_cast<double>(w) / h - aspect) > tolerance) continue;
      if (p.colour.r != colour->r || p.colour.g != colour->g || p.colour.b != colour->b || p.colour.a != colour->a)
        continue;
      outWidth = w, outHeight = h;
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool zeTexObjRenderer::HasMatchingBackgroundEffectView(const _targetProps& target) {
  int32_t w = 0, h = 0;
  const zeCOLOR colour{};
  return FindMatchingBackgroundEffectView(target.srcSize[0], target.srcSize[1], &colour, w, h) >= 0;
}
