#pragma once
// The fixed records that tell the host about devices. They cross into the host, so their layout is
// part of the exported interface: the asserts below hold it.
#include <cstddef>
#include <cstdint>

class zeBaseInput;
class zeBaseOutput;
struct _audioDeviceInfo;
struct zeIOMode;
struct zeOutputDescription;

extern "C" {

struct TavDeviceModeInfo {
  int32_t width;
  int32_t height;
  float frameRate;
  int32_t interlaced;
  char name[64];
};

struct TavAudioFormatInfo {
  int32_t sampleRate;
  int32_t bitsPerSample;
  int32_t sampleKind;  // 0 or 1 as the engine says; -1 for anything else
};

struct TavVideoOutputTail {
  int32_t primary;
  float left, top, width, height;
  int32_t further;
  int32_t capabilityOne;
  int32_t capabilityThree;
  int32_t internalKeying;
  int32_t externalKeying;
};

struct TavVideoInputTail {
  int32_t available;
  int32_t signal;
  int32_t detectsFormat;
  int32_t alpha;
  int32_t hasAudio;
  int32_t channelCount;
  int32_t formatCount;
  TavAudioFormatInfo formats[32];
  char channelNames[64][256];
};

struct TavVideoDeviceInfo {
  char displayName[256];
  char vendor[256];
  char model[256];
  char serial[256];
  TavDeviceModeInfo modes[128];
  union {
    TavVideoOutputTail output;
    TavVideoInputTail input;
  };
};

struct TavAudioDeviceInfo {
  TavAudioFormatInfo formats[32];
  char channelNames[64][256];
};

struct TavDeviceInfo {
  int32_t kind;  // 0 video output, 1 audio output, 2 video input, 3 audio input
  char uniqueId[256];
  char name[256];
  int32_t deviceType;
  int32_t count;    // video: filled modes; audio: channels
  int32_t current;  // video: current mode; audio: filled formats
  union {
    TavVideoDeviceInfo video;
    TavAudioDeviceInfo audio;
  };
};

}  // extern "C"

static_assert(sizeof(TavDeviceModeInfo) == 80);
static_assert(offsetof(TavDeviceInfo, deviceType) == 516);
static_assert(offsetof(TavDeviceInfo, video) == 528);
static_assert(offsetof(TavDeviceInfo, video.modes) == 1552);
static_assert(offsetof(TavDeviceInfo, video.output.primary) == 11792);
static_assert(offsetof(TavDeviceInfo, video.output.further) == 11812);
static_assert(offsetof(TavDeviceInfo, video.output.externalKeying) == 11828);
static_assert(offsetof(TavDeviceInfo, video.input.formats) == 11820);
static_assert(offsetof(TavDeviceInfo, video.input.channelNames) == 12204);
static_assert(offsetof(TavDeviceInfo, audio.channelNames) == 912);
static_assert(sizeof(TavDeviceInfo) == 28588);

namespace rendering {

inline constexpr int32_t kVideoOutputRecord = 0;
inline constexpr int32_t kCustomOutputType = 5;
inline constexpr int32_t kVideoInputRecord = 2;

// One mode entry; nothing when either is null.
void ModeInfoFromMode(TavDeviceModeInfo* entry, const zeIOMode* mode);
// A video output's record; the output must not be null. Fields the output has no value for keep
// what the record held.
void DeviceInfoFromVideoOutput(TavDeviceInfo& record, zeBaseOutput* output);
// The same from the output's description.
void DeviceInfoFromOutputDescription(TavDeviceInfo& record, const zeOutputDescription& output);
// What the core reads of an engine output: the engine's description of it. The engine's output
// class is its own, so a test of the core on a mock engine hands out stand-ins and describes them
// itself: SetOutputDescriber installs its describer (null: the engine's again) and returns the one
// it replaces.
using OutputDescriber = zeOutputDescription (*)(zeBaseOutput* output);
zeOutputDescription DescribeOutput(zeBaseOutput* output);
OutputDescriber SetOutputDescriber(OutputDescriber describer);
// An audio output's record from the engine's description.
void DeviceInfoFromAudioOutput(TavDeviceInfo& record, const _audioDeviceInfo& device);
// An audio input's record; the input must not be null. `maxChannels` caps the channel count (change
// notices report at most 16).
void DeviceInfoFromAudioInput(TavDeviceInfo& record, zeBaseInput* input, int32_t maxChannels = 64);
// A video input's record; the input must not be null. Its sound's areas are written only when it has
// sound.
void DeviceInfoFromVideoInput(TavDeviceInfo& record, zeBaseInput* input);

// Bounded copy: stops at the first zero byte, fills the rest of the field with zeros.
template <size_t N>
void CopyText(char (&field)[N], const char* text, size_t length) {
  size_t n = 0;
  while (n < N && n < length && text[n] != '\0') ++n;
  for (size_t i = 0; i < N; ++i) field[i] = i < n ? text[i] : '\0';
}

}  // namespace rendering
