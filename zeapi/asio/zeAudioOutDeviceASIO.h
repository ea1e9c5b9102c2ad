#pragma once
// A logical ASIO output: an output device of the mixer bound to one driver of the ASIO table. It owns
// no driver: opening binds it to a slot of its physical device (the first binding starts the
// driver), starting and stopping set and clear the slot's running bit, and destroying it empties the
// slot. The mixer writes interleaved float; the physical device's audio thread reads it.
#include "zeapi/afx/zeAudioOutDevice.h"

class zeAudioOutDeviceASIO : public zeAudioOutDevice {
 public:
  zeAudioOutDeviceASIO(const _audioDeviceInfo& info, void* owner);
  ~zeAudioOutDeviceASIO() override;

  void Start() override;
  void Close() override;
  void Stop() override;
  bool Open() override;

  // From the physical device: the driver's output record and channel count. A restart of the same
  // driver gives the same count: left unwritten then, as the mixer reads it meanwhile.
  void BindToDriver(const _audioDeviceInfo& record);
  void SetDriverChannels(int channels) {
    if (channels_ != channels) channels_ = channels;
  }

  int GetDeviceIndex() const { return deviceIndex_; }
  bool IsInitialized() const { return initialized_; }

 private:
  int32_t deviceIndex_;
  bool initialized_ = false;
};
