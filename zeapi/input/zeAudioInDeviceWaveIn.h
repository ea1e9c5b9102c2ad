#pragma once
// Sound-card capture: a wave input device of the virtual capture endpoints, 16-bit at 48000 Hz in
// six buffers of 800 frames (100 ms queued at the driver). Its capture thread hands every filled
// buffer to DeliverSamples and gives it back to the device. The wave input devices are listed by
// zeFindAudioInDevices (afx).
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/WaveIn.h"
#include "zeapi/input/zeAudioInDevice.h"

class zeAudioInDeviceWaveIn : public zeAudioInDevice {
 public:
  static constexpr int kBuffers = 6;
  static constexpr int kBufferFrames = 800;

  zeAudioInDeviceWaveIn();
  ~zeAudioInDeviceWaveIn() override;

  int Open(const std::string& id, int channels, zeAudioInputFormat format) override;
  void StartDevice() override;
  void StopDevice() override;

  bool IsRunning() const { return running_; }
  const std::string& SourcePath() const;

 private:
  void CaptureLoop();
  void JoinCaptureThread();

  std::array<tavplatform::audio::WaveInHeader, kBuffers> buffers_{};
  std::vector<std::vector<uint8_t>> data_;
  bool running_ = false;
  std::unique_ptr<tavplatform::audio::WaveIn> wave_;
  std::thread captureThread_;
  std::mutex eventLock_;
  std::condition_variable event_;
  std::vector<tavplatform::audio::WaveInHeader*> doneBuffers_;
  bool stopEvent_ = false;
};
