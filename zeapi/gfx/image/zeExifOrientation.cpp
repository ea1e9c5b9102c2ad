#include "zeapi/gfx/image/zeExifOrientation.h"

#include <libexif/exif-data.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace ze {
namespace {

int OrientationOf(ExifData* exif) {
  if (!exif) return 1;
  int value = 1;
  if (ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
      entry && entry->data && entry->size >= 2)
    value = exif_get_short(entry->data, exif_data_get_byte_order(exif));
  exif_data_unref(exif);
  return value;
}

bool IsPng(const uint8_t* data, size_t size) {
  return size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0;
}

uint32_t Big32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A PNG keeps its EXIF data in an "eXIf" chunk, the TIFF block alone, where libexif does not look:
// the block is handed over behind the header an APP1 block has. Empty without one.
std::vector<uint8_t> PngExifBlock(const uint8_t* data, size_t size) {
  for (size_t at = 8; at + 12 <= size;) {
    const size_t length = Big32(data + at);
    if (length > size - at - 12) break;
    if (std::memcmp(data + at + 4, "eXIf", 4) == 0) {
      std::vector<uint8_t> block{'E', 'x', 'i', 'f', 0, 0};
      block.insert(block.end(), data + at + 8, data + at + 8 + length);
      return block;
    }
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) break;
    at += 12 + length;
  }
  return {};
}

}  // namespace

zeOrientation OrientationFromExif(int value) {
  // Mirrored after the turn: 2 is a mirror, 4 a half turn mirrored (upside down), 5 a quarter turn
  // clockwise mirrored (the stored picture transposed), 7 three quarters mirrored.
  switch (value) {
    case 2: return {0, true};
    case 3: return {180, false};
    case 4: return {180, true};
    case 5: return {90, true};
    case 6: return {90, false};
    case 7: return {270, true};
    case 8: return {270, false};
    default: return {};
  }
}

int ReadExifOrientation(const uint8_t* data, size_t size) {
  if (!data || size == 0) return 1;
  if (IsPng(data, size)) {
    const std::vector<uint8_t> block = PngExifBlock(data, size);
    return block.empty() ? 1
                         : OrientationOf(exif_data_new_from_data(block.data(),
                                                                 static_cast<unsigned int>(block.size())));
  }
  return OrientationOf(exif_data_new_from_data(data, static_cast<unsigned int>(size)));
}

int ReadExifOrientationOfFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  uint8_t head[8] = {};
  if (file.read(reinterpret_cast<char*>(head), sizeof head) && IsPng(head, sizeof head)) {
    file.seekg(0);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ReadExifOrientation(bytes.data(), bytes.size());
  }
  return OrientationOf(exif_data_new_from_file(path.c_str()));
}

}  // namespace ze
