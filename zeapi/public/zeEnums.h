#pragma once
// The engine's enumerations the facade's operations take and answer, and the video mode record.
// The texts the engine logs for them are its own (zeapi/base/zeEnums.h); the stream operators
// below are exported.
#include <cstdint>
#include <iosfwd>
#include <string>

#include "zeapi/public/zeExport.h"

enum zeEncoderType : int32_t {
  kEncoderZivRes422Proxy = 0,
  kEncoderZivRes422LT = 1,
  kEncoderZivRes422 = 2,
  kEncoderZivRes422HQ = 3,
  kEncoderH264 = 4,
  kEncoderH265 = 5,
  kEncoderHAP = 6,
  kEncoderHAPAlpha = 7,
  kEncoderHAPQ = 8,
  kEncoderZivRes4444 = 9,
  kEncoderZivResXQ = 10,
  kEncoderHAPQAlpha = 11,
  kEncoderH264Software = 12,
  kEncoderH265Software = 13,
  kEncoderNotch = 14,
};

enum zeErrorCode : int32_t {
  kErrorNone = 0,
  kErrorOpenGLContext = 1,
  kErrorInvalidGfxDevice = 2,
};

enum zeOutputDeviceType : int32_t {
  kOutputGeneric = 0,
  kOutputDVI = 1,
  kOutputDecklink = 2,
  kOutputAJA = 3,
  kOutputNDI = 4,
  kOutputSyphon = 5,
  kOutputDirectShow = 6,
  kOutputRecord = 8,
  kOutputWindowed = 9,
};

enum zeIOFieldDominance : int32_t {
  kFieldUnknown = -1,
  kFieldProgressive = 0,
  kFieldLowerFirst = 1,
  kFieldUpperFirst = 2,
  kFieldSegmentedFrame = 4,
};

enum zeIOPixelFormat : int32_t {
  kPixelUnknown = -1,
  kPixelYUY2 = 0,
  kPixelUYVY = 1,
  kPixelRGB24 = 2,
  kPixelRGBA32 = 3,
  kPixelBGRA32 = 4,
  kPixelYUVA = 5,
};

enum zePreviewLocation : int32_t {
  kPreviewLeadingSidebar = 1,
  kPreviewInspector = 2,
  kPreviewVideoInputBin = 3,
  kPreviewTrailingSidebar = 4,
  kPreviewLayerStrip = 5,
  kPreviewWorkspace = 6,
  kPreviewVideoInputPreferenceTab = 7,
  kPreviewWindowedOutput = 8,
};

enum zeRenderAPIType : int32_t {
  kRenderAPINone = -1,
  kRenderAPIOpenGL = 0,
  kRenderAPINull = 1,
  kRenderAPIDirect3D11 = 2,
};

ZE_EXPORT std::ostream& operator<<(std::ostream& out, zeEncoderType value);
ZE_EXPORT std::ostream& operator<<(std::ostream& out, zeErrorCode value);
ZE_EXPORT std::ostream& operator<<(std::ostream& out, zePreviewLocation value);

// A video mode of an input or output.
struct zeIOMode {
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  float frameRate = 0.0f;  // frames or fields per second
  zeIOFieldDominance fieldDominance = kFieldUnknown;
  zeIOPixelFormat pixelFormat = kPixelUnknown;

  // "1080i29.97", "625i25 PAL", "1024x768p60" ...
  std::string Description() const;
  void EnsureName();
  // Frames per second: half the field rate of an interlaced mode.
  float GetFrameRate() const;
};
