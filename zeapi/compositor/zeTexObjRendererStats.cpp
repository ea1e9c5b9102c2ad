// Statistics drawn over an output's frame: a record output's encoder figures and the advanced
// statistics (device allocations, the mixer, each layer's first object).
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/font/zeFont.h"
#include "zeapi/output/zeBaseOutput.h"
#include "zeapi/texobj/zeTexObj.h"

void zeTexObjRenderer::DrawStatsOverlays(int i) {
  zeBaseOutput* output = i >= 0 && i < kMaxOutputs ? m_Outputs[i] : nullptr;
  if (!output) return;
  if (i >= m_HardwareOutputCount && m_StatsEnabled && output->GetOutputType() == kOutputTypeRecord)
    output->DrawStats(GetFPS(), m_RenderTime);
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
  if (mask & 2u) {
    for (auto& [layer, objects] : m_LayerObjects) {
      if (layer < 0 || layer >= m_NumLayers || objects.empty()) continue;
      if (zeTexObj* first = objects.begin()->second) first->ShowStats(x, y, m_OutputFont);
    }
  }
  device->SetBlendMode(0);
}
