#include "zeapi/gfx/shader/zeInputShader.h"

#include <string>

#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeGfxObjectFactory.h"
#include "zeapi/base/zeMessage.h"

namespace {

struct ProgramChoice {
  const char* progressive;
  const char* deinterlaced;
  bool pair;  // de-interlacing loads one program per field
};

const ProgramChoice* ChoiceFor(int kind) {
  static const ProgramChoice kRGB{"RGBAIn", "DeinterlaceRGB", true};
  static const ProgramChoice kLuma{"YIn", "YIn", false};
  static const ProgramChoice kPacked{"YUV2RGB709", "DeinterlaceYUV2", true};
  static const ProgramChoice kPlanar{"YUVPlanarIn", "DeInterlaceYUVPlanar", true};
  static const ProgramChoice kBiPlanar{"YUVBiPlanarIn", "YUVBiPlanarIn", false};
  static const ProgramChoice kStacked{"YUV420Stacked", "YUV420Stacked", false};
  static const ProgramChoice kPackedAlpha{"YUV2RGB709", "YUV2RGB709", false};
  switch (kind) {
    case kUploadKindRGB:
    case kUploadKindRGB2:
      return &kRGB;
    case kUploadKindLuma:
      return &kLuma;
    case kUploadKindPacked422:
    case kUploadKindPacked422B:
      return &kPacked;
    case kUploadKindPlanar:
    case kUploadKindPlanarAlpha:
      return &kPlanar;
    case kUploadKindBiPlanar:
      return &kBiPlanar;
    case kUploadKindStacked420:
      return &kStacked;
    case kUploadKindPacked422Alpha:
      return &kPackedAlpha;
    default:
      return nullptr;
  }
}

bool ForcesAlpha(const uploadProps& props) {
  switch (props.formatKind) {
    case kUploadKindLuma:
    case kUploadKindPlanar:
    case kUploadKindStacked420:
      return true;
    case kUploadKindBiPlanar:
      return !props.hasAlpha;
    default:
      return false;
  }
}

}  // namespace

zeInputShader* zeInputShader::Alloc(zeGfxDevice* device) {
  if (!device || !device->factory) return nullptr;
  return device->factory->CreateInputShader(device);
}

int zeInputShader::Create(const uploadProps* props, bool deinterlace, int endColorMode, const zeCOLOR color,
                          bool mask) {
  useMask = mask;
  hScale = props->chromaWidthScale;
  vScale = props->chromaHeightScale;
  endColor = color;
  endOpacity = 0.0f;
  const ProgramChoice* choice = ChoiceFor(props->formatKind);
  if (!choice) {
    zeMessage(kMessageTypeError,
              std::string("ZE_ASSERT int zeInputShader::Create(const uploadProps *, bool, int, const zeCOLOR, "
                          "bool): We have no idea what shader to use: ") +
                  std::to_string(props->formatKind));
    return 0;
  }
  const int layout = props->formatKind == kUploadKindStacked420 ? kUploadStacked : props->formatCode;
  const bool forceAlpha = ForcesAlpha(*props);
  const bool fade = endColorMode != 0;
  if (!deinterlace) return LoadShader(choice->progressive, false, forceAlpha, layout, fade, props);
  if (!choice->pair) return LoadShader(choice->deinterlaced, false, forceAlpha, layout, fade, props);
  return LoadShader(choice->deinterlaced, false, forceAlpha, layout, fade, props) +
         LoadShader(choice->deinterlaced, true, forceAlpha, layout, fade, props);
}

void zeInputShader::BuildDefines(bool oddField, bool forceAlpha, int pixelLayout, bool fade,
                                 const uploadProps* props) {
  defines = zeDefineList{};
  // A shader without a device draws as a premultiplied one would.
  const bool premultiplied = !device || device->alphaDefinesFlag;
  if (premultiplied) defines.Add("PRE_MULT");
  if (fade) defines.Add("USE_END_COLOR");
  if (useMask) defines.Add("USE_MASK");
  if (oddField) defines.Add("IS_ODD");
  if (forceAlpha) {
    defines.Add("FORCE_ALPHA");
  } else {
    defines.Add("HAS_ALPHA");
    if (props->hasAlpha) zeGfxDevice::AddAlphaDefines(&defines, premultiplied, props->alphaType);
  }
  if (props->fullRange) defines.Add("FULL_RANGE");
  static const char* const kMatrices[] = {nullptr, "MATRIX_BT601", "MATRIX_BT709", "MATRIX_BT2020"};
  if (props->yuvMatrix >= zeYuvMatrixBT601 && props->yuvMatrix <= zeYuvMatrixBT2020)
    defines.Add(kMatrices[props->yuvMatrix]);
  if (pixelExact) {
    defines.Add("PIXEL_EXACT");
    if (props->chromaWidthScale == 1.0f && props->chromaHeightScale == 1.0f) defines.Add("CHROMA_EXACT");
  }
  if (props->formatKind == kUploadKindStacked420) defines.Add("STACKED");
  static const char* const kProfiles[] = {nullptr, "BT709", "DISPLAY_P3", "AdobeRGB1998", "BT2020", "ZIV_PHOTO_RGB"};
  if (props->colorProfile >= 1 && props->colorProfile <= 5) {
    defines.Add("USE_COLOR_PROFILE");
    defines.Add(kProfiles[props->colorProfile]);
  }
  static const char* const kOrders[] = {"BGRA", "ARGB", "RGBA", "ABGR"};
  if (pixelLayout >= 0 && pixelLayout <= 7) {
    defines.Add(kOrders[pixelLayout & 3]);
    if (pixelLayout >= 4) defines.Add("FORCE_ALPHA");
  } else if (pixelLayout == kUploadYUYV) {
    defines.Add("YUYV");
  } else if (pixelLayout == kUploadUYVY) {
    defines.Add("UYVY");
  } else if (pixelLayout == kUploadAYUV) {
    defines.Add("AYUV");
  } else if (pixelLayout == kUploadPlain10) {
    defines.Add("IS_10BIT");
  } else if (pixelLayout == kUploadPlain12) {
    defines.Add("IS_12BIT");
  } else if (pixelLayout == kUploadYUVA) {
    defines.Add("YUVA");
  }
}

int zeInputShader::LoadShader(const std::string&, bool, bool, int, bool, const uploadProps*) { return 0; }

bool zeInputShader::UseProgram(int, float) { return true; }
