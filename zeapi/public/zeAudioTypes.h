#pragma once
// The audio records of the facade: device, format, channel and routing records.
#include <cstdint>
#include <algorithm>
#include <initializer_list>

#include "zeapi/public/zeExport.h"

enum zeAudioDeviceKind : int32_t {
  kAudioDeviceWave = 2,
  kAudioDeviceASIO = 3,
  kAudioDeviceSDI = 4,
  kAudioDeviceNDI = 5,
  kAudioDeviceRecord = 6,
};

// TavCore fills these with the library's exported constructors and reads them byte for byte.
struct zeAudioFormat {
  ZE_EXPORT zeAudioFormat();
  zeAudioFormat(int32_t rate, int32_t bits) : sampleRate(rate), bitsPerSample(bits) {}
  int32_t sampleRate;
  int32_t bitsPerSample;
  int32_t isFloat = 0;
};

struct _audioDeviceInfo {
  ZE_EXPORT _audioDeviceInfo();
  char id[128];
  char name[128];
  int32_t channelCount;
  int32_t formatCount;
  zeAudioFormat formats[64];
  char channelNames[64][128];
  int32_t deviceNumber;
  int32_t deviceKind;
};

struct _audioChannelInfo {
  ZE_EXPORT _audioChannelInfo();
  float level;
  float delay;
  int32_t outputCount;
  int32_t outputs[64];
};
using zeAudioChannelInfo = _audioChannelInfo;

struct _audioChannelRouting {
  ZE_EXPORT _audioChannelRouting();
  // A routing written out in place: the count and its first channels (the rest 0).
  _audioChannelRouting(int32_t used, std::initializer_list<int32_t> list) : count(used), channels{} {
    std::copy_n(list.begin(), std::min<size_t>(list.size(), 64), channels);
  }
  int32_t count;
  int32_t channels[64];
};

// The routing of a whole object; no engine operation reads it.
struct _audioRoutingInfo {
  ZE_EXPORT _audioRoutingInfo();
  int32_t count;
  _audioChannelInfo channels[64];
};

