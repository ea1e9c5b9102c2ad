// The operator's previews drawn by the compositor itself: the sidebar preview's audio meters.
#include <algorithm>
#include <cmath>

#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/texobj/zeTexObj.h"

void zeTexObjRenderer::UpdatePreview(zeTexObj* object) {
  // Media, inputs and audio objects sound; pictures and slides do not.
  const bool sounds = object && (object->objectKind == 1 || object->objectKind == 3 || object->objectKind == 4);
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
