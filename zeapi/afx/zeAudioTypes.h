#pragma once
// The records and enumerations the audio engine shares with its producers, its devices and the
// facade: sample formats, device and channel records, the sample packet of a client queue.
#include <cstdint>
#include <cstring>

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

struct zeAudioFormat {
  int32_t sampleRate = 44100;
  int32_t bitsPerSample = 16;
  int32_t isFloat = 0;
};

struct _audioDeviceInfo {
  char id[128] = {};
  char name[128] = {};
  int32_t channelCount = 2;
  int32_t formatCount = 1;
  zeAudioFormat formats[64];
  char channelNames[64][128] = {};
  int32_t index = 0;
  int32_t kind = 0;
};

struct _audioChannelInfo {
  float level = 1.0f;
  float delay = 0.0f;
  int32_t targetCount = 0;
  int32_t targets[64] = {};
};
using zeAudioChannelInfo = _audioChannelInfo;

struct _audioChannelRouting {
  int32_t count = 0;
  int32_t channels[64] = {};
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
