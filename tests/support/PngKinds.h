#pragma once
// Small PNGs of each kind a PNG can be (palette, grey, grey with alpha, 8- and 16-bit colour),
// written here byte for byte, and the same files with image data that no longer inflates.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavtest {

struct PngKind {
  const char* name;
  int colourType;             // PNG's: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  int depth;                  // bits a sample
  const char* ffprobeFormat;  // the pixel format ffprobe names for the whole file
};

inline const PngKind kPngKinds[] = {
    {"Palette", 3, 8, "pal8"},   {"Grey", 0, 8, "gray"},        {"GreyAlpha", 4, 8, "ya8"},
    {"Rgb16", 2, 16, "rgb48be"}, {"Rgba16", 6, 16, "rgba64be"}, {"Rgb8", 2, 8, "rgb24"},
};

constexpr int kPngWidth = 8, kPngHeight = 6;

namespace png_detail {
inline void Put32(std::string* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((value >> shift) & 0xFF));
}
inline void Chunk(std::string* out, const char* type, const std::string& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  *out += body;
  Put32(out, static_cast<uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}
}  // namespace png_detail

// A kPngWidth x kPngHeight picture of the kind, every pixel different.
inline std::string MakePng(const PngKind& kind) {
  using png_detail::Chunk;
  using png_detail::Put32;
  const int channels = kind.colourType == 0 || kind.colourType == 3 ? 1
                       : kind.colourType == 4                       ? 2
                       : kind.colourType == 2                       ? 3
                                                                    : 4;
  const int bytes = kind.depth / 8;
  std::string raw;
  for (int y = 0; y < kPngHeight; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < kPngWidth; ++x)
      for (int c = 0; c < channels; ++c)
        for (int b = 0; b < bytes; ++b)
          raw.push_back(static_cast<char>(kind.colourType == 3 ? (y * kPngWidth + x) % 16
                                                               : 20 + 25 * x + 30 * y + 60 * c + 7 * b));
  }
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(raw.size())));
  uLongf packedSize = static_cast<uLongf>(packed.size());
  compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  std::string header;
  Put32(&header, kPngWidth);
  Put32(&header, kPngHeight);
  header += {static_cast<char>(kind.depth), static_cast<char>(kind.colourType), 0, 0, 0};
  std::string file = "\x89PNG\r\n\x1a\n";
  Chunk(&file, "IHDR", header);
  if (kind.colourType == 3) {
    std::string palette;
    for (int i = 0; i < 16; ++i)
      palette += {static_cast<char>(16 * i), static_cast<char>(255 - 16 * i), static_cast<char>(i * 9)};
    Chunk(&file, "PLTE", palette);
  }
  Chunk(&file, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
  Chunk(&file, "IEND", "");
  return file;
}

// The file with its first deflate block's type made the reserved one: the image data no longer
// inflates, and the chunk's checksum no longer matches it.
inline std::string DamageImageData(std::string png) {
  const size_t at = png.find("IDAT");
  if (at != std::string::npos) png[at + 4 + 2] = 0x07;  // after the zlib header: final block, type 3
  return png;
}

}  // namespace tavtest
