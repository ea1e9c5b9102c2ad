// Statistics drawn over an output's frame: a hardware output's frame rates and adapter, a record
// output's encoder figures, and the advanced statistics (device allocations, the mixer, each
// layer's first object).
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/clock/zeRenderClock.h"
#include "zeapi/compositor/zeOutputStats.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/font/zeFont.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/texobj/zeTexObj.h"

void zeTexObjRenderer::DrawStatsOverlays(int i) {
  zeBaseOutput* output = m_OutputSet.SlotOutput(i);
  if (!output) return;
  if (m_StatsEnabled && m_OutputSet.IsHardwareSlot(i) && m_OutputFont && device) {
    zeOutputStatsFigures figures;
    figures.internalFps = GetFPS();
    figures.outputFps = GetRowRate(i + 1);
    if (m_RenderClock) figures.clockSource = m_RenderClock->GetSourceName();
    if (m_AdvancedStatsMask & 2u) {
      figures.objects = m_Stage.ObjectCount();
    }
    figures.adapter = device->name;
    constexpr uint32_t kColour = (0x7Fu << 24) | 0xD0D0D0u;
    device->SetBlendMode(1);
    const std::vector<std::string> lines = zeOutputStatsLines(figures);
    const float h = static_cast<float>(m_OutputFont->GetHeight());
    for (size_t k = 0; k + 1 < lines.size(); ++k)
      m_OutputFont->DrawShadowedText(20.0f, 10.0f + h * static_cast<float>(k), kColour, lines[k].c_str(), 1.0f);
    m_OutputFont->DrawText(0.0f, static_cast<float>(output->Height()) - 2.0f * h, kColour, lines.back().c_str(), 1.0f);
    device->SetBlendMode(0);
  }
  // Only outputs with statistics of their own (recordings) draw anything here.
  if (!m_OutputSet.IsHardwareSlot(i) && m_StatsEnabled) output->DrawStats(GetFPS(), m_RenderTime);
  ShowAdvanceStats(i);
}

void zeTexObjRenderer::ShowAdvanceStats(int) {
  const unsigned mask = m_AdvancedStatsMask;
  if ((mask & 7u) == 0 || !m_OutputFont || !device) return;
  int x = 20, y = 80;
  device->SetBlendMode(1);
  if (mask & 4u) device->DrawAllocationStats(&m_OutputFont, &x, &y);
  if ((mask & 1u) && m_MainAudio) {
    zeFont* font = m_OutputFont.get();
    m_MainAudio->DrawStats(&x, &y, &font);
  }
  if (mask & 2u) m_Stage.ShowFirstObjectStats(x, y, m_OutputFont);
  device->SetBlendMode(0);
}
