#pragma once
// An output device on a wave device of the machine: six 3200-byte headers rotate between the
// device, which plays them, and a thread of ours that refills each returned header from the ring.
#include <atomic>
#include <memory>

#include "zeapi/afx/zeAudioOutDevice.h"
#include "zeapi/afx/zeWinAudioDeviceUtils.h"
#include "zeapi/base/zeCountingEvent.h"

namespace tavplatform::audio {
class WaveOut;
struct WaveHeader;
}  // namespace tavplatform::audio

class zeBufferQueue;
class zeThread;

class zeAudioOutDeviceWaveOut : public zeAudioOutDevice {
 public:
  static constexpr int kHeaderCount = 6;
  static constexpr int kHeaderBytes = 3200;

  zeAudioOutDeviceWaveOut(const _audioDeviceInfo& info, void* owner);
  ~zeAudioOutDeviceWaveOut() override;

  void Start() override;
  void Close() override;
  void Stop() override;
  bool Open() override;

  // Fills records with "System Setting" first, then the wave output devices; never more than max.
  // Without records, the number of records a full list needs.
  static int FindDevices(_audioDeviceInfo* records, int max);

  bool IsRunning() const { return running_.load(); }
  tavplatform::audio::WaveOut* GetWaveOut() const { return waveOut_.get(); }

 private:
  void StartInternal();
  void StopInternal();
  // Waits for the output thread (one whose stop ran out of time too), then lets go of its queue and
  // the device it wrote to.
  void ReleaseThreadAndDevice();
  void ThreadProc();
  void OnDone(tavplatform::audio::WaveHeader* header);

  WAVEOUTCAPSW caps_;
  std::atomic<bool> running_{false};
  std::unique_ptr<tavplatform::audio::WaveOut> waveOut_;
  std::unique_ptr<tavplatform::audio::WaveHeader[]> headers_;
  std::unique_ptr<uint8_t[]> headerData_;
  tavplatform::audio::WaveHeader* slots_[kHeaderCount] = {};
  std::unique_ptr<zeThread> procThread_;
  std::unique_ptr<zeBufferQueue> wavBuffer_;
  zeCountingEvent started_;
};
