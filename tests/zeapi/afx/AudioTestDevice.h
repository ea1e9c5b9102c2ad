#pragma once
// A base-class output device of any format and channel count, as SDI, NDI and record outputs use.
#include <cstring>
#include <string>

#include "zeapi/afx/zeAudioOutDevice.h"

class AudioTestDevice : public zeAudioOutDevice {
 public:
  AudioTestDevice(int channels, zeAudioOutputFormat format, int kind = 6, const std::string& name = "test")
      : zeAudioOutDevice(Record(channels, kind, name), nullptr) {
    channels_ = channels;
    format_ = format;
  }

  static _audioDeviceInfo Record(int channels, int kind, const std::string& name) {
    _audioDeviceInfo info;
    info.channelCount = channels;
    info.deviceKind = kind;
    zeCopyText(info.id, name.c_str());
    zeCopyText(info.name, name.c_str());
    return info;
  }

  int startCalls = 0;
  void Start() override {
    ++startCalls;
    zeAudioOutDevice::Start();
  }
};
