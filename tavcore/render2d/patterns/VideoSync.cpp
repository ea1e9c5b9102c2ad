// Picture and sound delay: a tone and a flash on the first frame of every second, a marker that
// moves along a frame scale with the time inside the second.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "tavcore/render2d/patterns/Patterns.h"
#include "tavcore/render2d/raster/Surface.h"
#include "testPattern.pb.h"

namespace bh2d::renderer::test_pattern {
namespace {

constexpr double kStepHigh = 0.11519173063162576;  // 2 pi x 880 / 48000 a sample
constexpr double kStepLow = 0.05759586531581288;   // 2 pi x 440 / 48000
constexpr uint32_t kLightArgb = 0xFFCCCCCC, kGreyArgb = 0xFF737373, kWhiteArgb = 0xFFFFFFFF;

void FillRect(raster::Canvas& canvas, const raster::Rect& r, uint32_t argb) {
  raster::Paint paint;
  paint.color = FromArgb(argb);
  canvas.drawRect(r, paint);
}

void FillCircle(raster::Canvas& canvas, float cx, float cy, float radius, const raster::Color4f& color) {
  raster::Paint paint;
  paint.color = color;
  canvas.drawOval({cx - radius, cy - radius, cx + radius, cy + radius}, paint);
}

}  // namespace

bool VideoSync::OnInit(int32_t width, int32_t height, uint32_t layer) {
  if (auto typeface = FolderRoboto(instance_)) typeface_ = std::move(typeface);
  if (!typeface_) return false;
  return TestPatternRendererBase::OnInit(width, height, layer);
}

void VideoSync::OnRelease(uint32_t) { background_.reset(); }

int32_t VideoSync::PixelsPerFrame() const {
  return static_cast<int32_t>(std::lround(1720.0f / static_cast<float>(static_cast<int32_t>(std::ceil(frameRate_)))));
}

void VideoSync::OnApplySettings(const google::protobuf::Message& message) {
  if (const auto* settings = AsSettings(message)) {
    double rate = 0;
    bool any = false;
    for (const auto& output : settings->outputs()) {
      if (!any || output.frame_rate() < rate) rate = output.frame_rate();
      any = true;
    }
    frameRate_ = any && rate > 0 ? rate : 60;
    backgroundDirty_ = true;
    const int32_t n = static_cast<int32_t>(std::ceil(kSampleRate / frameRate_));
    samplesPerFrame_ = n;
    enableAudio_ = settings->enable_audio();
    toneLow_.assign(n, 0.0);
    toneHigh_.assign(n, 0.0);
    const int32_t e = n / 5;
    // A frame too short for the envelope stays silent.
    if (enableAudio_ && e > 0) {
      for (int32_t i = 0; i < n; ++i) {
        int32_t k = i - e;
        if (i > e) k = i - (n - e) >= 1 ? i - (n - e) : 0;
        const double envelope = (std::cos(std::numbers::pi * k / e) + 1) * 0.25;
        toneHigh_[i] = envelope * std::sin(i * kStepHigh);
        toneLow_[i] = envelope * std::sin(i * kStepLow);
      }
    }
  }
  TestPatternRendererBase::OnApplySettings(message);
}

double VideoSync::SampleAt(int64_t n) const {
  const int64_t second = n / kSampleRate, index = n % kSampleRate;
  if (index >= static_cast<int64_t>(toneLow_.size())) return 0;
  return second % 5 == 0 ? toneHigh_[index] : toneLow_[index];
}

// Each frame hands on the samples from where the last frame's ended to the end of its own frame
// time, so the tone keeps to the clock whatever the frame rate and however many frames were
// skipped; a jump back in time or a pause of over a second starts again at the frame.
void VideoSync::OnRenderAudio(double time, int32_t, const AudioCallback& callback) {
  if (!callback || frameRate_ <= 0) return;
  const double t = std::max(time, 0.0);
  const int64_t end = std::llround((t + 1 / frameRate_) * kSampleRate);
  int64_t start = audioEnd_;
  if (start < 0 || end <= start || end - start > kSampleRate + samplesPerFrame_)
    start = std::llround(t * kSampleRate);
  if (end <= start) return;
  buffer_.resize(static_cast<size_t>(end - start));
  for (int64_t n = start; n < end; ++n) buffer_[n - start] = SampleAt(n);
  audioEnd_ = end;
  callback(buffer_.data(), static_cast<int>(buffer_.size()), 1);
}

std::vector<uint8_t> VideoSync::RenderThumbnail(uint32_t width, uint32_t height) {
  frameRate_ = 60;
  showSecondCounter_ = false;
  backgroundDirty_ = true;
  return RenderThumbnailAt(width, height, 1.0, 60);
}

void VideoSync::DrawStatic(raster::Canvas& canvas, float px) {
  const PatternTypeface& font = *typeface_;
  const FontMetrics small = font.GetMetrics(30), large = font.GetMetrics(41);
  auto centred = [&](const std::string& text, float size, float x, float baseline, uint32_t color) {
    font.DrawText(canvas, text, size, x - font.MeasureText(text, size) / 2, baseline, FromArgb(color));
  };
  const float lower = 902.5f, upper = 692.5f;
  const int32_t half = static_cast<int32_t>(std::ceil(frameRate_)) / 2;
  for (int32_t i = 0; i <= half; ++i) {
    const float x = static_cast<float>(i) * px;
    if (i == 0) {
      FillRect(canvas, {957.5f, 710, 962.5f, 890}, kWhiteArgb);
      centred("0", 41, 960, lower + std::fabs(large.ascent), kWhiteArgb);
      centred("0", 41, 960, upper, kGreyArgb);
    } else if (i % 5 != 0) {
      FillRect(canvas, {960 + x - 1.5f, 729, 960 + x + 1.5f, 871}, kLightArgb);
      FillRect(canvas, {960 - x - 1.5f, 729, 960 - x + 1.5f, 871}, kLightArgb);
    } else {
      FillRect(canvas, {960 + x - 2.5f, 718, 960 + x + 2.5f, 882}, kWhiteArgb);
      FillRect(canvas, {960 - x - 2.5f, 718, 960 - x + 2.5f, 882}, kWhiteArgb);
      const float below = lower + std::fabs(small.ascent);
      centred("+" + std::to_string(i), 30, 960 + x, below, kWhiteArgb);
      centred("+" + std::to_string(static_cast<int32_t>(i * 1000 / frameRate_)), 30, 960 + x, upper, kGreyArgb);
      centred(std::to_string(-i), 30, 960 - x, below, kWhiteArgb);
      centred(std::to_string(static_cast<int32_t>(-i * 1000 / frameRate_)), 30, 960 - x, upper, kGreyArgb);
    }
  }
  centred("FRAMES (" + FormatFrameRate(frameRate_) + ")", 30, 960, lower + large.Spacing() + std::fabs(small.ascent),
          kWhiteArgb);
  centred("MILLISECONDS", 30, 960, upper - large.Spacing(), kGreyArgb);
  font.DrawText(canvas, "VIDEO LATE", 41, 100 + px, 590, FromArgb(kLightArgb));
  font.DrawText(canvas, "AUDIO LATE", 41, 1820 - px - font.MeasureText("AUDIO LATE", 41), 590, FromArgb(kLightArgb));
}

float VideoSync::DrawBackground(raster::Canvas& canvas) {
  const float px = static_cast<float>(PixelsPerFrame());
  if (backgroundDirty_ || !background_) {
    backgroundDirty_ = false;
    auto surface = raster::Surface::Make(canvas.width(), canvas.height());
    if (!surface) return px;
    raster::Canvas& offscreen = surface->getCanvas();
    offscreen.setMatrix(canvas.getTotalMatrix());
    offscreen.clear({0, 0, 0, 1});
    DrawStatic(offscreen, px);
    background_ = surface->makeImageSnapshot();
  }
  const int saved = canvas.save();
  canvas.resetMatrix();
  canvas.drawImage(background_, 0, 0, raster::Sampling::Nearest);
  canvas.restoreToCount(saved);
  return px;
}

void VideoSync::DrawPattern(double time, int32_t, uint32_t) {
  raster::Canvas* canvas = Canvas0();
  if (!canvas || !typeface_) return;
  double t = std::max(time, 0.0);
  double f = std::fmod(t, 1.0);
  int32_t frame = static_cast<int32_t>(std::round(frameRate_ * f));
  if (frame < frameInSecond_) {
    frame = 0;
    t -= f;
    f = 0;
  }
  frameInSecond_ = frame;
  const int saved = canvas->save();
  canvas->scale(GetWidth(0) / 1920, GetHeight(0) / 1080);
  const float px = DrawBackground(*canvas);
  // The marker: frames after the second began on the right, frames before the next on the left.
  // In single precision, so that half frames round away from zero as the scale reads them
  // (3.7 s at 25 fps is 7.5 frames before the next second, shown as 8).
  const float fraction = static_cast<float>(f);
  const int32_t offset = static_cast<int32_t>(
      std::round((fraction > 0.5f ? fraction - 1 : fraction) * static_cast<float>(frameRate_)));
  const float x = px * static_cast<float>(offset) + 960 - 3;
  FillRect(*canvas, {x, 707.5f, x + 6, 892.5f}, 0xFFFFFF00);
  // The sweep fills the clock disc over the second.
  raster::Paint sweep;
  sweep.color = FromArgb(0xFF4080CC);
  const double degrees = f * 360;
  if (f < 0.001 || degrees >= 359.9) {
    canvas->drawOval({1460, 60, 1760, 360}, sweep);
  } else {
    const double end = (270 + degrees) * std::numbers::pi / 180;
    raster::Path pie;
    pie.moveTo(1610, 210).lineTo(1610, 60);
    pie.arcTo(150, 150, 0, degrees > 180, true, static_cast<float>(1610 + 150 * std::cos(end)),
              static_cast<float>(210 + 150 * std::sin(end)));
    pie.close();
    canvas->drawPath(pie, sweep);
  }
  const int32_t secs = static_cast<int32_t>(t);
  const int32_t c = secs % 5;
  if (const double a = 1 - 10 * f; a > 0) {
    raster::Color4f flash = FromArgb(c != 0 ? 0xFF6B9E60 : 0xFFFF3A39);
    flash.a = static_cast<float>(static_cast<int32_t>(a * 255)) / 255.0f;
    FillCircle(*canvas, 310, 205, 150, flash);
  }
  if (showSecondCounter_) {
    raster::Paint ring;
    ring.style = raster::PaintStyle::Stroke;
    ring.strokeWidth = 6;
    ring.color = FromArgb(kLightArgb);
    for (int32_t j = 0; j < c; ++j) canvas->drawOval({660.0f + 160 * j, 175, 780.0f + 160 * j, 295}, ring);
  }
  char timecode[64];
  std::snprintf(timecode, sizeof timecode, "%02d:%02d:%02d;%02d", secs / 3600, (secs / 60) % 60, secs % 60,
                static_cast<int32_t>(std::round(f * frameRate_)));
  typeface_->DrawText(*canvas, timecode, 48, 960 - typeface_->MeasureText(timecode, 48) / 2, 95, FromArgb(kGreyArgb));
  canvas->restoreToCount(saved);
}

}  // namespace bh2d::renderer::test_pattern
