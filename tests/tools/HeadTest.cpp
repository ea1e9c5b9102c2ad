// zeapi-cli head: the engine started as the core starts it, a slide with one externally rendered
// element on layer 2, and the main output's frame against the picture ImageMagick draws.
#include <gtest/gtest.h>

#include <string>

#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

// Each run has its own bound: a start-up or teardown that hangs fails here.
tavtest::CommandResult Head(const std::string& args) {
  return tavtest::RunCommand("timeout 120 " + std::string(ZEAPI_CLI_PATH) + " head " + args + " 2>&1");
}

std::string Magick(const std::string& command) {
  const tavtest::CommandResult result = tavtest::RunCommand(command + " 2>&1");
  return result.output;
}

TEST(ZeapiCliHead, TheFrameIsTheSlideImageMagickDraws) {
  tavtest::ScratchDir dir;
  const std::string red = (dir / "red.png").string(), black = (dir / "black.png").string();
  Magick("convert -size 1920x1080 xc:black -fill '#FF0000' -draw 'rectangle 384,216 1535,863' " + red);
  Magick("convert -size 1920x1080 xc:black " + black);
  struct Case {
    const char* args;
    const std::string* expected;
  } cases[] = {
      {"", &red},
      {"--separately", &black},  // an element built on its own waits for its build
      {"--separately --trigger-in", &red},
      // The engine has composed frames before the layers are set up: the slide's layer has the targets
      // the tool sends, not the start-up's.
      {"--late-layers", &red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string out = (dir / "head.png").string();
    const tavtest::CommandResult run = Head("--out " + out + " " + c.args);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("second TriggerSlide: -1"), std::string::npos) << run.output;
    EXPECT_EQ(Magick("compare -metric AE -fuzz 1% " + out + " " + *c.expected + " null:"), "0");
  }
}

// The sidebar view as the host gets it through RenderPreview: the frame at the view's size, as
// ImageMagick scales it (the view's own scaling differs only along the edges).
TEST(ZeapiCliHead, ThePreviewIsTheFrameScaledToTheSidebar) {
  tavtest::ScratchDir dir;
  const std::string out = (dir / "head.png").string(), preview = (dir / "preview.png").string();
  const std::string scaled = (dir / "scaled.png").string();
  const tavtest::CommandResult run = Head("--out " + out + " --preview " + preview);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  Magick("convert " + out + " -resize 720x405! " + scaled);
  EXPECT_EQ(Magick("identify -format %wx%h " + preview), "720x405");
  // Mean absolute difference, as a fraction of full scale, and a picture that is not all black.
  const double mean = std::stod(Magick("compare -metric MAE " + scaled + " " + preview + " null: 2>&1 | sed 's/.*(//; s/)//'"));
  EXPECT_LT(mean * 255.0, 1.0);
  EXPECT_EQ(Magick("convert " + preview + " -alpha off -format '%[pixel:p{360,202}]' info:"), "srgb(255,0,0)");
}

}  // namespace
