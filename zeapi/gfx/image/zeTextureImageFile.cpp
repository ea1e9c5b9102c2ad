// zeTexture's image files: TGA decoded here, PNG, WebP and JPEG through the engine's decoders, EXIF
// orientation and profile; and TGA saving of the CPU pixels.
#include <libexif/exif-data.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "zeapi/base/zeFile.h"
#include "zeapi/base/zeStrings.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/image/zeCanvasSize.h"
#include "zeapi/gfx/image/zeExifOrientation.h"
#include "zeapi/gfx/image/zeICCProfileInfo.h"
#include "zeapi/gfx/image/zeJPG.h"
#include "zeapi/gfx/image/zePNGDecompress.h"
#include "zeapi/gfx/image/zeWebP.h"

namespace {

constexpr int32_t kEmptyFile = static_cast<int32_t>(0x80000000u);
constexpr int32_t kUndecodable = static_cast<int32_t>(0x80000002u);
constexpr int32_t kBrokenPNG = zeTexture::kBrokenPNG;

uint16_t Little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

struct DecodedTGA {
  uint8_t* pixels = nullptr;
  int width = 0, height = 0, pitch = 0, bytesPerPixel = 0;
  bool alpha = false;
};

// Every read stays inside the file; an unsupported depth or a file cut short gives no pixels.
bool DecodeTGA(const uint8_t* file, size_t size, DecodedTGA* out) {
  if (size < 18) return false;
  const int width = Little16(file + 12), height = Little16(file + 14);
  const int depth = file[16];
  if (depth != 16 && depth != 24 && depth != 32) return false;
  const int n = depth / 8;
  const bool topDown = (file[17] & 0x20) != 0;
  // The image ID and a colour map (allowed, unused, in true-colour files) precede the pixels.
  const size_t mapBytes = file[1] ? static_cast<size_t>(Little16(file + 5)) * ((file[7] + 7) / 8) : 0;
  size_t at = 18 + static_cast<size_t>(file[0]) + mapBytes;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (count == 0) return false;
  std::vector<uint8_t> source(count * n);
  if (file[2] == 10) {
    size_t done = 0;
    while (done < count) {
      if (at >= size) return false;
      const int packet = file[at++];
      const size_t run = std::min<size_t>((packet & 127) + 1, count - done);
      if (packet & 128) {
        if (at + n > size) return false;
        for (size_t i = 0; i < run; ++i) std::memcpy(&source[(done + i) * n], file + at, n);
        at += n;
      } else {
        if (at + run * n > size) return false;
        std::memcpy(&source[done * n], file + at, run * n);
        at += run * n;
      }
      done += run;
    }
  } else {
    if (at + source.size() > size) return false;
    std::memcpy(source.data(), file + at, source.size());
  }
  const int outBytes = n == 2 ? 4 : n;
  const int pitch = width * outBytes;
  auto* pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(pitch) * height));
  if (!pixels) return false;
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = &source[static_cast<size_t>(topDown ? y : height - 1 - y) * width * n];
    uint8_t* d = pixels + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x, s += n, d += outBytes) {
      if (n == 2) {
        const int lo = s[0], hi = s[1];
        d[0] = static_cast<uint8_t>(((hi >> 2) & 31) * 255 / 31);
        d[1] = static_cast<uint8_t>((((hi & 3) << 3) | (lo >> 5)) * 255 / 31);
        d[2] = static_cast<uint8_t>((lo & 31) * 255 / 31);
        d[3] = (hi & 0x80) ? 255 : 0;
      } else {
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
        if (n == 4) d[3] = s[3];
      }
    }
  }
  // A 32-bit file says in its descriptor whether the fourth byte is alpha (its count of alpha bits).
  *out = DecodedTGA{pixels, width, height, pitch, outBytes, n == 4 && (file[17] & 15) != 0};
  return true;
}

// Orientation and embedded profile from the file's EXIF data, when it has any.
void ReadExif(const uint8_t* data, size_t size, int* rotation, zeICCProfileInfo* profile) {
  ExifData* exif = exif_data_new_from_data(data, static_cast<unsigned int>(size));
  if (!exif) return;
  // A mirror has no place in the turn reported here: the media player reads the whole orientation itself.
  if (rotation) *rotation = ze::OrientationFromExif(ze::ReadExifOrientation(data, size)).rotation;
  if (profile) {
    if (ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], static_cast<ExifTag>(34675))) {
      if (entry->data && entry->size > 0) profile->Identify(entry->data, static_cast<int32_t>(entry->size));
    }
  }
  exif_data_unref(exif);
}

}  // namespace

