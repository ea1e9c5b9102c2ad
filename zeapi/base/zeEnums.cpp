#include "zeapi/base/zeEnums.h"

#include <cmath>
#include <cstdio>
#include <ostream>

#include "zeapi/base/zeMessage.h"

std::string to_string(zeEncoderType value) {
  static const char* const kNames[] = {"ZivRes 422 Proxy",
                                       "ZivRes 422LT",
                                       "ZivRes 422",
                                       "ZivRes 422HQ",
                                       "H.264",
                                       "H.265",
                                       "HAP",
                                       "HAP Alpha",
                                       "HAPQ",
                                       "ZivRes 4444",
                                       "ZivRes XQ",
                                       "HAPQ Alpha",
                                       "H.264 (Software)",
                                       "H.265 (Software)",
                                       "Notch"};
  if (value < 0 || value > 14) return std::string();
  return kNames[value];
}

std::string to_string(zeErrorCode value) {
  switch (value) {
    case kErrorOpenGLContext:
      return "Failed to create OpenGL context";
    case kErrorInvalidGfxDevice:
      return "Invalid gfx device";
    default:
      return "No Error";
  }
}

std::string to_string(zeOutputDeviceType value) {
  switch (value) {
    case kOutputGeneric:
      return "Generic";
    case kOutputDVI:
      return "DVI";
    case kOutputDecklink:
      return "Decklink";
    case kOutputAJA:
      return "AJA";
    case kOutputNDI:
      return "NDI";
    case kOutputSyphon:
      return "Syphon";
    case kOutputDirectShow:
      return "DirectShow";
    case kOutputRecord:
      return "Record";
    case kOutputWindowed:
      return "WindowedOutput";
  }
  return std::string();
}

std::string to_string(zeIOFieldDominance value) {
  switch (value) {
    case kFieldUnknown:
      return "Unknown";
    case kFieldProgressive:
      return "Progressive";
    case kFieldLowerFirst:
      return "Lower First";
    case kFieldUpperFirst:
      return "Upper First";
    case kFieldSegmentedFrame:
      return "Segmented Frame";
  }
  return "Unknown";
}

std::string to_string(zeIOPixelFormat value) {
  switch (value) {
    case kPixelUnknown:
      return "Unknown";
    case kPixelYUY2:
      return "YUY2";
    case kPixelUYVY:
      return "UYVY";
    case kPixelRGB24:
      return "RGB24";
    case kPixelRGBA32:
      return "RGBA32";
    case kPixelBGRA32:
      return "BGRA32";
    case kPixelYUVA:
      return "YUVA";
  }
  return "Unknown";
}

std::string to_string(const zePreviewLocation value) {
  switch (value) {
    case kPreviewLeadingSidebar:
      return "Leading Sidebar Preview";
    case kPreviewInspector:
      return "Inspector Preview";
    case kPreviewVideoInputBin:
      return "Video Input Bin Preview";
    case kPreviewTrailingSidebar:
      return "Trailing Sidebar Preview";
    case kPreviewLayerStrip:
      return "Layer Strip Preview";
    case kPreviewWorkspace:
      return "Workspace Preview";
    case kPreviewVideoInputPreferenceTab:
      return "Video Input Preference Tab Preview";
    case kPreviewWindowedOutput:
      return "Windowed Output Preview";
  }
  ZE_ASSERT(false, "invalid zePreviewLocation: " + std::to_string(static_cast<int32_t>(value)));
  return std::string();
}

std::ostream& operator<<(std::ostream& out, zeEncoderType value) { return out << to_string(value); }
std::ostream& operator<<(std::ostream& out, zeErrorCode value) { return out << to_string(value); }
std::ostream& operator<<(std::ostream& out, zePreviewLocation value) { return out << to_string(value); }
std::ostream& operator<<(std::ostream& out, zeOutputDeviceType value) { return out << to_string(value); }
std::ostream& operator<<(std::ostream& out, zeIOFieldDominance value) { return out << to_string(value); }
std::ostream& operator<<(std::ostream& out, zeIOPixelFormat value) { return out << to_string(value); }

namespace {

struct StandardMode {
  int32_t width;
  int32_t height;
  float rate;  // 0: any rate
  const char* prefix;
  const char* suffix;
};

const StandardMode kStandardModes[] = {
    {720, 480, static_cast<float>(30000.0 / 1001.0), "525", " NTSC"},
    {720, 480, static_cast<float>(60000.0 / 1001.0), "525", " NTSC"},
    {720, 480, static_cast<float>(24000.0 / 1001.0), "525", " NTSC"},
    {720, 576, 25.0f, "625", " PAL"},
    {720, 576, 50.0f, "625", " PAL"},
    {1280, 720, 0.0f, "720", ""},
    {1920, 1080, 0.0f, "1080", ""},
    {2048, 1556, static_cast<float>(24000.0 / 1001.0), "2K", ""},
    {2048, 1556, 24.0f, "2K", ""},
    {2048, 1556, 25.0f, "2K", ""},
    {2048, 1080, 0.0f, "2K", " DCI"},
    {3840, 2160, 0.0f, "4K", ""},
    {4096, 2160, 0.0f, "4K", " DCI"},
    {7680, 4320, 0.0f, "8K", ""},
    {8192, 4320, 0.0f, "8K", " DCI"},
};

std::string RateText(float rate) {
  const double nearest = std::round(static_cast<double>(rate));
  char text[64];
  if (std::fabs(static_cast<double>(rate) - nearest) < 0.001) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(nearest));
  } else {
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(rate));
  }
  return text;
}

}  // namespace

std::string zeIOMode::Description() const {
  const char* scan = ze::IsInterlaced(fieldDominance) ? "i" : "p";
  const std::string rate = RateText(frameRate);
  for (const StandardMode& mode : kStandardModes) {
    if (mode.width != width || mode.height != height) continue;
    if (mode.rate != 0.0f &&
        std::fabs(static_cast<double>(frameRate) - static_cast<double>(mode.rate)) >= 0.001) {
      continue;
    }
    return std::string(mode.prefix) + scan + rate + mode.suffix;
  }
  return std::to_string(width) + "x" + std::to_string(height) + scan + rate;
}

void zeIOMode::EnsureName() {
  if (name.empty()) name = Description();
}

float zeIOMode::GetFrameRate() const {
  return ze::IsInterlaced(fieldDominance) ? frameRate / 2.0f : frameRate;
}

namespace ze {

bool IsInterlaced(zeIOFieldDominance dominance) {
  return dominance == kFieldLowerFirst || dominance == kFieldUpperFirst || dominance == kFieldSegmentedFrame;
}

namespace convert {
zeGfxDeviceType RenderAPI(zeRenderAPIType api) {
  switch (api) {
    case kRenderAPINone: return kGfxDeviceBase;
    case kRenderAPIOpenGL: return kGfxDeviceOpenGL;
    case kRenderAPINull: return kGfxDeviceNone;
    case kRenderAPIDirect3D11: return kGfxDeviceDirect3D11;
  }
  ZE_ASSERT(false, "Unhandled zeRenderAPIType: " + std::to_string(static_cast<int32_t>(api)));
  return kGfxDeviceBase;
}
}  // namespace convert

}  // namespace ze
