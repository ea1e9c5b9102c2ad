// Pictures the compositor composes (`zeapi-cli snap`, frames on the manual clock) against the same
// composition by FFmpeg's filters, compared by FFmpeg's SSIM; an opaque 1:1 layer byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

using tavtest::RunCommand;

std::string Quiet(const std::string& command) { return command + " 2>&1"; }

// Runs a command and expects it to succeed; its output.
std::string Must(const std::string& command) {
  const tavtest::CommandResult result = RunCommand(Quiet(command));
  EXPECT_EQ(result.exit_code, 0) << command << "\n" << result.output;
  return result.output;
}

// FFmpeg's overall SSIM of two pictures of one size.
double Ssim(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string out = Must("ffmpeg -nostdin -hide_banner -i '" + a.string() + "' -i '" + b.string() +
                               "' -lavfi '[0]format=rgb24[a];[1]format=rgb24[b];[a][b]ssim' -f null -");
  const size_t at = out.rfind("All:");
  if (at == std::string::npos) return 0.0;
  return std::atof(out.c_str() + at + 4);
}

class SnapPictureTest : public testing::Test {
 protected:
  void SetUp() override {
    Must("ffmpeg -nostdin -y -f lavfi -i testsrc2=s=1920x1080:d=1 -frames:v 1 -pix_fmt rgb24 '" +
         (dir / "base.png").string() + "'");
  }
  // Writes the scene, snaps it and returns the picture's path.
  std::filesystem::path Snap(const std::string& name, const std::string& scene) {
    const std::filesystem::path file = dir.Write(name + ".json", scene);
    const std::filesystem::path out = dir / (name + ".png");
    Must(std::string(ZEAPI_CLI_PATH) + " snap '" + file.string() + "' --out '" + out.string() + "'");
    return out;
  }
  // FFmpeg's picture of the filter graph over base.png (input 0).
  std::filesystem::path Reference(const std::string& name, const std::string& graph) {
    const std::filesystem::path out = dir / (name + "-ffmpeg.png");
    Must("ffmpeg -nostdin -y -i '" + (dir / "base.png").string() + "' -filter_complex '" + graph +
         "' -frames:v 1 -pix_fmt rgb24 '" + out.string() + "'");
    return out;
  }
  tavtest::ScratchDir dir;
};

TEST_F(SnapPictureTest, AnOpaqueLayerAtOneToOneComesOutByteForByte) {
  const auto snap = Snap("one", R"({"layers": [{"image": "base.png"}]})");
  const auto diff = RunCommand(Quiet("compare -metric AE '" + snap.string() + "' '" + (dir / "base.png").string() +
                                     "' null:"));
  EXPECT_EQ(diff.output, "0") << "pixels that differ";
}

// A half-transparent red layer over the test picture, plain and turned about its centre.
TEST_F(SnapPictureTest, LayersMatchFfmpegsOverlay) {
  struct Case {
    const char* name;
    double rotation;
    const char* graph;
  };
  const Case cases[] = {
      {"overlay", 0, "color=red@0.5:s=960x540,format=rgba[top];[0][top]overlay=480:270:format=rgb"},
      {"turned", 30,
       "color=red@0.5:s=960x540,format=rgba,rotate=30*PI/180:ow=rotw(30*PI/180):oh=roth(30*PI/180):c=none[top];"
       "[0][top]overlay=x=960-w/2:y=540-h/2:format=rgb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto snap = Snap(c.name, std::string(R"({"layers": [{"image": "base.png"},
        {"colour": [255, 0, 0, 255], "rect": [480, 270, 960, 540], "opacity": 0.5, "rotation": )") +
                                        std::to_string(c.rotation) + "}]}");
    EXPECT_GE(Ssim(snap, Reference(c.name, c.graph)), 0.99);
  }
}

}  // namespace
