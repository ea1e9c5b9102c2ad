#pragma once
// Records the facade, the record output and the media encoder hand each other: a stream's
// properties, the plane layout the encoder wants, one queued frame and the status report.
#include <cstdint>

#include "zeapi/afx/zeAudioTypes.h"
#include "zeapi/base/zeEnums.h"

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

struct _streamStatus {
  double elapsed = 0.0;
  int32_t repeated = 0;
  int32_t dropped = 0;
  int32_t dropEvents = 0;
  int32_t framesCaptured = 0;
  int32_t state = 0;
};
