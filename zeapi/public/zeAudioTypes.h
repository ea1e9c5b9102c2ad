#pragma once
// The records and enumerations the audio engine shares with its producers, its devices and the
// facade: sample formats, device and channel records, the sample packet of a client queue.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "zeapi/zeExport.h"

// The sample layout of an output device's ring.
enum zeAudioOutputFormat : int32_t {
  kAudioOutputInt16 = 0,
  kAudioOutputInt32 = 1,
  kAudioOutputFloat32 = 2,
  kAudioOutputFloat32Planar = 3,
};

inline int zeAudioBytesPerSample(zeAudioOutputFormat format) { return format == kAudioOutputInt16 ? 2 : 4; }

enum zeAudioDeviceKind : int32_t {
  kAudioDeviceWave = 2,
  kAudioDeviceASIO = 3,
  kAudioDeviceSDI = 4,
  kAudioDeviceNDI = 5,
  kAudioDeviceRecord = 6,
};

enum zeResampleState : int32_t {
  RESAMPLE_STATE_IDLE = 0,
  RESAMPLE_STATE_CONTRACTING = 1,
  RESAMPLE_STATE_EXPANDING = 2,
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

// One packet of a client's sample queue: frame-interleaved doubles owned by the producer.
struct SAMPLE_HEADER {
  double* lpData = nullptr;
  int32_t dwBytes = 0;
  int32_t dwCapacity = 0;
  double time = 0.0;
};

// Copies text into a fixed record field, cut to fit and always terminated.
template <size_t N>
inline void zeCopyText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  if (text) std::strncpy(field, text, N - 1);
}
