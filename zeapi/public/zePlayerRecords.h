#pragma once
// The public records a player copies or fills: playback and end behaviour (built by TavCore with
// the engine's constructors) and the transport status a player publishes each frame.
#include <cstdint>

#include "zeapi/public/zeTexObjRecords.h"

struct _transportStatus {
  int32_t playing = 0;
  int32_t scrubbing = 0;
  double playRate = 0.0;
  double frameRate = 0.0;
  double position = 0.0;
  double remaining = 0.0;
  double peakLevels[64] = {};
  double rmsLevels[64] = {};
  int32_t channelCount = 0;
  int32_t loopIteration = 0;
};
