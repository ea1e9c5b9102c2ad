#pragma once
// The stream records of the facade: a stream's properties and destinations, and its status.
#include <cstdint>

#include "zeapi/public/zeAudioTypes.h"
#include "zeapi/public/zeEnums.h"

enum zeDestinationKind : int32_t {
  kDestinationOwnDash = 0,
  kDestinationOwnDashAlt = 1,
  kDestinationDash = 2,
  kDestinationHls = 3,
  kDestinationMov = 4,
  kDestinationMp4 = 5,
  kDestinationRtmp = 6,
};

struct zeOutputDestination {
  int32_t kind = 0;
  char url[8192] = {};
  char name[4096] = {};
};

struct zeOutputStreamProps {
  static constexpr int kMaxDestinations = 16;
  zeOutputDestination destinations[kMaxDestinations];
  int32_t destinationCount = 0;
  int32_t videoBitrate = 0;
  int32_t bufferSize = 0;
  int32_t minRate = 0;
  int32_t maxRate = 0;
  int32_t audioBitrate = 0;
  zeEncoderType encoderType = kEncoderH264;
  int32_t width = 0;
  int32_t height = 0;
  double frameRate = 0.0;
  uint8_t writerFlag = 0;
  _audioChannelRouting audioRouting[16];
  int32_t gopSize = 0;
  double segmentDuration = 0.0;
};

struct _streamStatus {
  double elapsed = 0.0;
  int32_t repeated = 0;
  int32_t dropped = 0;
  int32_t dropEvents = 0;
  int32_t framesCaptured = 0;
  int32_t state = 0;
};
