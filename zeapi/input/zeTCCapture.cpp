#include "zeapi/input/zeTCCapture.h"

#include <ltc.h>

#include <cmath>
#include <cstring>

#include "zeapi/afx/object/zeAudioObj.h"

namespace {

constexpr int kDecoderQueue = 8;
constexpr int kFramelessCallsBeforeReset = 19;
constexpr double kSpeedTolerance = 0.1;

// The LTC channel as 8-bit samples: the most significant byte of the integer formats as it is (LTC is
// a two-level signal of either polarity, so the decoder reads it as well as a centred one), floats
// scaled onto 0 to 255.
void ExtractChannel(const void* data, int samples, int channel, int step, zeAudioInputFormat format, uint8_t* out) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  switch (format) {
    case AUDIO_IN_FORMAT_INT16:
      for (int i = 0; i < samples; ++i) out[i] = bytes[(static_cast<size_t>(i) * step + channel) * 2 + 1];
      break;
    case AUDIO_IN_FORMAT_INT24:
      for (int i = 0; i < samples; ++i) out[i] = bytes[(static_cast<size_t>(i) * step + channel) * 3 + 2];
      break;
    case AUDIO_IN_FORMAT_INT32:
      for (int i = 0; i < samples; ++i) out[i] = bytes[(static_cast<size_t>(i) * step + channel) * 4 + 3];
      break;
    case AUDIO_IN_FORMAT_FLOAT: {
      const auto* floats = static_cast<const float*>(data);
      for (int i = 0; i < samples; ++i) {
        out[i] = static_cast<uint8_t>((floats[static_cast<size_t>(i) * step + channel] + 1.0f) * 127.5f);
      }
      break;
    }
    case AUDIO_IN_FORMAT_FLOAT_P: {
      const auto* plane = static_cast<const float* const*>(data)[channel];
      for (int i = 0; i < samples; ++i) out[i] = static_cast<uint8_t>((plane[i] + 1.0f) * 127.5f);
      break;
    }
    case AUDIO_IN_FORMAT_INT16_P: {
      const auto* plane = static_cast<const uint8_t* const*>(data)[channel];
      for (int i = 0; i < samples; ++i) out[i] = plane[static_cast<size_t>(i) * 2 + 1];
      break;
    }
    default: break;
  }
}

}  // namespace

zeTCCapture::zeTCCapture(int channel, float frameRate, double offset) :
    zeInputRendererGL(nullptr), frameDuration_(1.0 / frameRate), frameRate_(frameRate), channel_(channel),
    offset_(offset) {}

zeTCCapture::~zeTCCapture() {
  EnableMonitor(false, nullptr);
  if (decoder_ != nullptr) ltc_decoder_free(decoder_);
}

void zeTCCapture::EnableMonitor(bool on, zeAudioOut* out) {
  std::lock_guard lock(monitorLock_);
  if (!on) {
    monitor_.reset();
    return;
  }
  if (monitor_ || out == nullptr) return;
  monitor_ = std::make_unique<zeAudioObj>();
  monitor_->SetName("Timecode monitor");
  monitor_->SetAudioOut(out);
  monitor_->SetChannelCount(1);
  monitor_->SetAudioLevel(monitorLevel_);
  monitor_->SetAttached(true);
}

void zeTCCapture::SetMonitorLevel(float level) {
  std::lock_guard lock(monitorLock_);
  monitorLevel_ = level;
  if (monitor_) monitor_->SetAudioLevel(level);
}

bool zeTCCapture::IsMonitoring() {
  std::lock_guard lock(monitorLock_);
  return monitor_ != nullptr;
}

void zeTCCapture::ResetDecoder(int sampleRate) {
  if (decoder_ != nullptr) ltc_decoder_free(decoder_);
  decoder_ = ltc_decoder_create(static_cast<int>(sampleRate / frameRate_), kDecoderQueue);
}

void zeTCCapture::ProcessAudioData(zeBaseInput*, const void* data, int samples, int channels,
                                   zeAudioInputFormat format, int stride, int sampleRate) {
  if (data == nullptr || samples <= 0 || channel_ < 0 || channel_ >= channels) return;
  if (samples_.size() < static_cast<size_t>(samples)) samples_.resize(static_cast<size_t>(samples), 0);
  const int step = stride != 0 ? stride : channels;
  ExtractChannel(data, samples, channel_, step, format, samples_.data());
  {
    // The 8-bit samples the decoder reads: enough to hear a timecode signal by.
    std::lock_guard lock(monitorLock_);
    if (monitor_) {
      monitorSamples_.resize(static_cast<size_t>(samples));
      for (int i = 0; i < samples; ++i) monitorSamples_[i] = (samples_[i] - 128) / 128.0;
      monitor_->ProcessAudioData(monitorSamples_.data(), samples, 1);
    }
  }
  if (decoder_ == nullptr) ResetDecoder(sampleRate);
  ltc_decoder_write(decoder_, samples_.data(), static_cast<size_t>(samples), written_);
  written_ += samples;

  LTCFrameExt frame;
  if (ltc_decoder_read(decoder_, &frame) == 0) {
    if (framelessCalls_++ > kFramelessCallsBeforeReset) {
      ResetDecoder(sampleRate);
      framelessCalls_ = 0;
      written_ = 0;
      lastTimecode_ = 0.0;
      lastPosition_ = 0.0;
      std::lock_guard lock(timeLock_);
      direction_ = 0;
      discontinuity_ = false;
    }
    return;
  }
  framelessCalls_ = 0;
  SMPTETimecode time{};
  ltc_frame_to_time(&time, &frame.ltc, 0);
  double timecode = time.frame * frameDuration_ + time.secs + time.mins * 60.0 + time.hours * 3600.0 +
                    time.days * 86400.0 + offset_;
  const double position = static_cast<double>(frame.off_start) / sampleRate;
  if (lastTimecode_ == 0.0) {
    lastPosition_ = position;
  } else if (timecode != lastTimecode_) {
    double speed = (timecode - lastTimecode_) / (position - lastPosition_);
    if (std::fabs(speed - lastSpeed_) <= kSpeedTolerance) {
      {
        std::lock_guard lock(timeLock_);
        discontinuity_ = false;
      }
      deviations_ = 0;
      Publish(timecode, speed);
    } else if (deviations_ < 2) {
      // One odd frame is taken as one frame on.
      timecode = lastTimecode_ + frameDuration_;
      speed = (timecode - lastTimecode_) / (position - lastPosition_);
      ++deviations_;
      bool jumping = false;
      {
        std::lock_guard lock(timeLock_);
        jumping = discontinuity_;
      }
      if (!jumping) Publish(timecode, speed);
    } else {
      std::lock_guard lock(timeLock_);
      discontinuity_ = true;
    }
    lastPosition_ = position;
    lastSpeed_ = speed;
  }
  lastTimecode_ = timecode;
}

void zeTCCapture::Publish(double timecode, double speed) {
  std::lock_guard lock(timeLock_);
  rate_ = 0.1 * speed + 0.9 * rate_;
  direction_ = rate_ >= 0.0 ? 2 : 1;
  currentTime_ = timecode;
}

double zeTCCapture::GetTime(int* status) {
  std::lock_guard lock(timeLock_);
  if (status != nullptr) {
    *status = direction_ == 0 ? 1 : direction_ == 1 ? 4 : direction_ == 2 ? 2 : 0;
    if (discontinuity_) *status += 8;
  }
  return currentTime_;
}

double zeTCCapture::Rate() {
  std::lock_guard lock(timeLock_);
  return rate_;
}
