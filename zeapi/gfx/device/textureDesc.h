#pragma once
// The description a texture is created from. The device clamps width, pitch, height and size; the
// texture cache keys on the size and format fields.
#include <cstdint>
#include <iosfwd>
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

// The descriptor dump: "textureDesc:" and one "  label: value" line per field.
std::ostream& operator<<(std::ostream& out, const textureDesc& desc);

enum texturePixelFormat : int32_t {
  texturePixelFormatR8 = 0,
  texturePixelFormatR16 = 1,
  texturePixelFormatRGB = 2,
  texturePixelFormatRGBA = 3,
  texturePixelFormatBGRA = 4,
  texturePixelFormatR16F = 5,
  texturePixelFormatDepth32 = 6,
  texturePixelFormatRGBA16 = 7,
  texturePixelFormatBGRASRGB = 8,
  texturePixelFormatRG8 = 9,
  texturePixelFormatRG16 = 10,
  texturePixelFormatNV12 = 11,
  texturePixelFormatP010 = 12,
};

enum textureAccess : int32_t {
  textureAccessReadback = 0,
  textureAccessDynamic = 1,
  textureAccessDefault = 2,
  textureAccessRenderTarget = 3,
  textureAccessRenderTargetB = 4,
  textureAccessDepthStencil = 5,
  textureAccessStream = 6,
};

enum zeTextureWrapMode : int32_t {
  zeTextureWrapBorder = 0,
  zeTextureWrapClamp = 1,
  zeTextureWrapRepeat = 2,
  zeTextureWrapMirror = 3,
  zeTextureWrapMirrorOnce = 4,
  zeTextureWrapClampToZero = 5,
};

// Bytes per pixel of a format's CPU pixels (0 for the planar formats).
int32_t BytesPerPixel(int32_t format);
