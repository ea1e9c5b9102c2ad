#include "zeapi/gfx/image/zePNGDecompress.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zeapi/base/zeMessage.h"
#include "zeapi/gfx/image/zeICCProfileInfo.h"
#include "zeapi/gfx/image/zePNGComplaint.h"

namespace {

struct MemoryReader {
  const uint8_t* data;
  size_t remaining;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (count > reader->remaining) png_error(png, "illegal data read");
  std::memcpy(out, reader->data, count);
  reader->data += count;
  reader->remaining -= count;
}

using Writer = std::function<bool(const uint8_t*, size_t)>;

void WriteToWriter(png_structp png, png_bytep data, png_size_t count) {
  if (!(*static_cast<const Writer*>(png_get_io_ptr(png)))(data, count)) png_error(png, "write failed");
}

// libpng's complaint, kept for the log line of the step it ended.
using zePNGComplaint::Complaint;
const auto ComplaintOf = zePNGComplaint::Of;

// Nothing with a destructor lives in the frames below: libpng leaves them by longjmp.

bool ReadInfo(png_structp png, png_infop info, MemoryReader* reader) {
  if (setjmp(png_jmpbuf(png))) {
    zeMessage(kMessageTypeError, "zePNGDecompress::Error during init_io: %s", ComplaintOf(png));
    return false;
  }
  png_set_read_fn(png, reader, ReadFromMemory);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) {
    zeMessage(kMessageTypeError, "zePNGDecompress::Error during read_image: %s", ComplaintOf(png));
    return false;
  }
  png_read_update_info(png, info);
  png_read_image(png, rows);
  return true;
}

// libpng's copy of a premultiplied row, straightened before it is filtered: the caller's rows (a
// read-only mapping of a read-back texture) stay as they are, and no second picture is made.
void StraightenRow(png_structp, png_row_infop info, png_bytep row) {
  for (png_size_t i = 0; i + 3 < info->rowbytes; i += 4) {
    const unsigned a = row[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c)
      row[i + c] = static_cast<png_byte>(a ? std::min(255u, (row[i + c] * 255u + a / 2) / a) : 0u);
  }
}

// The row pointers belong to the caller's frame: a failed write leaves here by longjmp.
bool WriteRows(png_structp png, png_infop info, png_bytepp rows, int width, int height, const Writer* out,
               int transforms, bool premultiplied) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, const_cast<Writer*>(out), WriteToWriter, nullptr);
  if (premultiplied) png_set_write_user_transform_fn(png, StraightenRow);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows);
  png_write_png(png, info, transforms, nullptr);
  return true;
}

}  // namespace

namespace zePNGDecompress {

uint8_t* Decompress(const uint8_t* data, int size, int* width, int* height, int* rowBytes, int* pixelKind,
                    zeICCProfileInfo* profile, bool* broken) {
  if (broken) *broken = false;
  if (!data || size < 8) return nullptr;
  Complaint complaint;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &complaint, zePNGComplaint::Keep, zePNGComplaint::Quiet);
  if (!png) {
    zeMessage(kMessageTypeError, "zePNGDecompress::png_create_read_struct failed");
    return nullptr;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    zeMessage(kMessageTypeError, "zePNGDecompress::png_create_info_struct failed");
    png_destroy_read_struct(&png, nullptr, nullptr);
    return nullptr;
  }
  MemoryReader reader{data + 8, static_cast<size_t>(size) - 8};
  if (!ReadInfo(png, info, &reader)) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (broken) *broken = true;
    return nullptr;
  }
  const int w = static_cast<int>(png_get_image_width(png, info));
  const int h = static_cast<int>(png_get_image_height(png, info));
  if (profile) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep bytes = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &bytes, &length) == PNG_INFO_iCCP)
      profile->Identify(bytes, static_cast<int32_t>(length));
  }
  const int bitDepth = png_get_bit_depth(png, info);
  const int pixelDepth = bitDepth * png_get_channels(png, info);
  // Palette, grey and 16-bit pictures are not decoded here.
  if (pixelDepth == 8 || pixelDepth == 16 || bitDepth != 8 || (pixelDepth != 24 && pixelDepth != 32)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
  }
  const size_t stride = static_cast<size_t>(w) * static_cast<size_t>(pixelDepth / 8);
  auto* pixels = static_cast<uint8_t*>(std::malloc(stride * static_cast<size_t>(h)));
  auto* rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<size_t>(h)));
  bool ok = pixels && rows;
  if (ok) {
    for (int y = 0; y < h; ++y) rows[y] = pixels + stride * static_cast<size_t>(y);
    ok = ReadRows(png, info, rows);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::free(rows);
  if (!ok) {
    if (broken) *broken = pixels && rows;
    std::free(pixels);
    return nullptr;
  }
  *width = w;
  *height = h;
  *rowBytes = static_cast<int>(stride);
  *pixelKind = pixelDepth == 24 ? kPixelsRGB : kPixelsRGBA;
  return pixels;
}

namespace {

bool EncodeRows(const uint8_t* rgba, int width, int height, int transforms, const Writer& write,
                bool premultiplied = false);

bool EncodeWhole(const uint8_t* pixels, int width, int height, int transforms,
                 const std::function<void(const std::string&)>& done, bool premultiplied = false) {
  std::string out;
  const Writer append = [&out](const uint8_t* data, size_t count) {
    out.append(reinterpret_cast<const char*>(data), count);
    return true;
  };
  if (!EncodeRows(pixels, width, height, transforms, append, premultiplied)) return false;
  done(out);
  return true;
}

}  // namespace

bool EncodeRGBA(const uint8_t* rgba, int width, int height, const std::function<void(const std::string&)>& done) {
  return EncodeWhole(rgba, width, height, PNG_TRANSFORM_IDENTITY, done);
}

bool EncodeBGRA(const uint8_t* bgra, int width, int height, const std::function<void(const std::string&)>& done) {
  return EncodeWhole(bgra, width, height, PNG_TRANSFORM_BGR, done);
}

bool EncodePremultiplied(const uint8_t* pixels, int width, int height, bool bgra,
                         const std::function<void(const std::string&)>& done) {
  return EncodeWhole(pixels, width, height, bgra ? PNG_TRANSFORM_BGR : PNG_TRANSFORM_IDENTITY, done, true);
}

bool EncodeRGBAStream(const uint8_t* rgba, int width, int height, const Writer& write) {
  return EncodeRows(rgba, width, height, PNG_TRANSFORM_IDENTITY, write);
}

namespace {

bool EncodeRows(const uint8_t* rgba, int width, int height, int transforms, const Writer& write, bool premultiplied) {
  if (!rgba || width <= 0 || height <= 0) return false;
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(rgba) + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  const bool ok = WriteRows(png, info, rows.data(), width, height, &write, transforms, premultiplied);
  png_destroy_write_struct(&png, &info);
  return ok;
}

}  // namespace

}  // namespace zePNGDecompress
