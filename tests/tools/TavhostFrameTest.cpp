// The example host's sample show: the frame its sidebar view presented with the slide, as a PNG
// that ImageMagick reads back.
#include <gtest/gtest.h>

#include <string>

#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

// ImageMagick's answer to `-format <format> info:` on the file, after the given operations.
std::string Ask(const std::string& png, const std::string& operations, const std::string& format) {
  return tavtest::RunCommand("convert '" + png + "' " + operations + " -format '" + format + "' info: 2>&1").output;
}

TEST(ExampleHost, SavesTheFrameItsViewPresentedWithTheSlide) {
  tavtest::ScratchDir dir;
  const std::string png = (dir / "frame.png").string();
  const tavtest::CommandResult run = tavtest::RunCommand("TAVHOST_FRAME='" + png + "' " + TAVHOST_PATH + " 2>&1");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("saved the 720x405 frame its view presented as " + png), std::string::npos) << run.output;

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
}

}  // namespace
