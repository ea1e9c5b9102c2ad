#include "zeapi/gfx/image/zeJPG.h"

#include <turbojpeg.h>
// libjpeg's header needs FILE and size_t declared first.
#include <cstdio>
#include <cstdlib>
#include <csetjmp>
#include <cstring>
#include <algorithm>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "zeapi/base/zeFile.h"
#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/image/zeStillPlanes.h"
#include "zeapi/gfx/image/zeICCProfileInfo.h"

namespace {

constexpr int kMcuWidth[8] = {8, 16, 16, 8, 8, 32, 8, 0};
constexpr int kMcuHeight[8] = {8, 8, 16, 8, 16, 8, 32, 0};

int RoundUp(int value, int step) { return step > 0 ? (value + step - 1) / step * step : value; }

// Logs TurboJPEG's complaint; true when it was fatal.
bool ReportDecodeError(tjhandle handle) {
  const bool fatal = tjGetErrorCode(handle) == TJERR_FATAL;
  zeMessage(kMessageTypeError, fatal ? "Fatal error in JPG decode: %s" : "Non-fatal error in JPG decode: %s",
            tjGetErrorStr2(handle));
  return fatal;
}

struct JumpingErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  // The error that ended the decode, in libjpeg's words.
  char text[JMSG_LENGTH_MAX];
};

void JumpBack(j_common_ptr info) {
  auto* errors = reinterpret_cast<JumpingErrorManager*>(info->err);
  info->err->format_message(info, errors->text);
  zeMessage(kMessageTypeError, "libjpeg: %s", errors->text);
  longjmp(errors->jump, 1);
}

void QuietWarning(j_common_ptr, int) {}

// Nothing with a destructor lives in the frames that set a jump below.

// The APP2 ICC profile into `profile`; false after a libjpeg error.
bool ReadICCProfile(const uint8_t* data, uint32_t size, zeICCProfileInfo* profile) {
  jpeg_decompress_struct info;
  JumpingErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JumpBack;
  errors.base.emit_message = QuietWarning;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  JOCTET* bytes = nullptr;
  unsigned int length = 0;
  if (jpeg_read_icc_profile(&info, &bytes, &length)) {
    profile->Identify(bytes, static_cast<int32_t>(length));
    std::free(bytes);
  }
  jpeg_destroy_decompress(&info);
  return true;
}

uint8_t* InterleavedDecode(const uint8_t* data, uint32_t size, int* width, int* height, int* rowBytes, bool rgba) {
  jpeg_decompress_struct info;
  JumpingErrorManager errors;
  uint8_t* volatile pixels = nullptr;
  JSAMPROW* volatile rows = nullptr;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JumpBack;
  errors.base.emit_message = QuietWarning;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    std::free(pixels);
    std::free(rows);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  jpeg_read_header(&info, TRUE);
  const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  if (inks) {
    info.out_color_space = JCS_CMYK;
  } else if (rgba) {
    info.out_color_space = JCS_EXT_RGBA;
  }
  jpeg_start_decompress(&info);
  const size_t stride = static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components);
  pixels = static_cast<uint8_t*>(std::malloc(stride * info.output_height));
  rows = static_cast<JSAMPROW*>(std::malloc(sizeof(JSAMPROW) * info.output_height));
  if (!pixels || !rows) {
    jpeg_destroy_decompress(&info);
    std::free(pixels);
    std::free(rows);
    return nullptr;
  }
  for (JDIMENSION y = 0; y < info.output_height; ++y) rows[y] = pixels + stride * y;
  while (info.output_scanline < info.output_height)
    jpeg_read_scanlines(&info, rows + info.output_scanline, info.output_height - info.output_scanline);
  jpeg_finish_decompress(&info);
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  *rowBytes = static_cast<int>(stride);
  jpeg_destroy_decompress(&info);
  std::free(rows);
  if (inks) ze::InksToColour(pixels, *width, *height, *rowBytes, false);
  return pixels;
}

// Reads the picture through libjpeg to its last row, one row at a time; false after an error that
// ended the read, with its words in `errors`. A frame of a process or precision libjpeg does not
// decode (lossless, 12-bit) is no error here: `unsupported` tells it.
bool ReadsToTheEnd(const uint8_t* data, uint32_t size, JumpingErrorManager* errors, bool* unsupported) {
  jpeg_decompress_struct info;
  JSAMPROW volatile row = nullptr;
  info.err = jpeg_std_error(&errors->base);
  errors->base.error_exit = JumpBack;
  errors->base.emit_message = QuietWarning;
  errors->text[0] = 0;
  if (setjmp(errors->jump)) {
    const int code = errors->base.msg_code;
    *unsupported = code == JERR_SOF_UNSUPPORTED || code == JERR_BAD_PRECISION || code == JERR_NOT_COMPILED;
    jpeg_destroy_decompress(&info);
    std::free(row);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  jpeg_read_header(&info, TRUE);
  // Inks and every other kind read as libjpeg gives them: only whether the read ends matters.
  jpeg_start_decompress(&info);
  row = static_cast<JSAMPROW>(
      std::malloc(static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components)));
  if (row) {
    JSAMPROW rows[1] = {row};
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, rows, 1);
    jpeg_finish_decompress(&info);
  }
  jpeg_destroy_decompress(&info);
  std::free(row);
  return true;
}

