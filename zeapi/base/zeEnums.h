#pragma once
// The engine's small vocabulary: display names of the public enumerations (zeapi/public/zeEnums.h),
// video mode naming and the mapping of the public render-API selector to a device kind. The texts
// appear in logs.
#include <cstdint>
#include <iosfwd>
#include <string>

#include "zeapi/public/zeEnums.h"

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

std::ostream& operator<<(std::ostream& out, zeOutputDeviceType value);
std::ostream& operator<<(std::ostream& out, zeIOFieldDominance value);
std::ostream& operator<<(std::ostream& out, zeIOPixelFormat value);

namespace ze {

bool IsInterlaced(zeIOFieldDominance dominance);

namespace convert {
zeGfxDeviceType RenderAPI(zeRenderAPIType api);
}  // namespace convert

}  // namespace ze
