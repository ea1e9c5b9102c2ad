#pragma once
// The engine's small vocabulary: display names of its enumerations, video mode naming and the
// mapping of the public render-API selector to a device kind. The texts appear in logs.
#include <cstdint>
#include <iosfwd>
#include <string>

#include "zeapi/zeExport.h"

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

// The kind of a live input device, fixed when the input is made. No device is made of the kinds
// without a name here.
enum inputDeviceType : int32_t {
  kInputDirectShowVideo = 1,
  kInputDeckLink = 2,
  kInputNDI = 6,
  kInputWaveIn = 8,
  kInputASIO = 10,
  kInputDirectShowAudio = 11,
  kInputAirPlay = 12,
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

enum zeGfxDeviceType : int32_t {
  kGfxDeviceBase = 0,
  kGfxDeviceOpenGL = 1,
  kGfxDeviceNone = 2,
  kGfxDeviceDirect3D11 = 3,
};

std::string to_string(zeEncoderType value);
std::string to_string(zeErrorCode value);
std::string to_string(zeOutputDeviceType value);
std::string to_string(zeIOFieldDominance value);
std::string to_string(zeIOPixelFormat value);
// Any value outside 1 to 8 fails an assertion and gives an empty text.
std::string to_string(const zePreviewLocation value);

ZE_EXPORT std::ostream& operator<<(std::ostream& out, zeEncoderType value);
ZE_EXPORT std::ostream& operator<<(std::ostream& out, zeErrorCode value);
ZE_EXPORT std::ostream& operator<<(std::ostream& out, zePreviewLocation value);
std::ostream& operator<<(std::ostream& out, zeOutputDeviceType value);
std::ostream& operator<<(std::ostream& out, zeIOFieldDominance value);
std::ostream& operator<<(std::ostream& out, zeIOPixelFormat value);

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

namespace ze {

bool IsInterlaced(zeIOFieldDominance dominance);

namespace convert {
zeGfxDeviceType RenderAPI(zeRenderAPIType api);
}  // namespace convert

}  // namespace ze
