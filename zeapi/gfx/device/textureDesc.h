#pragma once
// The description a texture is created from. The device clamps width, pitch, height and size; the
// texture cache keys on the size and format fields.
#include <cstdint>
#include <string>

struct textureDesc {
  int32_t width = 0;
  int32_t pitch = 0;  // bytes per row
  int32_t height = 0;
  int32_t size = 0;  // bytes
  int32_t hasAlpha = 0;
  int32_t plane = 0;
  uint8_t* base = nullptr;    // CPU pixels as allocated; the texture frees them
  uint8_t* buffer = nullptr;  // initial, aligned pixels
  int32_t uploadFormat = 3;
  int32_t format = 3;
  int32_t access = 2;
  int32_t sampleMode = 1;
  int32_t wrapMode = 0;
  uint8_t isYUV2 = 0;
  uint8_t canCache = 1;
  float originOffsetX = 0.0f;
  uint8_t isShared = 0;
  uint8_t isSharedNoMutex = 0;

  std::string Dump() const;
};

// Format codes.
enum : int32_t {
  kTexFormatR8 = 0,
  kTexFormatR16 = 1,
  kTexFormatRGB24 = 2,
  kTexFormatRGBA8 = 3,
  kTexFormatBGRA8 = 4,
  kTexFormatR16F = 5,
  kTexFormatR32Typeless = 6,
  kTexFormatRGBA16 = 7,
  kTexFormatBGRA8sRGB = 8,
  kTexFormatNV12 = 11,
  kTexFormatP010 = 12,
};

// Access codes.
enum : int32_t {
  kTexAccessGPU = 0,
  kTexAccessDynamic = 1,
  kTexAccessDefault = 2,
  kTexAccessRenderTarget = 3,
  kTexAccessRenderTarget2 = 4,
  kTexAccessDepth = 5,
  kTexAccessDynamic2 = 6,
};
