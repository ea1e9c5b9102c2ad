#include "zeapi/output/zeOutputAudioDevice.h"

#include <cstdio>
#include <cstring>

#include "zeapi/afx/zeAudioOut.h"

namespace {

_audioDeviceInfo OutputDeviceRecord(const char* name, int channels, int32_t kind) {
  _audioDeviceInfo info;
  std::snprintf(info.id, sizeof info.id, "%s", name);
  std::snprintf(info.name, sizeof info.name, "%s", name);
  info.channelCount = channels;
  info.formatCount = 1;
  info.formats[0] = zeAudioFormat(48000, 32);
  info.formats[0].isFloat = 1;
  for (int i = 0; i < 16; ++i) std::snprintf(info.channelNames[i], sizeof info.channelNames[i], "Channel %d", i + 1);
  info.deviceNumber = 0x1234;
  info.deviceKind = kind;
  return info;
}

}  // namespace

zeOutputAudioDevice::zeOutputAudioDevice(const char* name, int channels, int32_t kind, zeAudioOutputFormat format,
                                         void* owner)
    : zeAudioOutDevice(OutputDeviceRecord(name, channels, kind), owner) {
  format_ = format;
}

std::unique_ptr<zeOutputAudioDevice> AttachOutputAudioDevice(zeAudioOut* mixer, const char* name, int channels,
                                                             int32_t kind, zeAudioOutputFormat format, void* owner) {
  if (!mixer) return nullptr;
  auto device = std::make_unique<zeOutputAudioDevice>(name, channels, kind, format, owner);
  mixer->AddDevice(device.get());
  return device;
}
