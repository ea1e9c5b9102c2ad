#pragma once
// What the audio engine shares with its producers and devices beside the facade's audio records
// (zeapi/public/zeAudioTypes.h): sample formats, resampling states, the sample packet of a client
// queue.
#include <cstdint>
#include <cstring>

#include "zeapi/public/zeAudioTypes.h"

// The sample layout of an output device's ring.
enum zeAudioOutputFormat : int32_t {
  kAudioOutputInt16 = 0,
  kAudioOutputInt32 = 1,
  kAudioOutputFloat32 = 2,
  kAudioOutputFloat32Planar = 3,
};

inline int zeAudioBytesPerSample(zeAudioOutputFormat format) { return format == kAudioOutputInt16 ? 2 : 4; }

enum zeResampleState : int32_t {
  RESAMPLE_STATE_IDLE = 0,
  RESAMPLE_STATE_CONTRACTING = 1,
  RESAMPLE_STATE_EXPANDING = 2,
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
