#pragma once
// A picture's EXIF orientation (1 to 8) as the engine shows it: the stored picture turned clockwise by
// `rotation`, then, for the mirrored ones (2, 4, 5, 7), mirrored left to right as turned. Every path
// that shows a still picture reads it here, so that a photo stands the same way up on each.
#include <cstddef>
#include <cstdint>
#include <string>

struct zeOrientation {
  int rotation = 0;  // 0, 90, 180 or 270
  bool mirrored = false;
};

namespace ze {

// Any value outside 1 to 8 shows the picture as stored.
zeOrientation OrientationFromExif(int value);
// The orientation tag of EXIF data (a JPEG file's bytes, or the APP1 block, or a PNG file's bytes with
// an "eXIf" chunk); 1 when there is none.
int ReadExifOrientation(const uint8_t* data, size_t size);
int ReadExifOrientationOfFile(const std::string& path);

}  // namespace ze
