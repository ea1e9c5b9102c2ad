#pragma once
// Photos stored with each of the eight EXIF orientations (exiftool; JPEGs, and PNGs with the same EXIF
// data), each with ImageMagick's upright picture of the JPEG (-auto-orient), and a picture's four
// quadrants to compare them by.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/Command.h"

namespace playertest {

struct OrientedPhoto {
  std::string photo;    // the JPEG with the orientation tag
  std::string upright;  // ImageMagick's picture of it as shown
};

// A 60x40 picture of four colours, stored as `orientation` says (1 to 8), in `folder`: a JPEG, or with
// `png` ("PNG24:" true colour, "PNG8:" a palette, as ImageMagick names them) a PNG whose "eXIf" chunk
// (exiftool's) holds the same EXIF data. The upright picture is always the JPEG's.
inline OrientedPhoto MakeOrientedPhoto(const std::filesystem::path& folder, int orientation,
                                       const char* png = nullptr) {
  const std::string shown = (folder / "shown.png").string(), tag = std::to_string(orientation);
  const std::string jpeg = (folder / ("photo" + tag + ".jpg")).string();
  OrientedPhoto made{png ? (folder / ("photo" + tag + ".png")).string() : jpeg,
                     (folder / ("upright" + tag + ".png")).string()};
  const std::string exif = "exiftool -q -overwrite_original -n -Orientation=" + tag + " '";
  const auto run = tavtest::RunCommand(
      "convert -size 60x40 xc:red -fill blue -draw 'rectangle 30,0 59,19' -fill lime -draw 'rectangle 0,20 "
      "29,39' "
      "-fill white -draw 'rectangle 30,20 59,39' '" +
      shown + "' && convert '" + shown + "' -quality 100 '" + jpeg + "' && " + exif + jpeg +
      "' && convert '" + jpeg + "' -auto-orient '" + made.upright + "'" +
      (png ? " && convert '" + shown + "' '" + png + made.photo + "' && " + exif + made.photo + "'" : "") +
      " 2>&1");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  return made;
}

// The kinds of file a photo is stored in, one test a kind: the JPEG, and PNGs holding the same EXIF data.
// The engine's decoders read the JPEG and the true-colour PNG; FFmpeg's the palette PNG, whose still
// the player opens slowly (seconds each), so it is tried with two orientations that turn and mirror.
struct PhotoKind {
  const char* name;
  const char* png;           // MakeOrientedPhoto's `png`
  const char* orientations;  // the EXIF values tried, as digits
};
inline const PhotoKind kPhotoKinds[] = {
    {"Jpeg", nullptr, "12345678"}, {"TrueColourPng", "PNG24:", "12345678"}, {"PalettePng", "PNG8:", "47"}};
inline std::string PhotoKindName(const testing::TestParamInfo<PhotoKind>& info) { return info.param.name; }

// The four quadrants of a picture as 12 bytes (RGB, top left first), by ImageMagick.
inline std::string Quadrants(const std::string& file) {
  return tavtest::RunCommand("convert '" + file + "' -scale '2x2!' -depth 8 rgb:- 2>/dev/null").output;
}

// The quadrants of `shown` are those of the upright picture, within JPEG's error.
inline void ExpectSameQuadrants(const std::string& shown, const std::string& upright) {
  const std::string ours = Quadrants(shown), theirs = Quadrants(upright);
  ASSERT_EQ(ours.size(), 12u);
  ASSERT_EQ(theirs.size(), 12u);
  for (size_t i = 0; i < 12; ++i)
    EXPECT_NEAR(static_cast<uint8_t>(ours[i]), static_cast<uint8_t>(theirs[i]), 40) << "quadrant " << i / 3;
}

}  // namespace playertest
