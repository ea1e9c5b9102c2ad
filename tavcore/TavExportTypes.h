#pragma once
// The records and host functions the instance exports take (declared in host/TavExports.h). Below
// every controller, so that each controller's interface can name them.
#include <cstdint>

#include "tavcore/TavCoreTypes.h"

extern "C" {

typedef uint64_t TavTriggerHandle;
typedef uint64_t TavClientContext;  // pointer-sized, travels unchanged with a trigger request

// The state of a timed playback session; all zero when there is no such session.
// The first, second and third names are those of hosts written before the fields had names.
struct TavTimedPlaybackStatus {
  union {
    double time;  // seconds on the timeline
    double first;
  };
  union {
    int32_t playState;  // 0 stopped, 1 playing, 2 unavailable (timecode)
    int32_t second;
  };
  int32_t padding;
  union {
    double frameRate;
    double third;
  };
};

// One source image of tavGenerateTransitionImages.
struct TavSourceImage {
  int32_t value;
  int32_t width;
  int32_t height;
  int32_t padding;
  const void* pixels;
};

struct TavNDIFinderSettings {
  uint8_t localSources;  // non-zero: list the NDI sources of this machine
  uint8_t padding[7];
  const char* groups;          // or null
  const char* extraAddresses;  // or null
};

struct TavServiceConfig {
  void* reserved;    // not read
  const char* name;  // or null: the name stays
};

// Host functions. Records and bytes passed to them live only during the call.
typedef void (*TavDeviceFunction)(const void* device, void* user);
// change: 0 arrived, 1 removed, 2 changed.
typedef void (*TavDeviceChangedFunction)(const void* device, int32_t change, void* user);
typedef void (*TavMessageFunction)(const uint8_t* bytes, int32_t length, void* user);
typedef void (*TavClockSourceChangedFunction)(void* context);
typedef void (*TavCodecFunction)(const uint32_t* codecs, int32_t count, void* user);
typedef void (*TavMediaMetadataFunction)(const void* metadata, int32_t length, const void* media, void* user);
typedef void (*TavSnapshotFunction)(const void* pixels, int32_t width, int32_t height, void* further);
typedef void (*TavNDIModeFunction)(const void* mode, void* user);
typedef void (*TavBufferFunction)(const void* buffer, int64_t byteCount, void* user);
typedef void (*TavResiRecordFunction)(const void* record, void* user);
typedef void (*TavLinkFunction)(void* user, int kind, TavDataOut* data, void* context);

}  // extern "C"

static_assert(sizeof(TavTimedPlaybackStatus) == 24);
static_assert(sizeof(TavSourceImage) == 24);
static_assert(sizeof(TavNDIFinderSettings) == 24);
static_assert(sizeof(TavServiceConfig) == 16);
