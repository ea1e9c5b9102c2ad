// The record output's statistics overlay: the encoder's counters and rates over the recorded picture.
#include <cstdio>

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/font/zeFont.h"
#include "zeapi/record/zeRecordOutput.h"

namespace {
constexpr uint32_t kShadow = 127u << 24;
constexpr uint32_t kText = (175u << 24) | 0xD0D0D0u;
constexpr size_t kLineBytes = 164;
}  // namespace

std::vector<std::string> zeRecordOutput::StatsLines(double internalFps, double now) {
  const int64_t video = videoFrames_.load();
  zeMediaEncoder* encoder = encoder_.get();
  const int32_t repeated = encoder ? encoder->GetRepeatedFrames() : 0;
  const double elapsed = now - startTime_;
  const double rate = startTime_ != 0.0 && elapsed > 0.0 ? static_cast<double>(video + repeated) / elapsed : 0.0;
  char text[kLineBytes];
  std::vector<std::string> lines;
  std::snprintf(text, sizeof text, "Internal: %3.2f  This Output: %3.2f  Encoder Q Count: %d", internalFps, rate,
                WaitingFrames());
  lines.emplace_back(text);
  std::snprintf(text, sizeof text, "Video Frame Count: %lld  Audio Frame Count: %lld  Skipped No Audio: %d",
                static_cast<long long>(video), static_cast<long long>(audioFrames_), skippedNoAudio_.load());
  lines.emplace_back(text);
  std::snprintf(text, sizeof text, "Offset from actual: %d Dropped: %d Skipped: %d  Repeated: %d",
                encoder ? encoder->GetOffsetFromActual() : 0, encoder ? encoder->GetDroppedFrames(0) : 0,
                encoder ? encoder->GetSkippedFrames() : 0, repeated);
  lines.emplace_back(text);
  std::snprintf(text, sizeof text, "FPS: %f, GOP size: %d, duration: %f", encoder ? encoder->GetFrameRate() : 0.0,
                encoder ? encoder->GetGopSize() : 0, encoder ? encoder->GetSegmentDuration() : 0.0);
  lines.emplace_back(text);
  std::snprintf(text, sizeof text, "Active Encoder: %s", encoder ? encoder->CodecName() : "Unknown");
  lines.emplace_back(text);
  std::snprintf(text, sizeof text, "Keyframe Issues: %d", encoder ? encoder->GetKeyFrameIssues() : 0);
  lines.emplace_back(text);
  std::snprintf(text, sizeof text, "Current Bitrate: %3.2f Mbps Video / %3.2f Kbps Audio",
                encoder ? encoder->GetVideoBitrate() : 0.0, encoder ? encoder->GetAudioBitrate() : 0.0);
  lines.emplace_back(text);
  return lines;
}

void zeRecordOutput::DrawStats(double internalFps, double now) {
  if (!device_ || width_ <= 0 || height_ <= 0) return;
  if (!statsFont_) statsFont_ = device_->LoadFont("Lucida Grande20", "misc.ark");
  if (!statsFont_) return;
  // In this output's pixels, whatever size the device was last set to.
  const float unitsX = 2.0f / static_cast<float>(width_), unitsY = 2.0f / static_cast<float>(height_);
  device_->SetBlendMode(1);
  const float h = static_cast<float>(statsFont_->GetHeight());
  float y = 3.0f * h;
  for (const std::string& line : StatsLines(internalFps, now)) {
    statsFont_->DrawText(22.5f, y + 2.5f, unitsX, unitsY, kShadow, line.c_str(), 1.0f);
    statsFont_->DrawText(20.0f, y, unitsX, unitsY, kText, line.c_str(), 1.0f);
    y += h;
  }
  device_->SetBlendMode(0);
}
