#pragma once
// A logical ASIO input (input kind 10): an audio input bound to one driver of the ASIO table. It owns
// no driver: opening finds the driver by the identifier and binds the input to a slot (the first
// binding starts the driver); starting and stopping set and clear the slot's running bit; the
// physical device's audio thread delivers every input block, all channels in interleaved float.
#include <string>

#include "zeapi/input/zeAudioInDevice.h"

class zeAudioInDeviceASIO : public zeAudioInDevice {
 public:
  explicit zeAudioInDeviceASIO(void* owner = nullptr);
  ~zeAudioInDeviceASIO() override;

  int Open(const std::string& id, int channels, zeAudioInputFormat format) override;
  void StartDevice() override;
  void StopDevice() override;

  // From the physical device, under its lock: the driver's input record (announced by Open once the lock
  // is free), and its channel count after a restart.
  void BindToDriver(const _audioDeviceInfo& record, const std::string& id);
  void SetDriverChannels(int channels);

  int GetDeviceIndex() const { return deviceIndex_; }
  bool IsInitialized() const { return initialized_; }

 private:
  int32_t deviceIndex_ = -1;
  bool initialized_ = false;
};
