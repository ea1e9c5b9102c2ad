#include "zeapi/gfx/meter/zePreviewHelper.h"

#include <algorithm>

#include "zeapi/gfx/device/zeGfxDevice.h"

int zePreviewHelper::RoundChannels(int n) {
  if (n < 3) return 2;
  if (n <= 4) return 4;
  if (n <= 8) return 8;
  return 16;
}

zePreviewHelper::Layout zePreviewHelper::LayoutFor(int channels, float W, float H) {
  Layout out;
  const bool big = channels >= 9;
  const float m = 0.017f * W;
  const float k = big ? 0.065909088f : 0.044642858f;
  const auto centred = [&](float height) { return static_cast<float>(static_cast<int>((H - height) * 0.5f)); };
  if (channels <= 4) {
    out.meterWidth = 2.0f * m;
    out.meterHeight = 2.0f * m / (2.0f * k);
    const float y = centred(out.meterHeight);
    out.group[0] = {2, 2, 0.5f * m, y};
    out.groups = 1;
    if (channels == 4) {
      out.group[1] = {2, 3, W - 2.0f * m - 0.5f * m, y};
      out.groups = 2;
    }
  } else if (channels <= 8) {
    out.meterWidth = 4.0f * m;
    out.meterHeight = 4.0f * m / (4.0f * k);
    const float y = centred(out.meterHeight);
    out.group[0] = {4, 4, 0.5f * m, y};
    out.group[1] = {channels - 4, 5, W - 4.0f * m - 0.5f * m, y};
    out.groups = 2;
  } else {
    out.meterWidth = 4.0f * m;
    out.meterHeight = 4.0f * m / (4.0f * k);
    const float t = std::max(0.0f, (0.5f * H - out.meterHeight) * 0.5f);
    const float left = 0.5f * m, right = W - 4.0f * m - 0.5f * m;
    out.group[0] = {4, 6, left, H - out.meterHeight - t};
    out.group[1] = {4, 7, left, t};
    out.group[2] = {4, 8, right, H - out.meterHeight - t};
    out.group[3] = {channels - 12, 9, right, t};
    out.groups = 4;
  }
  return out;
}

void zePreviewHelper::SetLevels(const double* current, const double* peak) {
  const auto n = static_cast<size_t>(std::clamp(m_ChannelCount, 0, kMaxChannels));
  if (current) std::copy(current, current + n, m_Current.begin());
  if (peak) std::copy(peak, peak + n, m_Peak.begin());
}

void zePreviewHelper::Draw(float W, float H, float, float) {
  if (!m_Device) return;
  if (!m_Enabled) {
    m_Device->SetBlendMode(0);
    return;
  }
  m_Device->SetBlendMode(1);
  if (W != m_LastWidth || H != m_LastHeight || m_BuiltChannels != m_ChannelCount) {
    if (m_BuiltChannels != m_ChannelCount) {
      for (auto& meter : m_Meters) meter.reset();
      m_BuiltChannels = m_ChannelCount;
    }
    m_Layout = LayoutFor(m_ChannelCount, W, H);
    for (int i = 0; i < m_Layout.groups; ++i) {
      auto& meter = m_Meters[static_cast<size_t>(i)];
      if (meter) continue;
      const Group& g = m_Layout.group[static_cast<size_t>(i)];
      meter = std::make_unique<zeAudioMeter>(g.channels, m_Device, g.layout);
      ++m_GroupsMade;
    }
    m_LastWidth = W, m_LastHeight = H;
  }
  int first = 0;
  for (int i = 0; i < m_Layout.groups; ++i) {
    const Group& g = m_Layout.group[static_cast<size_t>(i)];
    if (zeAudioMeter* meter = m_Meters[static_cast<size_t>(i)].get()) {
      meter->Draw(g.channels, static_cast<int>(g.x), static_cast<int>(g.y), static_cast<int>(m_Layout.meterWidth),
                  static_cast<int>(m_Layout.meterHeight), static_cast<int>(W), static_cast<int>(H),
                  m_Current.data() + first, m_Peak.data() + first);
    }
    first += g.channels;
  }
  m_Device->SetBlendMode(0);
}
