#pragma once
// The public records a scene object is triggered with: the trigger record and the playback and end
// behaviour of players. TavCore builds them only through the exported constructors and the engine
// copies them whole, so each layout is fixed to the byte (tails included).
#include <cstdint>

#include "zeapi/public/zeAudioTypes.h"
#include "zeapi/public/zeExport.h"

// TavCore builds both with the exported constructors and copies them byte for byte, so the layout
// (tail included) is fixed.
struct _playbackBehaviorProps {
  ZE_EXPORT _playbackBehaviorProps();
  int32_t behavior;  // 0 play once, 1 loop, 2 loop loopCount times, 3 loop for loopDuration
  int32_t loopCount;
  float loopDuration;
  int32_t softLoop;  // 1 crossfade at the loop point
  float softLoopDuration;
  uint8_t reserved[60];
};

struct _endBehaviorProps {
  ZE_EXPORT _endBehaviorProps();
  int32_t mode;  // 1 fades to `color` at the end
  float duration;
  float color[4];
};

// The trigger record TavCore fills (through the exported constructor) and the facade copies whole
// into the object: placement, crop, end behaviour, audio routing, grouping and timing.
struct _triggerProps {
  ZE_EXPORT _triggerProps();
  int32_t x, y, width, height;
  int32_t slot;
  int32_t scaleMode;
  float cropRect[4];  // left, top, right, bottom in natural pixels; used when right and bottom are set
  int32_t positionAlignment;
  int32_t flipMode;
  uint8_t reserved0[8];
  _endBehaviorProps endBehavior;
  bool autoPlay;
  _audioChannelInfo channels[64];
  int32_t reserved1;
  float level;
  float volume;
  int32_t grouped;
  double triggerTime;
  double delay;
  int32_t groupNumber;
  uint8_t padding[4];
  uint8_t reserved2[88];

  bool HasCrop() const { return cropRect[2] != 0.0f && cropRect[3] != 0.0f; }
};

