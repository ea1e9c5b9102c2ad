#include "zeapi/afx/zeAudioOutDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/clock/Clock.h"

namespace {

// Beyond this a delay and the reader's lead would not fit in the ring together.
constexpr double kMaxDelaySeconds = 1.5;

template <typename T>
T SampleAt(const uint8_t* ring, int index) {
  T value;
  std::memcpy(&value, ring + static_cast<size_t>(index) * sizeof(T), sizeof(T));
  return value;
}

}  // namespace

zeAudioOutDevice::zeAudioOutDevice(const _audioDeviceInfo& info, void* owner) : info_(info), owner_(owner) {
  channels_ = info.channelCount;
}

zeAudioOutDevice::~zeAudioOutDevice() = default;

void zeAudioOutDevice::Start() {
  if (!ring_) {
    const size_t bytes = static_cast<size_t>(kRingFrames) * static_cast<size_t>(std::max(0, BytesPerFrame()));
    ring_.reset(new uint8_t[std::max<size_t>(bytes, 1)]());
  }
  state_.store(kStarted);
}

void zeAudioOutDevice::Close() { state_.store(kClosed); }

void zeAudioOutDevice::Stop() { state_.store(kStopped); }

bool zeAudioOutDevice::Open() { return true; }

void zeAudioOutDevice::SetDelay(double seconds) {
  if (!(seconds > 0.0)) seconds = 0.0;
  seconds = std::min(seconds, kMaxDelaySeconds);
  int32_t frames;
  if (format_ == kAudioOutputFloat32Planar) {
    frames = static_cast<int32_t>(std::round(seconds * 48000.0 / kBlockFrames)) * kBlockFrames;
  } else {
    frames = static_cast<int32_t>(seconds * 48000.0);
  }
  targetDelay_.store(frames);
}

void* zeAudioOutDevice::GetWriteBuffer() {
  if (!ring_) return nullptr;
  // The reader's copies of the frames this block overwrites happened before its last position store.
  (void)readPos_.load(std::memory_order_acquire);
  return ring_.get() + static_cast<size_t>(writePos_.load()) * BytesPerFrame();
}

void zeAudioOutDevice::CommitBlock() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    int32_t next = writePos_.load() + kBlockFrames;
    writePos_.store(next >= kRingFrames ? 0 : next);
  }
  dataReady_.notify_all();
}

int zeAudioOutDevice::FramesBehindWriter(int writePos) const {
  int distance = writePos - readPos_;
  return distance < 0 ? distance + kRingFrames : distance;
}

int zeAudioOutDevice::GetAvailable() const { return FramesBehindWriter(writePos_.load()) - appliedDelay_; }

bool zeAudioOutDevice::ReadSamples(void* destination, int frames, int waitMs) {
  const int bytesPerFrame = BytesPerFrame();
  auto* out = static_cast<uint8_t*>(destination);
  if (!ring_ || frames <= 0 || frames > kRingFrames) {
    if (frames > 0 && out) std::memset(out, 0, static_cast<size_t>(frames) * bytesPerFrame);
    droppedCount_.fetch_add(1);
    return false;
  }
  int writePos = writePos_.load();
  int delay;
  if (autoDelay_.load()) {
    const int oldDelay = appliedDelay_;
    delay = targetDelay_.load();
    appliedDelay_ = delay;
    const int behind = FramesBehindWriter(writePos);
    if (behind > frames + delay + kMargin || oldDelay != delay) {
      crossfadeFrom_ = readPos_;
      // A reader the writer has nearly lapped has no old sound to fade from: the writer is already
      // writing over it.
      crossfadePending_ = behind + frames + kMargin <= kRingFrames;
      const int lead = static_cast<int>((static_cast<float>(frames) / kBlockFrames + 1.0f) * kBlockFrames);
      int position = writePos - (delay + lead);
      readPos_ = position < 0 ? position + kRingFrames : position;
    }
  } else {
    delay = appliedDelay_;
  }

  if (FramesBehindWriter(writePos) - delay < frames) {
    if (waitMs > 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      tavplatform::clock::WaitForMs(lock, dataReady_, waitMs, [&] { return writePos_.load() != writePos; });
      writePos = writePos_.load();
    }
    if (FramesBehindWriter(writePos) - delay < frames) {
      droppedCount_.fetch_add(1);
      std::memset(out, 0, static_cast<size_t>(frames) * bytesPerFrame);
      return false;
    }
  }

  if (crossfadePending_) {
    Crossfade(out, crossfadeFrom_, readPos_, frames);
    crossfadePending_ = false;
  } else {
    CopyOut(out, readPos_, frames);
  }
  readPos_ = (readPos_ + frames) % kRingFrames;
  return true;
}

void zeAudioOutDevice::CopyOut(uint8_t* destination, int from, int frames) const {
  const size_t bytesPerFrame = BytesPerFrame();
  const int first = std::min(frames, kRingFrames - from);
  std::memcpy(destination, ring_.get() + from * bytesPerFrame, first * bytesPerFrame);
  if (first < frames) std::memcpy(destination + first * bytesPerFrame, ring_.get(), (frames - first) * bytesPerFrame);
}

void zeAudioOutDevice::Crossfade(uint8_t* destination, int from, int to, int frames) const {
  const int channels = channels_;
  const int ringSamples = kRingFrames * channels;
  const int total = frames * channels;
  const float step = 1.0f / static_cast<float>(frames);
  int a = from * channels;
  int b = to * channels;
  const uint8_t* ring = ring_.get();
  float w = 0.0f;
  for (int n = 0; n < total; ++n) {
    const int channel = n % channels;
    if (format_ == kAudioOutputFloat32Planar) {
      if (n % frames == 0) w = 0.0f;
    } else if (channel == 0 && n > 0) {
      w += step;
    }
    switch (format_) {
      case kAudioOutputInt16: {
        const double mixed = (SampleAt<int16_t>(ring, b) / 32767.0 * w + SampleAt<int16_t>(ring, a) / 32767.0 * (1.0f - w)) * 32767.0 + 0.5;
        const int16_t value = static_cast<int16_t>(std::clamp(mixed, -32768.0, 32767.0));
        std::memcpy(destination + n * 2, &value, 2);
        break;
      }
      case kAudioOutputInt32: {
        const double mixed = (SampleAt<int32_t>(ring, b) / 2147483648.0 * w +
                              SampleAt<int32_t>(ring, a) / 2147483648.0 * (1.0f - w)) * 2147483648.0 + 0.5;
        const int32_t value = static_cast<int32_t>(std::clamp(mixed, -2147483648.0, 2147483647.0));
        std::memcpy(destination + n * 4, &value, 4);
        break;
      }
      case kAudioOutputFloat32:
      case kAudioOutputFloat32Planar: {
        const float value = (1.0f - w) * SampleAt<float>(ring, a) + SampleAt<float>(ring, b) * w;
        std::memcpy(destination + n * 4, &value, 4);
        if (format_ == kAudioOutputFloat32Planar) w += step;
        break;
      }
    }
    if (++a == ringSamples) a = 0;
    if (++b == ringSamples) b = 0;
  }
}
