#pragma once
// A renderer that keeps what an input submits: each frame's size, stride, format, bytes and number,
// and each block of sound (its shape, and the first sample of its last channel), its samples kept as
// interleaved floats for 16-bit and planar float blocks.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/slide/zeInputRenderer.h"

namespace tavtest {

struct SubmittedFrame {
  int width, height, stride;
  zeIOPixelFormat format;
  std::vector<uint8_t> bytes;
  int number = 0;
};

class InputFrameRecorder : public zeInputRenderer {
 public:
  zeTexture* GetVideoTexture(int, int*, int*) override { return nullptr; }
  int GetFieldOrder() override { return -1; }
  int AddAudioObj(zeAudioObj*) override { return 0; }
  bool RemoveAudioObj(zeAudioObj*) override { return false; }
  void SetAudioInput(zeBaseInput*) override {}
  void SetVideoInput(zeBaseInput*) override {}
  zeBaseInput* GetAudioInput() override { return nullptr; }
  zeBaseInput* GetVideoInput() override { return nullptr; }
  std::string GetVideoInputName() override { return {}; }
  void ReleaseGpuObjects() override {}
  void QueueVideoFrame(zeBaseInput*, const uint8_t* data, int width, int height, int stride, zeIOPixelFormat format,
                       int number, bool) override {
    std::lock_guard lock(mutex);
    frames.push_back({width, height, stride, format, std::vector<uint8_t>(data, data + static_cast<size_t>(stride) * height),
                      number});
  }
  void ProcessAudioData(zeBaseInput*, const void* data, int samples, int channels, zeAudioInputFormat format, int,
                        int rate) override {
    std::lock_guard lock(mutex);
    float last = 0.0f;
    if (format == AUDIO_IN_FORMAT_FLOAT_P) {
      const auto* planes = static_cast<const uint8_t* const*>(data);
      last = reinterpret_cast<const float*>(planes[channels - 1])[0];
    } else if (format == AUDIO_IN_FORMAT_INT16) {
      last = static_cast<const int16_t*>(data)[channels - 1] / 32768.0f;
    }
    audio.push_back({samples, channels, format, rate, last});
    for (int s = 0; s < samples; ++s) {
      for (int c = 0; c < channels; ++c) {
        if (format == AUDIO_IN_FORMAT_INT16) {
          interleaved.push_back(static_cast<const int16_t*>(data)[s * channels + c] / 32768.0f);
        } else if (format == AUDIO_IN_FORMAT_FLOAT_P) {
          interleaved.push_back(static_cast<const float* const*>(data)[c][s]);
        }
      }
    }
  }
  struct Sound {
    int samples, channels;
    zeAudioInputFormat format;
    int rate;
    float lastChannelFirst;
  };
  size_t Frames() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
  size_t Sounds() {
    std::lock_guard lock(mutex);
    return audio.size();
  }
  size_t Samples() {
    std::lock_guard lock(mutex);
    return interleaved.size();
  }
  std::mutex mutex;
  std::vector<SubmittedFrame> frames;
  std::vector<Sound> audio;
  std::vector<float> interleaved;
};

}  // namespace tavtest
