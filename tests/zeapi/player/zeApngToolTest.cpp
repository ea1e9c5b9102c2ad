// APNGs whose frames FFmpeg's APNG decoder reads wrong, on every path of the tool that shows them:
// an 8-bit grey ramp ffmpeg wrote (its grey is full range, once drawn with the levels of limited
// range on `play`), and 16-bit frames blended over the canvas with alpha of their own or through a
// transparent colour (FFmpeg's decoder fails each such frame, so the first frame stayed for the whole
// animation). Every frame of each file, on `play` and on `decode-frame` (its planes and its GPU
// conversion), and the grey ramp's thumbnail on `snapshot`, are within one level of another reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PictureDifference.h"
#include "PlayerFixture.h"

namespace apngtool {

using playertest::LargestDifference;
using tavtest::RunCommand;

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A picture file as RGBA, by ffmpeg.
std::string PixelsOf(const std::string& file) {
  return RunCommand("ffmpeg -v error -nostdin -i '" + file +
                    "' -fps_mode passthrough -f rawvideo -pix_fmt rgba - "
                    "2>/dev/null")
      .output;
}

// How many levels a premultiplied picture lies past what a straight one, each channel within one level
// of `theirs`, premultiplies to (the GPU conversion writes premultiplied alpha); pixels both leave
// fully transparent are alike.
int PremultipliedPastOneLevel(const std::string& ours, const std::string& theirs) {
  if (ours.size() != theirs.size()) return 256;
  int largest = 0;
  for (size_t i = 0; i + 4 <= ours.size(); i += 4) {
    const auto at = [](const std::string& s, size_t k) {
      return static_cast<int>(static_cast<unsigned char>(s[k]));
    };
    const int alpha = at(theirs, i + 3);
    if (at(ours, i + 3) == 0 && alpha == 0) continue;
    largest = std::max(largest, std::abs(at(ours, i + 3) - alpha) - 1);
    for (size_t c = 0; c < 3; ++c) {
      const int level = at(theirs, i + c);
      const auto premultiplied = [](int v, int a) {
        return static_cast<int>(std::lround(std::clamp(v, 0, 255) * std::clamp(a, 0, 255) / 255.0));
      };
      const int low = premultiplied(level - 1, alpha - 1), high = premultiplied(level + 1, alpha + 1);
      largest = std::max({largest, low - at(ours, i + c), at(ours, i + c) - high});
    }
  }
  return largest;
}

std::string FromBgra(std::string bgra) {
  for (size_t i = 0; i + 4 <= bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  return bgra;
}


// Frames of 0.1 s each. The files apng_fixtures.py writes blend over from frame 1 on: frames 2 and 3
// are what follows the first blend.
TEST(MediaDecodeAnimation, ApngsOfGreyAndOfDeepAlphaShowEveryFrame) {
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  tavtest::RunChecked("/usr/bin/python3 '" PLAYER_TEST_DIR "/apng_fixtures.py' '" + dir + "'");
  // Ramps of every fourth level, 0 to 252, moved on by two steps each frame.
  const std::string ramp = "ffmpeg -v error -nostdin -y -f lavfi -i \"nullsrc=s=64x8:r=10,geq=lum='";
  tavtest::RunChecked("cd '" + dir + "' && " + ramp +
                      "mod(4*X+8*N\\,256)':cb=128:cr=128,format=gray\" -frames:v 3 -pix_fmt gray -plays 0 "
                      "-f apng grey8.png");
  tavtest::RunChecked(
      "cd '" + dir + "' && " + ramp +
      "257*mod(4*X+8*N\\,256)+X':cb=128:cr=128,format=gray16le\" -frames:v 3 -pix_fmt gray16be "
      "-plays 0 -f apng grey16.png");
  const struct {
    const char* name;
    size_t width, height, frames;
    // The other reading: ffmpeg's (which reads these two files right), else the frames the fixture
    // script composed from its 16-bit samples.
    bool ffmpegReads;
    // decode-frame's planes are BGRA (the canvas's, or the RGBA path's); the grey plane of FFmpeg's
    // 8-bit decode is only compared once converted.
    bool bgraPlanes;
    bool snapshot;
  } cases[] = {
      {"grey8.png", 64, 8, 3, true, false, true},       {"grey16.png", 64, 8, 3, true, true, false},
      {"rgba16.png", 24, 20, 4, false, true, false},    {"greyalpha16.png", 24, 20, 4, false, true, false},
      {"rgb16trns.png", 24, 20, 4, false, true, false}, {"grey16trns.png", 24, 20, 4, false, true, false},
  };
  const std::string cli = std::string("timeout 30 ") + ZEAPI_CLI_PATH;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/" + c.name;
    const size_t frameBytes = c.width * c.height * 4;
    std::string theirs;
    if (c.ffmpegReads) {
      theirs = PixelsOf(file);
    } else {
      theirs = ReadBytes(dir + "/" + std::string(c.name).substr(0, std::string(c.name).size() - 4) + ".rgba");
      // The script's reading of the samples is ImageMagick's, whose reading of the file is its first frame.
      const std::string first = RunCommand("convert '" + file + "' -depth 8 rgba:-").output;
      EXPECT_LE(LargestDifference(theirs.substr(0, frameBytes), first), 1) << "the script's first frame";
    }
    ASSERT_EQ(theirs.size(), c.frames * frameBytes);
    const auto frame = [&](size_t k) { return theirs.substr(k * frameBytes, frameBytes); };

    std::string times;
    for (size_t k = 0; k < c.frames; ++k) times += " --time " + std::to_string(0.1 * k + 0.05);
    const auto decoded = RunCommand(cli + " decode-frame '" + file + "'" + times + " --out '" + dir +
                                    "/frame.raw' --png '" + dir + "/frame.png' 2>&1");
    ASSERT_EQ(decoded.exit_code, 0) << decoded.output;
    for (size_t k = 0; k < c.frames; ++k) {
      SCOPED_TRACE(testing::Message() << "frame " << k);
      const std::string suffix = "." + std::to_string(k);
      EXPECT_LE(PremultipliedPastOneLevel(playertest::Premultiplied(PixelsOf(dir + "/frame.png" + suffix)), frame(k)), 0)
          << "decode-frame";
      if (c.bgraPlanes) {
        EXPECT_LE(LargestDifference(FromBgra(ReadBytes(dir + "/frame.raw" + suffix)), frame(k)), 1)
            << "planes";
      }
      // One render a frame, at its start; the last is the frame's.
      const std::string out = dir + "/play.png";
      std::filesystem::remove(out);
      const auto played = RunCommand(cli + " play '" + file + "' --output-rate 10 --frames " +
                                     std::to_string(k + 1) + " --out '" + out + "' 2>&1");
      ASSERT_EQ(played.exit_code, 0) << played.output;
      EXPECT_LE(PremultipliedPastOneLevel(playertest::Premultiplied(PixelsOf(out)), frame(k)), 0) << "play";
      // A thumbnail of an APNG is its first frame, whatever the time asked for.
      if (c.snapshot && k == 0) {
        const auto taken = RunCommand(cli + " snapshot '" + file + "' --out '" + dir + "/snapshot.png' 2>&1");
        ASSERT_EQ(taken.exit_code, 0) << taken.output;
        EXPECT_LE(PremultipliedPastOneLevel(playertest::Premultiplied(PixelsOf(dir + "/snapshot.png")), frame(k)), 0) << "snapshot";
      }
    }
  }
}

}  // namespace apngtool
