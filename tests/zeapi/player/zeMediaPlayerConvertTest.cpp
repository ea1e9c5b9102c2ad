// The shown frame converted on the GPU: zeapi-cli play against ffmpeg's own conversion of the same
// frame (layouts, display rotations, a crop, the fields of interlaced MPEG-2), measured with
// ImageMagick; the end fade in-process against the unfaded picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PlayerFixture.h"
#include "zeapi/gfx/device/zeTexture.h"

namespace {

using playertest::Media;
using playertest::PlayerTest;
using tavtest::RunCommand;

// ffmpeg's conversion with the input shader's matrices (BT.709, limited range), premultiplied.
const std::string kToRGBA =
    "scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int,format=rgba,premultiply=inplace=1";

double Psnr(const std::string& a, const std::string& b) {
  const auto result = RunCommand("compare -metric PSNR '" + a + "' '" + b + "' null: 2>&1");
  const std::string& text = result.output;
  if (text.rfind("inf", 0) == 0) return 1000.0;
  return std::atof(text.c_str());
}

int Play(const std::string& file, const std::string& arguments, const std::string& out) {
  return RunCommand(std::string(ZEAPI_CLI_PATH) + " play '" + file + "' " + arguments + " --out " + out +
                    " 2>/dev/null")
      .exit_code;
}

int FFmpeg(const std::string& file, const std::string& filter, const std::string& out) {
  return RunCommand("ffmpeg -v error -y -nostdin -ss 4.0 -i '" + file + "' -frames:v 1 -vf '" + filter + "' " + out)
      .exit_code;
}

TEST(MediaPlay, ConvertedFramesEqualFFmpegs) {
  struct Case {
    const char* file;
    const char* arguments;
    std::string filter;
  } cases[] = {
      {"grad_yuv420p.mkv", "", kToRGBA},
      {"grad_yuv422p10le.mkv", "", kToRGBA},
      {"grad_yuva444p.mkv", "", kToRGBA},
      // ffmpeg turns the picture by the display matrix before the filter.
      {"grad_rotate90.mp4", "", kToRGBA},
      {"grad_rotate180.mp4", "", kToRGBA},
      {"grad_rotate270.mp4", "", kToRGBA},
      {"grad_yuv420p.mkv", "--crop 16,10,112,74", "crop=96:64:16:10," + kToRGBA},
  };
  tavtest::ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.arguments);
    const std::string ours = (scratch / "ours.png").string(), theirs = (scratch / "theirs.png").string();
    ASSERT_EQ(Play(Media(c.file), std::string("--seek 4 --frames 1 ") + c.arguments, ours), 0);
    ASSERT_EQ(FFmpeg(Media(c.file), c.filter, theirs), 0);
    const std::string ourSize = RunCommand("identify -format %wx%h " + ours).output;
    EXPECT_EQ(ourSize, RunCommand("identify -format %wx%h " + theirs).output);
    EXPECT_GE(Psnr(ours, theirs), 40.0);
  }
}

// Top field first, even rows black and odd rows white: pass 0 shows the even field (black), pass 1
// the odd one (white), measured by ImageMagick's mean.
TEST(MediaPlay, InterlacedPassesShowOneFieldEach) {
  tavtest::ScratchDir scratch;
  const double expected[2] = {0.0, 1.0};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const std::string ours = (scratch / "ours.png").string();
    ASSERT_EQ(Play(Media("fields.mpg"), "--seek 1.0 --frames " + std::to_string(pass + 1), ours), 0);
    const double mean =
        std::atof(RunCommand("convert " + ours + " -colorspace gray -format '%[fx:mean]' info:").output.c_str());
    EXPECT_NEAR(mean, expected[pass], 0.02);
  }
}

using MediaConvert = PlayerTest;

// Half way through the end fade the picture is the mean of the frame and the end colour (black).
TEST_F(MediaConvert, EndFadeOfAHalfIsTheMeanWithTheEndColour) {
  auto player = Open("grad_yuv420p.mkv");
  _endBehaviorProps end;
  end.mode = 1;
  player->SetEndBehavior(&end);
  player->Seek(2.0, true);
  ASSERT_EQ(player->UpdateShownFrame(false), 0);
  auto picture = [&](double time) {
    player->frameReady[0] = 1;
    player->PreRender(time, 0);
    zeTexture* texture = player->OutputTexture();
    std::vector<uint8_t> pixels;
    if (!texture) return pixels;
    const uint8_t* bytes = texture->ReadLock();
    if (bytes) pixels.assign(bytes, bytes + static_cast<size_t>(texture->desc.pitch) * texture->desc.height);
    texture->ReadUnlock();
    return pixels;
  };
  const std::vector<uint8_t> whole = picture(1.0);
  player->fadeLevel = 0.5f;
  const std::vector<uint8_t> half = picture(2.0);
  ASSERT_EQ(whole.size(), 160u * 90u * 4u);
  ASSERT_EQ(half.size(), whole.size());
  int worst = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i % 4 == 3) continue;  // alpha stays
    worst = std::max(worst, std::abs(2 * half[i] - whole[i]));
  }
  EXPECT_LE(worst, 2) << "within one level of the mean";
}

}  // namespace
