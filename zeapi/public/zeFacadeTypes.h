#pragma once
// Records and enumerations that cross the library boundary through IBHRender beside the ones the
// lower layers own. TavCore fills or reads them byte for byte, so each layout is fixed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zeapi/gfx/device/zeCOLOR.h"
#include "zeapi/base/zeTarget.h"
#include "zeapi/gfx/fx/zeFXTypes.h"
#include "zeapi/input/zeInputTypes.h"
#include "zeapi/zeExport.h"

// The layer index that addresses the inspector.
ZE_EXPORT extern const int32_t kLayerIndexInspector;

enum zeDeviceType : int32_t {
  kDeviceTypeVideoOutput = 0,
  kDeviceTypeAudioOutput = 1,
  kDeviceTypeVideoInput = 2,
  kDeviceTypeAudioInput = 3,
};

// How an input's alpha is read: 1 and 2 get special handling, others are straight.
enum zeAlphaType : int32_t { kAlphaStraight = 0, kAlphaPremultiplied = 1, kAlphaIgnore = 2 };

enum zeAudioInBehaviorMode : int32_t {
  AUDIO_IN_BEHAVIOR_OFF = 0,
  AUDIO_IN_BEHAVIOR_ON = 1,
  AUDIO_IN_BEHAVIOR_AUTO_OFF = 2,
  AUDIO_IN_BEHAVIOR_AUTO_ON = 3,
};

struct zeAudioInputLevel {
  double rmsDB = -100.0;
  double peakDB = -100.0;
  bool clipped = false;
};

struct zeAudioInputStatus {
  std::string uuid;
  std::vector<zeAudioInputLevel> channels;
};

// The common part of every slide element record (496 bytes).
struct zeSlideElement {
  float x = 0, y = 0, width = 0, height = 0;
  std::optional<zeTransition> inTransition;
  std::optional<zeTransition> outTransition;
  std::vector<zeEffect> effects;
  int32_t pixelWidth = 0, pixelHeight = 0;
  float rotation = 0;
  float offsetX = 0, offsetY = 0;
  int32_t scaleMode = 1;
  int32_t positionAlignment = 4;
  int32_t flipMode = 0;
  float opacity = 1.0f;
  int32_t buildsSeparately = 0;
};

struct zeSlideVideoElement;
struct zeSlideLiveVideoElement;

// What MediaFileOpen learns of a file; the caller owns the record.
struct zeMediaData {
  int32_t width = 0, height = 0;
  float frameRate = 0, duration = 0;
  int32_t audioChannels = 0;
  std::string decoder;
  std::string artist;
  std::string title;
  int32_t nativeRotation = 0;
  int32_t kind = 0;  // 1 audio only, 2 still image, 3 video
  bool hardwareDecoding = true;
  bool hasAlpha = false;
};

// The frames of a transition between two images, asked for by ImagesForTransition.
struct zeTransitionFrameRequestInfo {
  std::optional<zeTransition> transition;
  const uint8_t* source = nullptr;
  const uint8_t* destination = nullptr;
  int32_t imageWidth = 0, imageHeight = 0;
  int32_t width = 0, height = 0;
  int32_t count = 0;
};
