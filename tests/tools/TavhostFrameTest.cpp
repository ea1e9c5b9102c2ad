// The example host's sample show: the frame its sidebar view presented with the slide and the
// message, as a PNG that ImageMagick reads back, and its recording of the screen, an MP4 file that
// ffprobe and ffmpeg read.
#include <gtest/gtest.h>

#include <string>

#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

// ImageMagick's answer to `-format <format> info:` on the file, after the given operations.
std::string Ask(const std::string& png, const std::string& operations, const std::string& format) {
  return tavtest::RunCommand("convert '" + png + "' " + operations + " -format '" + format + "' info: 2>&1").output;
}

// ffprobe's codec, width and height of the file's first video stream, as "codec,width,height".
std::string FirstVideoStream(const std::string& file) {
  const tavtest::CommandResult probe = tavtest::RunCommand(
      "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 '" +
      file + "' 2>&1");
  return probe.output.substr(0, probe.output.find('\n'));
}

// The path the host printed after `prefix` on one line; empty when it printed none.
std::string PrintedPath(const std::string& output, const std::string& prefix) {
  const size_t at = output.find(prefix);
  if (at == std::string::npos) return {};
  const size_t start = at + prefix.size();
  return output.substr(start, output.find('\n', start) - start);
}

TEST(ExampleHost, SavesTheFrameItsViewPresentedAndRecordsTheScreen) {
  tavtest::ScratchDir dir;
  const std::string png = (dir / "frame.png").string();
  const std::string recordings = (dir / "recordings").string();
  const tavtest::CommandResult run = tavtest::RunCommand("TAVHOST_FRAME='" + png + "' TAVHOST_RECORDING='" +
                                                         recordings + "' " + TAVHOST_PATH + " 2>&1");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(PrintedPath(run.output, "saved the 720x405 frame its view presented as "), png) << run.output;

  EXPECT_EQ(Ask(png, "", "%wx%h"), "720x405");
  // At the view's scale of 0.375 the 1152x648 rectangle at (384,216) covers (144,81)-(576,324), and
  // the text box at (24,60), 336x100, covers (9,22)-(135,60); its mirror image about the middle row
  // would cover (9,345)-(135,382).
  const struct {
    const char* where;
    int x, y;
    const char* colour;
  } probes[] = {
      {"the shape's middle", 360, 202, "srgb(255,0,0)"},
      {"the shape's corner", 146, 83, "srgb(255,0,0)"},
      {"the background above the shape", 360, 40, "srgb(0,0,0)"},
      {"the background right of the shape", 650, 202, "srgb(0,0,0)"},
  };
  for (const auto& probe : probes) {
    SCOPED_TRACE(probe.where);
    EXPECT_EQ(Ask(png, "-alpha off", "%[pixel:p{" + std::to_string(probe.x) + "," + std::to_string(probe.y) + "}]"),
              probe.colour);
  }
  // The line of text: its box near the top holds light pixels on the black background, and the
  // place a vertical mirror would put it holds none.
  EXPECT_EQ(Ask(png, "-alpha off -crop 126x38+9+22 +repage -colorspace Gray", "%[fx:maxima>0.5]"), "1");
  EXPECT_EQ(Ask(png, "-alpha off -crop 126x38+9+345 +repage -colorspace Gray", "%[fx:maxima>0.5]"), "0");
  // The message's text, below the shape at (225,337)-(675,390), holds light pixels too.
  EXPECT_EQ(Ask(png, "-alpha off -crop 450x53+225+337 +repage -colorspace Gray", "%[fx:maxima>0.5]"), "1");
  EXPECT_EQ(FirstVideoStream(png), "png,720,405");

  // The recording: an MP4 file in the folder given, H.264 at the preset's 960x540, whose frame after a
  // second shows the shape's red in the middle.
  const std::string mp4 = PrintedPath(run.output, "recorded the screen as ");
  ASSERT_EQ(mp4.rfind(recordings + "/", 0), 0u) << run.output;
  EXPECT_EQ(mp4.substr(mp4.size() - 4), ".mp4");
  EXPECT_EQ(FirstVideoStream(mp4), "h264,960,540");
  const std::string frame = (dir / "recorded.png").string();
  const std::string decode = "ffmpeg -v error -nostdin -y -ss 1 -i '" + mp4 + "' -frames:v 1 '" + frame + "'";
  ASSERT_EQ(tavtest::RunCommand(decode + " 2>&1").exit_code, 0);
  const char* const red = "%[fx:p{480,270}.r>0.85 && p{480,270}.g<0.15 && p{480,270}.b<0.15]";
  const char* const black = "%[fx:p{480,20}.r<0.15 && p{480,20}.g<0.15 && p{480,20}.b<0.15]";
  EXPECT_EQ(Ask(frame, "-alpha off", red), "1") << "the shape's middle";
  EXPECT_EQ(Ask(frame, "-alpha off", black), "1") << "the background above it";
}

}  // namespace
