// The operator's previews drawn by the compositor itself: the sidebar preview's audio meters and
// the picture of one layer.
#include <algorithm>
#include <cmath>
#include <string>

#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/compositor/zePreviewGeometry.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/texobj/zeTexObj.h"

void zeTexObjRenderer::UpdatePreview(zeTexObj* object) {
  // Media, inputs and audio objects sound; pictures and slides do not.
  const bool sounds =
      object && (object->objectKind == 1 || object->objectKind == 3 || object->objectKind == 4);
  m_SidebarChannels = sounds ? std::min(object->GetAudioChannelCount(), zePreviewHelper::kMaxChannels) : 0;
}

void zeTexObjRenderer::DrawSidebarMeter(int i) {
  zeBaseOutput* output = m_OutputSet.SlotOutput(i);
  if (!output || !device) return;
  bool sidebar = false;
  m_OutputSet.VisitPreviews([&](std::vector<TargetPreview>& previews) {
    sidebar = std::any_of(previews.begin(), previews.end(),
                          [&](const TargetPreview& p) { return p.type == 1 && p.output == output; });
  });
  if (!sidebar) return;
  if (!m_SidebarMeter) {
    m_SidebarMeter = std::make_unique<zePreviewHelper>(device.get());
    m_SidebarMeter->SetEnabled(1);
  }
  if (!m_MainAudio) return;
  constexpr int kChannels = zePreviewHelper::kMaxChannels;
  static_assert(zeAudioOut::kMaxMixChannels == kChannels);
  double current[kChannels] = {}, peak[kChannels] = {};
  m_MainAudio->GetRMSLevels(current);
  m_MainAudio->GetPeakLevels(peak);
  for (int c = 0; c < kChannels; ++c) {
    current[c] = 20.0 * std::log10(current[c] + 0.00001);
    peak[c] = 20.0 * std::log10(peak[c] + 0.00001);
  }
  m_SidebarMeter->SetChannelCount(m_SidebarChannels.load());
  m_SidebarMeter->SetLevels(current, peak);
  device->SetViewport(0.0f, 0.0f, static_cast<float>(output->RenderTargetWidth()),
                      static_cast<float>(output->RenderTargetHeight()));
  m_SidebarMeter->Draw(1280.0f, 720.0f);
}

void zeTexObjRenderer::SetLayerPreviewOutput(zeBaseOutput* output) {
  std::lock_guard lock(m_LayerPreviewLock);
  m_LayerPreviewOutput = output;
  if (output) output->Start();
}

void zeTexObjRenderer::RenderLayerPreview() {
  std::lock_guard lock(m_LayerPreviewLock);
  zeBaseOutput* output = m_LayerPreviewOutput;
  if (!output || !device) return;
  const int W = output->RenderTargetWidth(), H = output->RenderTargetHeight();
  if (W <= 0 || H <= 0) return;
  const int layer = m_SidebarLayerPreviewIndex.load();
  if (layer < 0) {
    if (layer != -1) ZE_ASSERT(false, "invalid layer index: " + std::to_string(layer));
    m_Mixer.DrawWorkspacePreview(output, W, H, 0, {});
    return;
  }
  if (!output->StartRender(0, zeCOLOR{0, 0, 0, 1}, true, 0, "RenderLayerPreview")) return;
  const int layers = GetNumLayers();
  if (layer >= layers) {
    ZE_ASSERT(false, "preview layer index out of range, layer: " + std::to_string(layer) +
                         ", m_NumLayers: " + std::to_string(layers));
  }
  // The value the frame start took: no lock of the stage while the preview draws.
  zeTexObj* object = layer < layers ? m_Mixer.Frame().First(layer) : nullptr;
  zeTexture* picture = object ? object->currentTexture : nullptr;
  const float cw = object ? static_cast<float>(object->GetTextureWidth()) : 0.0f;
  const float ch = object ? static_cast<float>(object->GetTextureHeight()) : 0.0f;
  // Without a picture the cleared black frame is the preview.
  if (picture && cw > 0 && ch > 0) {
    std::array<float, 20> vertices =
        zeFittedPictureQuad(cw, ch, static_cast<float>(W), static_cast<float>(H));
    if (!m_LayerPreviewQuad)
      m_LayerPreviewQuad.reset(zePrimitive::Alloc(kPrimitiveTriangleStrip, device.get(), __FILE__, __LINE__));
    if (m_LayerPreviewQuad) {
      m_LayerPreviewQuad->Create("pixCopy", zePrimitive::kVertexPosTex, vertices.data(), 4, 1, nullptr);
      device->SetViewport(0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H));
      device->SetBlendMode(1);
      device->BindTexture(picture, 0, textureShaderPath3);
      m_LayerPreviewQuad->Draw();
      device->UnbindTexture(picture, 0);
    }
    if (!m_LayerPreviewMeter) m_LayerPreviewMeter = std::make_unique<zePreviewHelper>(device.get());
    const bool sounds = object->objectKind == 1 || object->objectKind == 3 || object->objectKind == 4;
    m_LayerPreviewMeter->SetChannelCount(sounds ? std::min(object->GetAudioChannelCount(), 16) : 0);
    double current[64], peak[64];
    std::fill(std::begin(current), std::end(current), -100.0);
    std::fill(std::begin(peak), std::end(peak), -100.0);
    object->GetRMSLevels(current);
    object->GetPeakLevels(peak);
    m_LayerPreviewMeter->SetLevels(current, peak);
    m_LayerPreviewMeter->SetEnabled(object->HasAudio() ? 1 : 0);
    m_LayerPreviewMeter->Draw(static_cast<float>(W), static_cast<float>(H));
  }
  device->SetBlendMode(0);
  output->FinishRender(0, m_RenderTime);
}
