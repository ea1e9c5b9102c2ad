#pragma once
// Kept this low because the core hands whole targets to outputs as well as to layers.
#include <cstdint>

// The core's public target (392 bytes). Layer targets read the first 120 bytes; the rest travels
// unchanged wherever a whole target is kept or forwarded.
struct zeTarget {
  float srcRect[4];  // x, y, width, height
  float rect[4];
  float pivot[2];
  double rotation;
  float scale;
  int32_t flipMode;
  float srcSize[2];
  const uint8_t* buffer;  // width x height x 4 bytes, copied by the engine
  int32_t bufferWidth, bufferHeight;
  const uint8_t* buffer2;
  int32_t buffer2Width, buffer2Height;
  uint64_t value;
  int32_t blendMode;
  float opacity;
  double transitionDuration;
  float backgroundColor[4];
  char name[256];
};
