// Thumbnails of opaque pictures (zeapi-cli's snapshot, the thumbnail renderer's zeSnappy) against
// Pillow's resize of the same picture: opaque in every pixel, the border as close as the inside, at
// sizes on each side of the scales where the snapshot's filter changes (one half: its taps a texel
// apart; one: no taps), from JPEGs (reduced decodes at n/8), PNGs, videos, pictures of 1 to 3 pixels
// and photos in each EXIF turn. The filter's taps past the picture's edge once read the texture's
// transparent border: alpha 191 to 235 and a darker colour all round.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ScratchDir.h"
#include "support/ToolBatch.h"

namespace {

const std::string kEdgeScript = std::string("/usr/bin/python3 ") + PLAYER_TEST_DIR + "/thumbnail_edges.py";

struct EdgeCase {
  const char* name;
  std::vector<const char*> pictures;  // thumbnail_edges.py's NAME:WxH[:ORIENTATION]
  bool video;                         // each picture as a one-second H.264 clip, of which the thumbnail is
  std::vector<const char*> sizes;     // every picture at each
};

void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name; }

const EdgeCase kEdgeCases[] = {
    // 640 x 480 in a 16:9 box, at a third, either side of one half and of one, twice, an eighth.
    {"Jpeg",
     {"photo.jpg:640x480"},
     false,
     {"320x180", "213x160", "319x239", "320x240", "321x241", "639x479", "640x480", "641x481", "1280x960", "80x60"}},
    {"Png",
     {"photo.png:640x480"},
     false,
     {"320x180", "319x239", "320x240", "321x241", "639x479", "640x480", "641x481", "1280x960"}},
    {"Video",
     {"clip.png:640x480"},
     true,
     {"320x180", "426x320", "600x450", "319x239", "320x240", "321x241", "639x479", "640x480", "641x481"}},
    {"Video1080", {"wide.png:1920x1080"}, true, {"1280x720", "959x539", "960x540", "961x541", "1919x1079"}},
    // A JPEG of 3 x 31 decodes at 4/8 as 2 x 16: each side has its own scale.
    {"TinyJpegs", {"one.jpg:1x1", "two.jpg:2x2", "three.jpg:3x3"}, false, {"1x1", "2x2", "3x3", "7x7"}},
    {"ThinJpegs", {"column.jpg:1x300", "narrow.jpg:3x31"}, false, {"1x15", "1x150", "2x20", "1x299", "3x31"}},
    {"TinyPngs", {"one.png:1x1", "two.png:2x2", "row.png:3x1", "three.png:3x3"}, false, {"1x1", "2x2", "3x3", "5x2"}},
    {"ExifTurns",
     {"turn1.jpg:64x48", "turn2.jpg:64x48:2", "turn3.jpg:64x48:3", "turn4.jpg:64x48:4", "turn5.jpg:64x48:5",
      "turn6.jpg:64x48:6", "turn7.jpg:64x48:7", "turn8.jpg:64x48:8"},
     false,
     {"48x36", "64x48", "31x23"}},
};

std::string FileOf(const char* spec) { return std::string(spec).substr(0, std::string(spec).find(':')); }

class ThumbnailEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(ThumbnailEdges, AreOpaqueAndAsPillowResizesThePicture) {
  const EdgeCase& c = GetParam();
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  std::string specs;
  for (const char* spec : c.pictures) specs += std::string(" ") + spec;
  tavtest::RunChecked(kEdgeScript + " make '" + dir + "'" + specs);
  // A clip's thumbnail is held against ffmpeg's decode of its frame.
  std::vector<std::string> files, pictures;
  for (const char* spec : c.pictures) {
    const std::string picture = dir + "/" + FileOf(spec);
    if (!c.video) {
      files.push_back(picture);
      pictures.push_back(picture);
      continue;
    }
    const std::string clip = picture + ".mp4", decoded = picture + ".decoded.png";
    tavtest::RunChecked("ffmpeg -v error -y -nostdin -loop 1 -i '" + picture +
                        "' -t 1 -r 25 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -colorspace bt709 "
                        "-color_primaries bt709 -color_trc bt709 '" + clip + "' && ffmpeg -v error -y -nostdin -i '" +
                        clip + "' -frames:v 1 -sws_flags neighbor+full_chroma_int+accurate_rnd '" + decoded + "'");
    files.push_back(clip);
    pictures.push_back(decoded);
  }
  std::vector<std::string> rows, names;
  std::string pairs;
  for (size_t i = 0; i < files.size(); ++i) {
    for (const char* size : c.sizes) {
      const std::string out = dir + "/thumb" + std::to_string(rows.size()) + ".png";
      rows.push_back("snapshot '" + files[i] + "' --time 0 --size " + size + " --out '" + out + "'");
      names.push_back(FileOf(c.pictures[i]) + " at " + size);
      pairs += " '" + out + "' '" + pictures[i] + "'";
    }
  }
  const std::vector<tavtest::CommandResult> results =
      tavtest::RunToolBatch(ZEAPI_CLI_PATH, rows, {.folder = dir, .rowTimeout = 120});
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(results[i].exit_code, 0) << rows[i] << "\n" << results[i].output;
  std::istringstream compared(tavtest::RunChecked(kEdgeScript + " compare" + pairs));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    int width = 0, height = 0, least = -1, edge = -1, pictureWidth = 0, pictureHeight = 0;
    double inside = -1.0;
    compared >> width >> height >> least >> edge >> inside >> pictureWidth >> pictureHeight;
    ASSERT_TRUE(compared);
    EXPECT_EQ(std::to_string(width) + "x" + std::to_string(height), name.substr(name.rfind(' ') + 1));
    EXPECT_EQ(least, 255);
    // Another filter than Pillow's, JPEG's chroma and a video's conversion: a few levels.
    EXPECT_LE(edge, 6);
    EXPECT_LE(inside, 2.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, ThumbnailEdges, ::testing::ValuesIn(kEdgeCases),
                         [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

}  // namespace
