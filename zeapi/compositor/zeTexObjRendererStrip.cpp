// Preview outputs a client of the compositor sets: the strip of layer thumbnails and the workspace.
#include <algorithm>
#include <array>

#include "zeapi/compositor/zeLayerStripOutput.h"
#include "zeapi/compositor/zePreviewGeometry.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/texobj/zeTexObj.h"

void zeTexObjRenderer::SetLayerStripPreviewOutput(zeLayerStripOutput* output) {
  std::lock_guard lock(m_LayerPreviewLock);
  m_LayerStripOutput = output;
  if (output) output->Start();
}

void zeTexObjRenderer::SetWorkspacePreview(zeBaseOutput* output) {
  std::lock_guard lock(m_LayerPreviewLock);
  m_WorkspacePreviewOutput = output;
  if (output) output->Start();
}

bool zeTexObjRenderer::DrawPreviewQuad(PreviewQuad& quad, zeTexture* picture, int pictureWidth,
                                       int pictureHeight, float boxWidth, float boxHeight) {
  if (!picture || pictureWidth <= 0 || pictureHeight <= 0 || boxWidth <= 0 || boxHeight <= 0) return false;
  if (!quad.primitive) {
    quad.primitive.reset(zePrimitive::Alloc(kPrimitiveTriangleStrip, device.get(), __FILE__, __LINE__));
    if (!quad.primitive) return false;
    quad.pictureWidth = 0;
  }
  if (quad.pictureWidth != pictureWidth || quad.pictureHeight != pictureHeight || quad.boxWidth != boxWidth ||
      quad.boxHeight != boxHeight) {
    std::array<float, 20> vertices = zeFittedPictureQuad(
        static_cast<float>(pictureWidth), static_cast<float>(pictureHeight), boxWidth, boxHeight);
    quad.primitive->Create("pixCopy", zePrimitive::kVertexPosTex, vertices.data(), 4, 1, nullptr);
    quad.pictureWidth = pictureWidth, quad.pictureHeight = pictureHeight;
    quad.boxWidth = boxWidth, quad.boxHeight = boxHeight;
  }
  device->BindTexture(picture, 0, textureShaderPath3);
  quad.primitive->Draw();
  device->UnbindTexture(picture, 0);
  return true;
}

void zeTexObjRenderer::RenderLayerStripPreview() {
  std::lock_guard lock(m_LayerPreviewLock);
  zeLayerStripOutput* output = m_LayerStripOutput;
  if (!output || !device) return;
  const float s = output->Scale(), o = output->ScrollOffset(), v = output->VisibleWidth();
  const float pitch = zeLayerStripOutput::kThumbPitch * s;
  const float w = zeLayerStripOutput::kThumbWidth * s, h = zeLayerStripOutput::kThumbHeight * s;
  // The value the frame start took: no lock of the stage while the strip draws.
  const zeStageFrame& frame = m_Mixer.Frame();
  const int layers = GetNumLayers();
  if (m_StripQuads.size() < static_cast<size_t>(std::max(layers, 0)))
    m_StripQuads.resize(static_cast<size_t>(layers));
  bool begun = false;
  float first = 0.0f;
  const auto begin = [&] {
    begun = output->StartRender(0, zeCOLOR{0, 0, 0, 1}, true, 0, "RenderLayerPreviews");
    return begun;
  };
  for (int f = 0; f < layers; ++f) {
    const float x = static_cast<float>(f) * pitch;
    if (o - pitch > x) continue;
    if (v + o + pitch < x) break;
    if (!begun) {
      if (!begin()) return;
      first = x;
      output->SetFirstThumbnailX(x);
      device->SetBlendMode(1);
    }
    zeTexObj* object = frame.First(f);
    // A layer without a picture stays the cleared black.
    if (!object) continue;
    device->SetViewport(x - first, 0.0f, w, h);
    DrawPreviewQuad(m_StripQuads[static_cast<size_t>(f)], object->currentTexture, object->GetTextureWidth(),
                    object->GetTextureHeight(), w, h);
  }
  // With no thumbnail in view the output still gets its (black) frame.
  if (!begun && !begin()) return;
  device->SetBlendMode(0);
  output->FinishRender(0, m_RenderTime);
}

void zeTexObjRenderer::RenderWorkspacePreview() {
  std::lock_guard lock(m_LayerPreviewLock);
  zeBaseOutput* output = m_WorkspacePreviewOutput;
  if (!output || !device) return;
  const int W = output->RenderTargetWidth(), H = output->RenderTargetHeight();
  if (W <= 0 || H <= 0) return;
  m_Mixer.DrawWorkspacePreview(output, W, H, 0, {});
}
