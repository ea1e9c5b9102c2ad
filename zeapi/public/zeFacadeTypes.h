#pragma once
// Records and enumerations that cross the library boundary through IBHRender beside the ones the
// lower layers own. TavCore fills or reads them byte for byte, so each layout is fixed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zeapi/public/zeCOLOR.h"
#include "zeapi/public/zeTarget.h"
#include "zeapi/public/zeFXTypes.h"
#include "zeapi/public/zeExport.h"
#include "zeapi/public/zeTexObjRecords.h"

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

// One device of the live preview grid, as the facade's SetInputDevicesForLiveVideoPreview reads it.
struct videoInputDevice {
  std::string deviceID;
  std::string audioDeviceID;
  int32_t modeIndex = 0;
  int32_t unused[2] = {};
  int32_t alphaType = kAlphaStraight;
};
static_assert(sizeof(videoInputDevice) == 80 && offsetof(videoInputDevice, alphaType) == 76);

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

// A video or image element of a slide, played by a kept player that the next slide reuses when it
// shows the same file with the same settings.
struct zeSlideVideoElement : zeSlideElement {
  float sourceRect[4] = {};  // x, y, width, height; used when width or height is set
  std::string filePath;
  float nativeRotation = 0;
  bool cropEnabled = false;
  float cropInsets[4] = {};
  float customBounds[4] = {};
  float customScale = 0;
  int32_t mediaFlipMode = 0;
  _playbackBehaviorProps playbackBehavior;
  _endBehaviorProps endBehavior;
  float playRate = 1.0f;
  double inPoint = 0, outPoint = 0;
  double fadeInDuration = 0, fadeOutDuration = 0;
  int32_t retrigger = 3;  // 1 always (never reuse), 2 never, 3 automatic
  _audioChannelInfo channels[64];
  int32_t alphaType = 0;
};
// A live video input shown inside a slide, through the live object of a video input slot.
struct zeSlideLiveVideoElement : zeSlideElement {
  bool cropEnabled = false;
  float cropInsets[4] = {};
  float customBounds[4] = {};
  float customScale = 0;
  int32_t mediaFlipMode = 0;
  _audioChannelInfo channels[64];
  int32_t inputIndex = 0;
  bool drivesAutoOn = false;
};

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

// One picture through a list of effects, asked for by ApplyEffectsToImage (thumbnails of effects).
struct thumbnailUpdateRequestInfo {
  const uint8_t* input = nullptr;
  int32_t inputWidth = 0, inputHeight = 0;
  int32_t outputWidth = 0, outputHeight = 0;
  uint8_t* output = nullptr;
  std::vector<zeEffect> effects;
};

// Device-change flags.
enum zeDeviceChangeFlags : uint32_t {
  kDeviceArrived = 0x10,
  kDeviceRemoved = 0x20,
  kDeviceConfigurationMask = 0x300,
};

// Placement of a picture in a target.
enum zeScaleMode : int32_t { kScaleFit = 0, kScaleFill = 1, kScaleFree = 2 };

// Anchor 0 to 8: row x 3 + column, rows from the top.
using zePositionAlignment = int32_t;
// Bit 0 flips vertically, bit 1 horizontally.
using zeFlipMode = int32_t;

// A picture's insets, in the order the snapshot request gives them.
struct zeINSETSf {
  float i0 = 0, i1 = 0, i2 = 0, i3 = 0;
};

// What a still of an object shown outside the layers (the inspector's, the video input preview's)
// starts from: its pixel size, flip mode and native rotation in degrees.
struct zeShownObject {
  int32_t width = 0, height = 0;
  zeFlipMode flipMode = 0;
  int32_t rotation = 0;
};

// What the input status callback is told of a video input.
struct zeIODeviceStatus {
  std::string uuid;
  int32_t mode = 0;
  std::string name;
  uint8_t signal = 0;  // 1 while the input has a signal
};

using zeIODeviceStatusCallback = void (*)(const void* context, const zeIODeviceStatus* status);

class zeTexObj;

// The public ticker record the core fills and passes by reference: its layout (136 bytes) is shared
// with the core, so the fields the ticker does not read keep their places.
struct zeTickerProperties {
  int32_t direction = 0;  // 0 left, 1 right, 2 up, 3 down
  double scrollRate = 1.0;
  double startPosition = 1.0;
  bool shouldRepeat = true;
  double repeatDistance = 1.0;
  double reserved[2] = {0.0, 0.0};
  int32_t crossSize = 0;  // pixels across the scroll direction
  std::vector<int32_t> segmentLengths;
  float segmentOriginX = 0.0f;
  float segmentOriginY = 0.0f;
  bool hasFade = false;
  float fadeLeft = 0.0f;
  float fadeRight = 0.0f;
  zeTexObj* continueFrom = nullptr;  // the ticker whose scrolling this one continues; an update clears it
  bool shadowEnabled = false;
  float shadowOffset = 0.0f;
  float shadowRadius = 0.0f;
  float shadowAngle = 0.0f;
};
