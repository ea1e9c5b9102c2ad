#pragma once
// The public records a player copies or fills: playback and end behaviour (built by TavCore with
// the engine's constructors) and the transport status a player publishes each frame.
#include <cstdint>

struct _playbackBehaviorProps {
  int32_t mode = 0;  // 0 play once, 1 loop, 2 loop loopCount times, 3 loop for loopTime
  int32_t loopCount = 0;
  float loopTime = 0.0f;
  int32_t loopTransition = 0;  // 1 crossfade at the loop point
  float crossfadeDuration = 0.0f;
};

struct _endBehaviorProps {
  int32_t fadeAtEnd = 0;
  float fadeAtEndDuration = 1.0f;
  float reserved = 1.0f;
};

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
