#pragma once
// The record a recording or stream is made from (TavCore fills it; the record output and its encoder
// copy it whole) and the status its callback receives. The layout is fixed to the byte.
#include <cstdint>

#include "zeapi/afx/zeAudioTypes.h"

// One destination of a recording; its first word is the destination kind.
struct zeOutputStreamDestination {
  int32_t kind;
  uint8_t data[12288];
};

struct zeOutputStreamProps {
  ZE_EXPORT zeOutputStreamProps();
  zeOutputStreamDestination destinations[16];  // left untouched by the constructor
  int32_t destinationCount;
  int32_t videoBitRate;
  int32_t bufferSize;
  int32_t minBitRate;
  int32_t maxBitRate;
  int32_t audioBitRate;
  int32_t encoderType;  // zeEncoderType
  int32_t width;
  int32_t height;
  double frameRate;
  bool interlaced;
  _audioChannelRouting audioRouting[16];
  int32_t keyframeInterval;
  double segmentSize;
};

struct _streamStatus {
  double elapsed = 0.0;  // seconds since the first frame
  int32_t repeated = 0;
  int32_t dropped = 0;
  int32_t dropEpisodes = 0;
  int32_t captured = 0;
  int32_t state = 0;  // 3 starting, 2 streaming or writing, 4 reconnecting, 5 failed, 0 stopped
};
