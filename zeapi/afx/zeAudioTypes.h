#pragma once
// What the audio engine shares with its producers and devices beside the facade's audio records
// (zeapi/public/zeAudioTypes.h): sample formats, resampling states, the sample packet of a client
// queue.
#include <cstdint>
#include <cstdlib>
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

// The sample layout of an audio block an input delivers.
enum zeAudioInputFormat : int32_t {
  AUDIO_IN_FORMAT_INT16 = 0,
  AUDIO_IN_FORMAT_INT24 = 1,
  AUDIO_IN_FORMAT_INT32 = 2,
  AUDIO_IN_FORMAT_FLOAT = 3,
  AUDIO_IN_FORMAT_FLOAT_P = 4,
  AUDIO_IN_FORMAT_INT16_P = 5,
};

// 0 for a value outside the formats.
inline int zeAudioInputBytesPerSample(zeAudioInputFormat format) {
  switch (format) {
    case AUDIO_IN_FORMAT_INT16:
    case AUDIO_IN_FORMAT_INT16_P:
      return 2;
    case AUDIO_IN_FORMAT_INT24:
      return 3;
    case AUDIO_IN_FORMAT_INT32:
    case AUDIO_IN_FORMAT_FLOAT:
    case AUDIO_IN_FORMAT_FLOAT_P:
      return 4;
  }
  return 0;
}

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

// Makes the packet hold `bytes` bytes of samples, its buffer grown when smaller (never shrunk, so a
// producer allocates only for a longer block); false, the packet unchanged, when memory ran out.
inline bool zeFitSamplePacket(SAMPLE_HEADER& packet, int32_t bytes) {
  if (packet.dwCapacity < bytes) {
    void* grown = std::realloc(packet.lpData, static_cast<size_t>(bytes));
    if (!grown) return false;
    packet.lpData = static_cast<double*>(grown);
    packet.dwCapacity = bytes;
  }
  packet.dwBytes = bytes;
  return true;
}

// Copies text into a fixed record field, cut to fit and always terminated.
template <size_t N>
inline void zeCopyText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  if (text) std::strncpy(field, text, N - 1);
}
