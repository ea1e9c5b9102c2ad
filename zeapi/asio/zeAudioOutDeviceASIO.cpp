#include "zeapi/asio/zeAudioOutDeviceASIO.h"

#include "zeapi/asio/zePhysicalASIODevice.h"
#include "zeapi/base/zeMessage.h"

zeAudioOutDeviceASIO::zeAudioOutDeviceASIO(const _audioDeviceInfo& info, void* owner)
    : zeAudioOutDevice(info, owner), deviceIndex_(info.deviceNumber) {
  format_ = kAudioOutputFloat32;
}

zeAudioOutDeviceASIO::~zeAudioOutDeviceASIO() {
  if (initialized_) {
    zePhysicalASIODevice::StopOutputDevice(this, deviceIndex_);
    zeAudioOutDevice::Close();
    zePhysicalASIODevice::ShutdownOutputDevice(this, deviceIndex_);
  } else {
    zeMessage(kMessageTypeInfo, "[ASIO] %s: Destroying uninitialized device", GetName());
  }
}

void zeAudioOutDeviceASIO::Start() {
  zeAudioOutDevice::Start();
  zePhysicalASIODevice::StartOutputDevice(this, deviceIndex_);
}

void zeAudioOutDeviceASIO::Close() {
  zePhysicalASIODevice::StopOutputDevice(this, deviceIndex_);
  zeAudioOutDevice::Close();
}

void zeAudioOutDeviceASIO::Stop() {
  zePhysicalASIODevice::StopOutputDevice(this, deviceIndex_);
  zeAudioOutDevice::Stop();
}

bool zeAudioOutDeviceASIO::Open() {
  initialized_ = zePhysicalASIODevice::InitializeOutputDevice(this, deviceIndex_);
  return initialized_;
}

void zeAudioOutDeviceASIO::BindToDriver(const _audioDeviceInfo& record) {
  channels_ = record.channelCount;
  SetDeviceInfo(record);
}
