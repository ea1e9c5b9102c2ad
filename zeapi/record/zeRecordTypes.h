#pragma once
// What the recording shares between its outputs and encoders beside the facade's stream records
// (zeapi/public/zeRecordTypes.h): the plane layout the encoder asks for and one queued frame.
#include <cstdint>

#include "zeapi/public/zeRecordTypes.h"

// Conversion kinds: 0/1 RGBA, 2 packed 4:2:2, 4 planar 4:2:0, 7 10-bit 4:2:2, 8 16-bit 4:4:4:4,
// 9 semi-planar 4:2:0 (NV12), 10 64-bit RGBA-ordered YUVA.
struct zeEncoderFrameLayout {
  int32_t kind = 0;
  int32_t planeCount = 0;
  int32_t pitch[4] = {};
  int32_t rows[4] = {};
};

// Where a frame's planes are read from. Planes live in memory the owner maps (GPU pack buffers);
// CPU-made frames point at their planes directly.
class zeRecordPlaneSource {
 public:
  virtual ~zeRecordPlaneSource() = default;
  // The plane's first byte (rows at the layout's pitch); null when it cannot be mapped.
  virtual const uint8_t* MapPlane(uint32_t bufferIndex, int plane) = 0;
  virtual void UnmapPlane(uint32_t bufferIndex, int plane) = 0;
  // Called on the mapping thread as it ends.
  virtual void ThreadEnds() {}
};

struct recordOutputFrame {
  const uint8_t* planes[4] = {};  // used when the encoder has no plane source
  uint8_t* audio = nullptr;       // 16-bit interleaved stereo
  uint32_t bufferIndex = 0;
  int32_t audioSampleFrames = 0;
  int32_t audioCapacity = 0;
  int32_t streamIndex = 0;
  double time = 0.0;
  int64_t pts = 0;
  // Samples of this frame already handed to the audio encoder: a retried frame does not add them
  // twice.
  bool audioConsumed = false;
  int32_t audioFailures = 0;
};
