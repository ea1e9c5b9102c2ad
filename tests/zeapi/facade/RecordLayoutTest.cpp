// TavCore builds the engine's records through the exported constructors and fills them by offset:
// each record's size, the place of every named field and the defaults are fixed to the byte.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "zeapi/public/IBHRender.h"

namespace {

enum Kind { kI32, kF32, kF64, kU8, kPtr, kU64 };
struct Default {
  size_t offset;
  Kind kind;
  double value;
};

// Constructs T over bytes that are not zero, so a default the constructor forgets shows.
template <typename T>
std::vector<uint8_t> Constructed() {
  alignas(T) static uint8_t storage[sizeof(T)];
  std::memset(storage, 0xA5, sizeof(T));
  T* record = new (storage) T();
  std::vector<uint8_t> bytes(storage, storage + sizeof(T));
  record->~T();
  return bytes;
}

double Read(const std::vector<uint8_t>& bytes, const Default& d) {
  auto get = [&](auto value) {
    std::memcpy(&value, &bytes[d.offset], sizeof(value));
    return static_cast<double>(value);
  };
  switch (d.kind) {
    case kI32: return get(int32_t{});
    case kF32: return get(float{});
    case kF64: return get(double{});
    case kU8: return get(uint8_t{});
    case kU64: return get(uint64_t{});
    case kPtr: return get(uintptr_t{});
  }
  return -1;
}

template <typename T>
void ExpectDefaults(const char* name, size_t size, std::initializer_list<Default> defaults) {
  SCOPED_TRACE(name);
  EXPECT_EQ(sizeof(T), size);
  const std::vector<uint8_t> bytes = Constructed<T>();
  for (const Default& d : defaults) EXPECT_EQ(Read(bytes, d), d.value) << "offset 0x" << std::hex << d.offset;
}

TEST(PublicRecords, SizesAndDefaultsMatchByte) {
  ExpectDefaults<zeNDIFinderSettings>("zeNDIFinderSettings", 24, {{0x00, kU8, 1}, {0x08, kPtr, 0}, {0x10, kPtr, 0}});
  ExpectDefaults<zeRenderCreateOptions>("zeRenderCreateOptions", 56,
                                        {{0x08, kI32, 0}, {0x0C, kU8, 1}, {0x0D, kU8, 0}, {0x10, kI32, 0},
                                         {0x18, kU8, 1}, {0x20, kPtr, 0}, {0x28, kPtr, 0}, {0x30, kU64, 0}});
  ExpectDefaults<_prerollImageProps>("_prerollImageProps", 16, {{0x00, kPtr, 0}, {0x08, kI32, 0}, {0x0C, kI32, 0}});
  ExpectDefaults<_endBehaviorProps>("_endBehaviorProps", 24,
                                    {{0x00, kI32, 0}, {0x04, kF32, 1.0}, {0x08, kF32, 0}, {0x0C, kF32, 0},
                                     {0x10, kF32, 0}, {0x14, kF32, 1.0}});
  ExpectDefaults<_audioChannelInfo>("_audioChannelInfo", 268,
                                    {{0x000, kF32, 1.0}, {0x004, kF32, 0}, {0x008, kI32, 0}, {0x00C, kI32, 0},
                                     {0x108, kI32, 0}});
  ExpectDefaults<_triggerProps>("_triggerProps", 17368,
                                {{0x0000, kI32, 0}, {0x0010, kI32, 0}, {0x0014, kI32, 0}, {0x0018, kF32, 0},
                                 {0x0024, kF32, 0}, {0x0028, kI32, 4}, {0x002C, kI32, 0}, {0x0030, kU64, 0},
                                 {0x0038, kI32, 0}, {0x003C, kF32, 1.0}, {0x004C, kF32, 1.0}, {0x0050, kU8, 1},
                                 // channel 0, channel 1 and channel 63: level 1, one output, output i
                                 {0x0054, kF32, 1.0}, {0x005C, kI32, 1}, {0x0060, kI32, 0}, {0x0064, kI32, 0},
                                 {0x0054 + 268, kF32, 1.0}, {0x005C + 268, kI32, 1}, {0x0060 + 268, kI32, 1},
                                 {0x0054 + 63 * 268 + 12, kI32, 63}, {0x4354, kI32, -1}, {0x4358, kF32, 1.0},
                                 {0x435C, kF32, 0.0}, {0x4360, kI32, 0}, {0x4368, kF64, 0}, {0x4370, kF64, 0},
                                 {0x4378, kI32, 0}, {0x4380, kU64, 0}, {0x43D0, kU64, 0}});
  ExpectDefaults<_playbackBehaviorProps>("_playbackBehaviorProps", 80,
                                         {{0x00, kI32, 0}, {0x04, kI32, 0}, {0x08, kF32, 0}, {0x0C, kI32, 0},
                                          {0x10, kF32, 0}, {0x14, kU64, 0}, {0x48, kU64, 0}});
  ExpectDefaults<_prerollVideoProps>("_prerollVideoProps", 200,
                                     {{0x20, kI32, 0}, {0x70, kF32, 1.0}, {0x78, kF64, 0}, {0x80, kF64, 0},
                                      {0x88, kF64, 0}, {0x90, kF64, 0}, {0x98, kU8, 0}, {0x9C, kI32, 0},
                                      {0xA0, kF32, 0}, {0xAC, kF32, 0}, {0xB0, kU8, 1}, {0xB8, kF64, 0}});
  ExpectDefaults<_prerollAudioProps>("_prerollAudioProps", 168,
                                     {{0x70, kF32, 1.0}, {0x98, kU8, 0}, {0x9C, kI32, 0}, {0xA0, kF64, 0}});
  ExpectDefaults<_prerollLiveVideoProps>("_prerollLiveVideoProps", 96,
                                         {{0x40, kI32, 0}, {0x44, kI32, 0}, {0x48, kU8, 0}, {0x4C, kI32, 0},
                                          {0x50, kU8, 0}, {0x54, kI32, 0}, {0x58, kU8, 0}, {0x5C, kI32, 0}});
  ExpectDefaults<_audioChannelRouting>("_audioChannelRouting", 260, {{0x000, kI32, 0}, {0x004, kI32, 0}, {0x100, kI32, 0}});
  ExpectDefaults<zeAudioFormat>("zeAudioFormat", 12, {{0, kI32, 44100}, {4, kI32, 16}});
  ExpectDefaults<_audioDeviceInfo>("_audioDeviceInfo", 9232,
                                   {{0x0000, kU8, 0}, {0x0080, kU8, 0}, {0x0100, kI32, 2}, {0x0104, kI32, 1},
                                    {0x0108, kI32, 44100}, {0x010C, kI32, 16}, {0x0108 + 63 * 12, kI32, 44100},
                                    {0x0408, kU8, 0}, {0x2407, kU8, 0}, {0x2408, kI32, 0}, {0x240C, kI32, 0}});
  ExpectDefaults<_audioRoutingInfo>("_audioRoutingInfo", 17156, {{0, kI32, 0}, {4, kF32, 0}, {17152, kI32, 0}});
}

TEST(PublicRecords, StringsAreEmptyAfterConstruction) {
  _prerollVideoProps video;
  _prerollAudioProps audio;
  _prerollLiveVideoProps live;
  EXPECT_TRUE(video.path.empty() && audio.path.empty() && live.deviceID.empty() && live.audioDeviceID.empty());
  EXPECT_STREQ(zeRenderCreateOptions().installPath, "");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct Place {
  const char* name;
  size_t actual, expected;
};
#define ZE_AT(type, field, offset) Place{#type "::" #field, offsetof(type, field), offset}

TEST(PublicRecords, NamedFieldsSitAtTheirOffsets) {
  const Place places[] = {
      ZE_AT(zeRenderCreateOptions, renderAPI, 0x08), ZE_AT(zeRenderCreateOptions, advancedStatsMask, 0x10),
      ZE_AT(zeRenderCreateOptions, ndiFinder, 0x18), ZE_AT(zeRenderCreateOptions, reserved, 0x30),
      ZE_AT(_triggerProps, slot, 0x10), ZE_AT(_triggerProps, cropRect, 0x18),
      ZE_AT(_triggerProps, positionAlignment, 0x28), ZE_AT(_triggerProps, endBehavior, 0x38),
      ZE_AT(_triggerProps, autoPlay, 0x50), ZE_AT(_triggerProps, channels, 0x54), ZE_AT(_triggerProps, volume, 0x435C),
      ZE_AT(_triggerProps, grouped, 0x4360), ZE_AT(_triggerProps, triggerTime, 0x4368),
      ZE_AT(_triggerProps, delay, 0x4370), ZE_AT(_triggerProps, groupNumber, 0x4378),
      ZE_AT(_prerollVideoProps, playbackBehavior, 0x20), ZE_AT(_prerollVideoProps, playRate, 0x70),
      ZE_AT(_prerollVideoProps, inspector, 0x98), ZE_AT(_prerollVideoProps, hardwareDecoding, 0xB0),
      ZE_AT(_prerollVideoProps, premultipliedAlpha, 0xC0), ZE_AT(_prerollAudioProps, audioMode, 0x9C),
      ZE_AT(_prerollAudioProps, startPosition, 0xA0), ZE_AT(_prerollLiveVideoProps, modeIndex, 0x44),
      ZE_AT(_prerollLiveVideoProps, useInspectorAudio, 0x50), ZE_AT(_prerollLiveVideoProps, renderIndex, 0x54),
      ZE_AT(_prerollLiveVideoProps, alphaType, 0x5C), ZE_AT(_audioDeviceInfo, channelNames, 0x0408),
      ZE_AT(_audioDeviceInfo, deviceNumber, 0x2408), ZE_AT(_audioDeviceInfo, deviceKind, 0x240C),
      ZE_AT(zeTarget, rotation, 0x28), ZE_AT(zeTarget, scale, 0x30), ZE_AT(zeTarget, buffer, 0x40),
      ZE_AT(zeTarget, buffer2, 0x50), ZE_AT(zeTarget, value, 0x60), ZE_AT(zeTarget, opacity, 0x6C),
      ZE_AT(zeTarget, transitionDuration, 0x70), ZE_AT(zeTarget, backgroundColor, 0x78),
      ZE_AT(zeSlideElement, inTransition, 16), ZE_AT(zeSlideElement, outTransition, 224),
      ZE_AT(zeSlideElement, effects, 432), ZE_AT(zeSlideElement, pixelWidth, 456),
      ZE_AT(zeSlideElement, scaleMode, 476), ZE_AT(zeSlideElement, opacity, 488),
      ZE_AT(zeSlideElement, buildsSeparately, 492), ZE_AT(zeMediaData, decoder, 24), ZE_AT(zeMediaData, title, 88),
      ZE_AT(zeMediaData, nativeRotation, 120), ZE_AT(zeMediaData, hasAlpha, 129),
      ZE_AT(zeTransitionFrameRequestInfo, source, 208), ZE_AT(zeTransitionFrameRequestInfo, count, 240),
      ZE_AT(IBHRender::VideoInput, deviceID, 8), ZE_AT(IBHRender::VideoInput, modeIndex, 40),
      ZE_AT(IBHRender::VideoInput, audioDeviceID, 48), ZE_AT(IBHRender::VideoInput, audioChannels, 88),
      ZE_AT(IBHRender::VideoInput, audioLevel, 96), ZE_AT(IBHRender::VideoInput, alphaType, 104),
      ZE_AT(zeOutputStreamProps, destinationCount, 196672), ZE_AT(zeOutputStreamProps, encoderType, 196696),
      ZE_AT(zeOutputStreamProps, frameRate, 196712), ZE_AT(zeOutputStreamProps, writerFlag, 196720),
      ZE_AT(zeOutputStreamProps, audioRouting, 196724), ZE_AT(zeOutputStreamProps, gopSize, 200884),
      ZE_AT(zeOutputStreamProps, segmentDuration, 200888),
      ZE_AT(zeTickerProperties, scrollRate, 8), ZE_AT(zeTickerProperties, startPosition, 16),
      ZE_AT(zeTickerProperties, shouldRepeat, 24), ZE_AT(zeTickerProperties, repeatDistance, 32),
      ZE_AT(zeTickerProperties, crossSize, 56), ZE_AT(zeTickerProperties, segmentLengths, 64),
      ZE_AT(zeTickerProperties, segmentOriginX, 88), ZE_AT(zeTickerProperties, segmentOriginY, 92),
      ZE_AT(zeTickerProperties, hasFade, 96), ZE_AT(zeTickerProperties, fadeLeft, 100),
      ZE_AT(zeTickerProperties, fadeRight, 104), ZE_AT(zeTickerProperties, continueFrom, 112),
      ZE_AT(zeTickerProperties, shadowEnabled, 120), ZE_AT(zeTickerProperties, shadowOffset, 124),
      ZE_AT(zeTickerProperties, shadowRadius, 128), ZE_AT(zeTickerProperties, shadowAngle, 132),
  };
  for (const Place& p : places) EXPECT_EQ(p.actual, p.expected) << p.name;
  EXPECT_EQ(sizeof(zeTarget), 392u);
  EXPECT_EQ(sizeof(zeSlideElement), 496u);
  EXPECT_EQ(sizeof(zeTransition), 200u);
  EXPECT_EQ(sizeof(IBHRender::VideoInput), 112u);
  EXPECT_EQ(sizeof(IBHRender::VideoInputInfo), 16u);
  EXPECT_EQ(sizeof(IBHRender::BeamwayInput), 64u);
  EXPECT_EQ(sizeof(zeOutputStreamProps), 200896u);
  EXPECT_EQ(sizeof(zeTickerProperties), 136u);
}
#pragma GCC diagnostic pop

}  // namespace
