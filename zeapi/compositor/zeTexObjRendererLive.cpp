// Live previews: objects the compositor steps each frame outside the layers and draws, each fitted
// into its frame, into the grid output a client sets.
#include <algorithm>

#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/texobj/zeTexObj.h"

namespace {

constexpr float kLivePreviewFadeSeconds = 0.7f;

}  // namespace

void zeTexObjRenderer::SetLivePreviewOutput(zeBaseOutput* output) {
  std::lock_guard lock(m_LayerPreviewLock);
  m_LiveGridOutput = output;
  if (output) output->Start();
}

void zeTexObjRenderer::SetFramesForLiveVideoPreview(const zeRect<int>* frames, int count) {
  if (!frames) return;
  std::lock_guard lock(m_LivePreviewLock);
  const int n = std::clamp(count, 0, kMaxLivePreviewFrames);
  std::copy(frames, frames + n, m_LivePreviewFrames.begin());
}

void zeTexObjRenderer::UpdateRendererProps(zeTexObj* object) {
  if (!object) return;
  zeRendererProps props;
  const double rate = GetFPS();
  if (rate > 0.0) props.frameRate = static_cast<float>(rate);
  props.width = m_Width, props.height = m_Height;
  object->SetRendererProps(&props);
}

void zeTexObjRenderer::AddLivePreview(zeTexObj* object) {
  {
    std::lock_guard lock(m_LivePreviewLock);
    if (m_LivePreviewCount >= kMaxLivePreviews) return;
  }
  // Pictures, players and inputs only; the caller keeps anything else.
  if (object && object->objectKind > 4) return;
  if (object && object->SetOwner(this)) {
    zeBHFX* fade = GetTX("dissolve", true);
    if (fade) fade->SetTransitionDuration(kLivePreviewFadeSeconds);
    delete object->m_TransIn;
    object->m_TransIn = fade;
    object->transitionState = zeTexObj::kTransitionNone;
    object->outProgress = 0.0;
    if (!object->m_TransOut) object->m_TransOut = GetTX(zeTexObj::kDefaultTransition, true);
    UpdateRendererProps(object);
    object->blankTexture = m_ClearTexture;
  }
  std::lock_guard lock(m_LivePreviewLock);
  // Another thread may have filled the last place meanwhile: the object is then not kept.
  if (m_LivePreviewCount >= kMaxLivePreviews) {
    if (object && object->GetOwner() == this) AddToGarbageCollector(object);
    return;
  }
  LivePreview& slot = m_LivePreviews[static_cast<size_t>(m_LivePreviewCount++)];
  slot.object = object;
  slot.quad.pictureWidth = 0;
}

void zeTexObjRenderer::RemoveAllLivePreviews() {
  std::lock_guard lock(m_LivePreviewLock);
  for (int i = 0; i < m_LivePreviewCount; ++i) {
    LivePreview& slot = m_LivePreviews[static_cast<size_t>(i)];
    if (slot.object) AddToGarbageCollector(slot.object);
    slot.object = nullptr;
    // The quad stays for the next object: it is the render thread's to free.
    slot.quad.pictureWidth = 0;
  }
  m_LivePreviewCount = 0;
}

int zeTexObjRenderer::LivePreviewCount() {
  std::lock_guard lock(m_LivePreviewLock);
  return m_LivePreviewCount;
}

void zeTexObjRenderer::RenderLivePreviews(double time, long frame) {
  std::lock_guard lock(m_LivePreviewLock);
  for (int i = 0; i < m_LivePreviewCount; ++i) {
    zeTexObj* object = m_LivePreviews[static_cast<size_t>(i)].object;
    if (!object) continue;
    object->RenderSetup(time, frame);
    object->PreRender(time, frame);
  }
}

void zeTexObjRenderer::RenderLiveInputPreviewGrid() {
  std::lock_guard lock(m_LayerPreviewLock);
  zeBaseOutput* output = m_LiveGridOutput;
  if (!output || !device) return;
  const int W = output->RenderTargetWidth(), H = output->RenderTargetHeight();
  if (W <= 0 || H <= 0) return;
  if (!output->StartRender(0, zeCOLOR{0, 0, 0, 1}, true, 0, "LiveInputPreviewGrid")) return;
  device->SetBlendMode(1);
  {
    std::lock_guard live(m_LivePreviewLock);
    std::array<zeRect<int>, kMaxLivePreviewFrames> frames{};
    output->ScaleToDisplay(frames.data(), m_LivePreviewFrames.data(), m_LivePreviewCount);
    for (int i = 0; i < m_LivePreviewCount; ++i) {
      LivePreview& slot = m_LivePreviews[static_cast<size_t>(i)];
      const zeRect<int>& f = frames[static_cast<size_t>(i)];
      if (!slot.object || f.right <= 0 || f.bottom <= 0) continue;
      zeTexture* picture = slot.object->currentTexture;
      if (!picture) {
        slot.quad.pictureWidth = 0;
        continue;
      }
      // An output's rows run from the top here, as the frames count them.
      device->SetViewport(static_cast<float>(f.left), static_cast<float>(f.top),
                          static_cast<float>(f.right), static_cast<float>(f.bottom));
      DrawPreviewQuad(slot.quad, picture, slot.object->GetTextureWidth(), slot.object->GetTextureHeight(),
                      static_cast<float>(f.right), static_cast<float>(f.bottom));
    }
  }
  device->SetBlendMode(0);
  output->FinishRender(0, m_RenderTime);
}
