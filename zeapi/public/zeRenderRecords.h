#pragma once
// The facade's creation options and the preroll records players are made from. TavCore builds each
// through its exported constructor and then overwrites what it knows, so the defaults and the
// layout (tails included) are fixed to the byte.
#include <cstdint>
#include <string>

#include "zeapi/public/zeTexObjRecords.h"
#include "zeapi/public/zeExport.h"

struct zeNDIFinderSettings {
  ZE_EXPORT zeNDIFinderSettings();
  bool showLocalSources;
  const char* groups;    // comma-separated, null for the default groups
  const char* extraIPs;  // null for none
};

struct zeRenderCreateOptions {
  ZE_EXPORT zeRenderCreateOptions();
  const char* installPath;
  int32_t renderAPI;  // zeRenderAPIType; 2 falls back to OpenGL when the GPU check fails
  bool blendGroups;
  bool directInputIndexing;
  uint32_t advancedStatsMask;
  zeNDIFinderSettings ndiFinder;
  uint64_t reserved;
};

struct _prerollImageProps {
  ZE_EXPORT _prerollImageProps();
  const uint8_t* pixels;  // width x height x 4 bytes, rows top down; copied
  int32_t width;
  int32_t height;
};

struct _prerollVideoProps {
  ZE_EXPORT _prerollVideoProps();
  std::string path;
  _playbackBehaviorProps playbackBehavior;
  float playRate;
  double inPoint;
  double outPoint;
  double fadeInDuration;
  double fadeOutDuration;
  bool inspector;
  int32_t nativeRotation;
  float cropRect[4];
  bool hardwareDecoding;
  double startPosition;
  int32_t premultipliedAlpha;  // left unset by the constructor
};

struct _prerollAudioProps {
  ZE_EXPORT _prerollAudioProps();
  std::string path;
  _playbackBehaviorProps playbackBehavior;
  float playRate;
  double inPoint;
  double outPoint;
  double fadeInDuration;
  double fadeOutDuration;
  bool inspector;
  int32_t audioMode;
  double startPosition;
};

// Every field has a default: a caller that skips one reads no leftover memory.
struct _prerollLiveVideoProps {
  ZE_EXPORT _prerollLiveVideoProps();
  std::string deviceID;  // or "useIndex" for a numbered video input slot
  std::string audioDeviceID;
  int32_t reserved;
  int32_t modeIndex;
  bool withAudio;
  int32_t scaleMode;
  bool useInspectorAudio;
  int32_t renderIndex;
  bool drivesAutoOn;
  int32_t alphaType;
};
