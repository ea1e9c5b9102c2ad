#include "zeapi/gfx/image/zeExifOrientation.h"

#include <libexif/exif-data.h>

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
  return OrientationOf(exif_data_new_from_data(data, static_cast<unsigned int>(size)));
}

int ReadExifOrientationOfFile(const std::string& path) { return OrientationOf(exif_data_new_from_file(path.c_str())); }

}  // namespace ze