textureDesc PlaneDescription(int width, int height, int pitch, int32_t format) {
  textureDesc desc;
  desc.width = width;
  desc.pitch = pitch;
  desc.height = height;
  desc.size = pitch * height;
  desc.uploadFormat = format;
  desc.format = format;
  desc.access = textureAccessStream;
  desc.sampleMode = 0;
  desc.wrapMode = 0;
  desc.canCache = 1;
  return desc;
}

}  // namespace

namespace ze {
void InksToColour(uint8_t* pixels, int width, int height, int pitch, bool bgra) {
  for (int y = 0; y < height; ++y) {
    uint8_t* p = pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch);
    for (int x = 0; x < width; ++x, p += 4) {
      const int k = p[3];
      const uint8_t r = static_cast<uint8_t>((p[0] * k + 127) / 255);
      const uint8_t g = static_cast<uint8_t>((p[1] * k + 127) / 255);
      const uint8_t b = static_cast<uint8_t>((p[2] * k + 127) / 255);
      p[0] = bgra ? b : r;
      p[1] = g;
      p[2] = bgra ? r : b;
      p[3] = 255;
    }
  }
}
}  // namespace ze

zeJPG::zeJPG(zeGfxDevice* owner, zeFile* file, int maxW, int maxH) : device(owner), maxWidth(maxW), maxHeight(maxH) {
  data = ze::ReadWholeFile(file, &dataSize);
  handle = tjInitDecompress();
}

zeJPG::~zeJPG() {
  if (handle) tjDestroy(handle);
  std::free(data);
  for (zeTexture*& texture : planeTextures) {
    delete texture;
    texture = nullptr;
  }
}

bool zeJPG::ReadHeader(int* width, int* height, int* outWidth, int* outHeight, bool allowScale) {
  if (!handle || !data) return false;
  int w = 0, h = 0;
  if (tjDecompressHeader3(handle, data, dataSize, &w, &h, &subsampling, &colorspace) != 0 &&
      ReportDecodeError(handle)) {
    return false;
  }
  if (colorspace < 0 || colorspace > 4 || subsampling < 0 || subsampling >= TJ_NUMSAMP) return false;
  *width = w;
  *height = h;
  int ow = w, oh = h;
  if (allowScale && (w > maxWidth || h > maxHeight) && w > 0 && h > 0) {
    // At 1/8 TurboJPEG decodes a 4:1:1 picture's luma rows into a buffer of its own, a row as wide
    // as the picture's blocks (one sample for a picture up to 8 wide), and copies the plane's width
    // (padded to 4) out of it, past the buffer's end; from 2/8 on, what the copy reads past the row
    // lies inside that buffer (the chroma rows behind it).
    const int least = subsampling == TJSAMP_411 ? 2 : 1;
    const int factor = std::max(std::min(maxHeight * 8 / h, maxWidth * 8 / w), least);
    ow = (w * factor + 7) / 8;
    oh = (h * factor + 7) / 8;
  }
  *outWidth = outputWidth = ow;
  *outHeight = outputHeight = oh;
  paddedWidth = RoundUp(tjPlaneWidth(0, ow, subsampling), kMcuWidth[subsampling]);
  paddedHeight = RoundUp(tjPlaneHeight(0, oh, subsampling), kMcuHeight[subsampling]);
  return true;
}

