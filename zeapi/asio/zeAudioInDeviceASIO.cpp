#include "zeapi/asio/zeAudioInDeviceASIO.h"

#include "zeapi/asio/zePhysicalASIODevice.h"
#include "zeapi/base/zeMessage.h"

zeAudioInDeviceASIO::zeAudioInDeviceASIO(void*) : zeAudioInDevice(kInputASIO) { sampleFormat_ = AUDIO_IN_FORMAT_FLOAT; }

zeAudioInDeviceASIO::~zeAudioInDeviceASIO() {
  if (initialized_) {
    zePhysicalASIODevice::StopInputDevice(this, deviceIndex_);
    zePhysicalASIODevice::ShutdownInputDevice(this, deviceIndex_);
  } else {
    zeMessage(kMessageTypeInfo, "[ASIO]: Destroying uninitialized device");
  }
}

int zeAudioInDeviceASIO::Open(const std::string& id, int, zeAudioInputFormat) {
  initialized_ = zePhysicalASIODevice::InitializeInputDevice(this, id, &deviceIndex_);
  if (!initialized_) return -1;
  // Announced once the driver's lock is free: the observer takes its own locks, and a thread holding
  // those while it waits for the driver's lock (a collector deleting an input) would deadlock.
  NotifyDeviceChange(this);
  return 0;
}

// An input whose identifier was never found reaches the out-of-range assertion and touches nothing.
void zeAudioInDeviceASIO::StartDevice() { zePhysicalASIODevice::StartInputDevice(this, deviceIndex_); }

void zeAudioInDeviceASIO::StopDevice() { zePhysicalASIODevice::StopInputDevice(this, deviceIndex_); }

void zeAudioInDeviceASIO::BindToDriver(const _audioDeviceInfo& record, const std::string& id) {
  SetDriverChannels(record.channelCount);
  SetName(record.name);
  SetUUID(id);
}

void zeAudioInDeviceASIO::SetDriverChannels(int channels) {
  channelCount_ = channels;
  audioChannelCount_ = channels;
}
