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
  const auto n = static_cast<size_t>(std::clamp(channelCount_, 0, kMaxChannels));
  if (current) std::copy(current, current + n, current_.begin());
  if (peak) std::copy(peak, peak + n, peak_.begin());
}

void zePreviewHelper::Draw(float W, float H, float, float) {
  if (!device_) return;
  if (!enabled_) {
    device_->SetBlendMode(0);
    return;
  }
  device_->SetBlendMode(1);
  if (W != lastWidth_ || H != lastHeight_ || builtChannels_ != channelCount_) {
    if (builtChannels_ != channelCount_) {
      for (auto& meter : meters_) meter.reset();
      builtChannels_ = channelCount_;
    }
    layout_ = LayoutFor(channelCount_, W, H);
    for (int i = 0; i < layout_.groups; ++i) {
      auto& meter = meters_[static_cast<size_t>(i)];
      if (meter) continue;
      const Group& g = layout_.group[static_cast<size_t>(i)];
      meter = std::make_unique<zeAudioMeter>(g.channels, device_, g.layout);
      ++groupsMade_;
    }
    lastWidth_ = W, lastHeight_ = H;
  }
  int first = 0;
  for (int i = 0; i < layout_.groups; ++i) {
    const Group& g = layout_.group[static_cast<size_t>(i)];
    if (zeAudioMeter* meter = meters_[static_cast<size_t>(i)].get()) {
      meter->Draw(g.channels, static_cast<int>(g.x), static_cast<int>(g.y), static_cast<int>(layout_.meterWidth),
                  static_cast<int>(layout_.meterHeight), static_cast<int>(W), static_cast<int>(H),
                  current_.data() + first, peak_.data() + first);
    }
    first += g.channels;
  }
  device_->SetBlendMode(0);
}