bool zeJPG::DecodeBody(uploadProps* props) {
  if (!handle || !data || paddedWidth <= 0) return false;
  zeICCProfileInfo profile;
  if (!ReadICCProfile(data, dataSize, &profile)) return false;
  if (profile.colorProfile != zeColorProfileNone) props->colorProfile = profile.colorProfile;
  profile.Release();

  int result = 0;
  bool missing = false;
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK || colorspace == TJCS_RGB) {
    // Components that are not luma and chroma (inks, or red, green and blue as some graphics programs
    // store them) are decoded to one BGRA plane; the upload already puts its colours in order for
    // the shader.
    planeCount = 1;
    ze::DescribeOneRGBPlane(props, kUploadRGBX);
    // The texture is as large as the padded picture; TurboJPEG writes the rows of the decoded size,
    // at the scale that size asks for (see the planes below). Unwritten pixels are black: zero inks
    // turn into black too.
    const int pitch = paddedWidth * 4;
    planeStrides[0] = pitch;
    if (LockPlane(0, paddedWidth, paddedHeight, pitch, texturePixelFormatBGRA, 0)) {
      const bool inks = colorspace != TJCS_RGB;
      result = tjDecompress2(handle, data, dataSize, planePointers[0], outputWidth, pitch, outputHeight,
                             inks ? TJPF_CMYK : TJPF_BGRX, 0);
      if (inks) ze::InksToColour(planePointers[0], outputWidth, outputHeight, pitch, true);
    } else {
      missing = true;
    }
  } else {
    props->planeCount = 3;
    props->formatCode = kUploadPlain8;
    props->formatKind = kUploadKindPlanar;
    props->chromaWidthScale = props->chromaHeightScale = 1.0f;
    props->bytesPerSample = 1;
    // JPEG keeps its samples at full range.
    props->fullRange = true;
    planeCount = 3;
    if (subsampling == TJSAMP_GRAY) {
      planeCount = 1;
      props->formatKind = kUploadKindLuma;
    }
    props->planeCount = planeCount;
    bool allLocked = true;
    for (int i = 0; i < planeCount; ++i) {
      const int w = RoundUp(tjPlaneWidth(i, paddedWidth, subsampling), kMcuWidth[subsampling]);
      const int h = RoundUp(tjPlaneHeight(i, paddedHeight, subsampling), kMcuHeight[subsampling]);
      if (i > 0) {
        switch (subsampling) {
          case TJSAMP_444:
            props->chromaWidthScale = 1.0f, props->chromaHeightScale = 1.0f;
            break;
          case TJSAMP_422:
            props->chromaWidthScale = 0.5f, props->chromaHeightScale = 1.0f;
            break;
          case TJSAMP_420:
            props->chromaWidthScale = 0.5f, props->chromaHeightScale = 0.5f;
            break;
          case TJSAMP_440:
            props->chromaWidthScale = 1.0f, props->chromaHeightScale = 0.5f;
            break;
          case TJSAMP_411:
            props->chromaWidthScale = 0.25f, props->chromaHeightScale = 1.0f;
            break;
          default:
            ZE_ASSERT(false, "Unknown subsample format " + std::to_string(subsampling));
            break;
        }
      }
      planeStrides[i] = w;
      // What the decode leaves unwritten (a damaged file stops part way) is black: no light, no
      // colour (chroma at its middle, the full-range zero).
      allLocked = LockPlane(i, w, h, w, texturePixelFormatR8, i == 0 ? 0 : 128) && allLocked;
    }
    if (allLocked) {
      // TurboJPEG decodes at the largest scale whose picture fits the width and height it is given,
      // and writes each plane's tjPlaneWidth x tjPlaneHeight of that picture, which the planes (made
      // for the padded one) hold. So it gets exactly the scaled size: a width alone would let it pick
      // full size for a narrow picture and write all its rows past the planes.
      result = tjDecompressToYUVPlanes(handle, data, dataSize, planePointers, outputWidth, planeStrides, outputHeight,
                                       0);
    } else {
      missing = true;
    }
  }
  // Warnings (a picture cut short but decoded) are logged and the picture is used: what the decode
  // did not reach keeps the colour its plane was filled with. TurboJPEG also calls an error that
  // ended the decode a warning when a warning came before it.
  const bool ok = !missing && (result == 0 || !ReportDecodeError(handle));
  for (int i = 0; i < planeCount; ++i)
    if (planeTextures[i]) planeTextures[i]->WriteUnlock(false);
  return ok;
}

bool zeJPG::LockPlane(int index, int width, int height, int pitch, int32_t format, uint8_t fill) {
  textureDesc desc = PlaneDescription(width, height, pitch, format);
  planeTextures[index] = device->CreateTexture(&desc, 2, __FILE__, __LINE__);
  planePointers[index] = planeTextures[index] ? planeTextures[index]->WriteLock(true) : nullptr;
  // A new texture's memory holds whatever the heap did, and one from the device's cache the last
  // picture of its size.
  if (planePointers[index])
    std::memset(planePointers[index], fill, static_cast<size_t>(pitch) * static_cast<size_t>(height));
  return planePointers[index] != nullptr;
}

void zeJPG::BindPlanes() { ze::BindPlanes(device, planeTextures, planeCount); }

void zeJPG::UnbindPlanes() { ze::UnbindPlanes(planeTextures, planeCount); }

uint8_t* zeJPG::DecodeToInterleaved(const uint8_t* bytes, uint32_t size, int* width, int* height, int* rowBytes,
                                    bool rgba) {
  if (!bytes || size == 0) return nullptr;
  return InterleavedDecode(bytes, size, width, height, rowBytes, rgba);
}

std::string zeJPG::Refusal() const {
  if (!data || dataSize == 0) return "";
  JumpingErrorManager errors;
  bool unsupported = false;
  if (ReadsToTheEnd(data, dataSize, &errors, &unsupported) || unsupported) return "";
  return errors.text;
}