int32_t zeTexture::LoadImage(zeFile* file, int* rotation, uint16_t layout, zeICCProfileInfo* profile) {
  if (rotation) *rotation = 0;
  const size_t size = file ? file->GetLength(false) : 0;
  if (size == 0) return kEmptyFile;
  std::vector<uint8_t> bytes(size, 0);
  file->Read(bytes.data(), size);
  desc.access = textureAccessStream;
  const bool tga = bytes.size() > 2 && (bytes[2] == 2 || bytes[2] == 10);
  int declaredWidth = 0, declaredHeight = 0;
  if (tga && bytes.size() >= 18) {
    declaredWidth = Little16(&bytes[12]);
    declaredHeight = Little16(&bytes[14]);
  } else if (!tga) {
    ze::DeclaredCanvasSize(bytes.data(), bytes.size(), &declaredWidth, &declaredHeight);
  }
  if (device && !ze::CanvasRefusal(declaredWidth, declaredHeight, device->GetMaxTextureSize()).empty()) {
    desc.width = declaredWidth;
    desc.height = declaredHeight;
    return kCanvasTooLarge;
  }

  uint8_t* decoded = nullptr;
  int width = 0, height = 0, pitch = 0;
  if (tga) {
    DecodedTGA tga;
    if (!DecodeTGA(bytes.data(), bytes.size(), &tga)) return kUndecodable;
    decoded = tga.pixels;
    width = tga.width, height = tga.height, pitch = tga.pitch;
    desc.format = desc.uploadFormat = tga.bytesPerPixel == 4 ? texturePixelFormatRGBA : texturePixelFormatRGB;
    desc.hasAlpha = tga.alpha ? 1 : 0;
  } else {
    if (zeWebP::IsWebP(bytes.data(), bytes.size())) {
      // Of an animation its first frame: what a still shows of it.
      bool alpha = false;
      decoded = zeWebP::DecodeFirstFrame(bytes.data(), bytes.size(), &width, &height, &alpha);
      if (!decoded) return kUndecodable;
      pitch = width * 4;
      desc.format = desc.uploadFormat = texturePixelFormatRGBA;
      desc.hasAlpha = alpha ? 1 : 0;
    } else if (bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' &&
               bytes[3] == 'G') {
      int kind = 0;
      bool broken = false;
      decoded = zePNGDecompress::Decompress(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &pitch,
                                            &kind, profile, &broken);
      desc.hasAlpha = kind == zePNGDecompress::kPixelsRGBA ? 1 : 0;
      desc.format = desc.uploadFormat = desc.hasAlpha ? texturePixelFormatRGBA : texturePixelFormatRGB;
      if (!decoded) return broken ? kBrokenPNG : kUndecodable;
    } else {
      // Any layout but the decoder's own describes the picture as RGBA: the pixels are made so.
      const bool natural = layout == 255;
      decoded = zeJPG::DecodeToInterleaved(bytes.data(), static_cast<uint32_t>(bytes.size()), &width, &height,
                                           &pitch, !natural);
      if (!decoded) return kUndecodable;
      const int bytesPerPixel = width > 0 ? pitch / width : 0;
      desc.format = bytesPerPixel == 3 ? texturePixelFormatRGB
                    : bytesPerPixel == 4 ? texturePixelFormatRGBA
                                         : texturePixelFormatR8;
      desc.hasAlpha = bytesPerPixel == 4 ? 1 : 0;
      desc.uploadFormat = desc.format;
    }
    ReadExif(bytes.data(), bytes.size(), rotation, profile);
  }
  FreePixels(false);
  desc.width = width;
  desc.height = height;
  desc.pitch = pitch;
  desc.size = pitch * height;
  desc.base = desc.buffer = pixels = decoded;
  return 0;
}

int zeTexture::SaveTGA(const std::string& path) {
  const uint8_t* data = desc.buffer ? desc.buffer : pixels;
  if (!data || desc.width <= 0 || desc.height <= 0) return -1;
  const std::optional<std::filesystem::path> parsed = ze::ParseFilePath(path);
  if (!parsed) return -1;
  // A new file each time: appending to an old dump would leave a file no reader understands.
  std::ofstream out(*parsed, std::ios::binary | std::ios::trunc);
  if (!out) return -1;
  uint8_t header[18] = {};
  header[2] = 2;
  header[12] = static_cast<uint8_t>(desc.width), header[13] = static_cast<uint8_t>(desc.width >> 8);
  header[14] = static_cast<uint8_t>(desc.height), header[15] = static_cast<uint8_t>(desc.height >> 8);
  header[16] = static_cast<uint8_t>(desc.pitch / desc.width * 8);
  out.write(reinterpret_cast<const char*>(header), sizeof(header));
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(desc.pitch) * desc.height);
  return out ? 0 : -1;
}
