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

// Half-transparent layers, red over all and blue over the right half, over a transparent and an
// opaque green background: the first layer drawn over a transparent clear may be written unblended,
// but a coloured background and the layer beneath must still show through. Exact bytes (RGBA).
TEST_F(SnapPictureTest, HalfTransparentLayersBlendOverTheBackgroundAndEachOther) {
  const struct {
    const char* name;
    const char* background;
    const char* left;   // red alone
    const char* right;  // blue over red
  } cases[] = {
      // The PNG holds straight colour: the composed frame's premultiplied (128, 0, 0, 128) and
      // (64, 0, 128, 192) divided by their alpha.
      {"transparent", "[0, 0, 0, 0]", "(255,0,0,128)", "(85,0,170,192)"},
      {"green", "[0, 255, 0, 255]", "(128,127,0,255)", "(64,63,128,255)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto snap = Snap(c.name, std::string(R"({"size": [64, 32], "layers": [
        {"colour": [255, 0, 0, 255], "opacity": 0.5},
        {"colour": [0, 0, 255, 255], "rect": [32, 0, 32, 32], "opacity": 0.5}],
        "displays": [{"name": "D0", "size": [64, 32], "screens": [{"workspace": [0, 0, 64, 32],
        "rect": [0, 0, 64, 32], "background": )") + c.background + "}]}]}");
    auto pixel = [&](int x, int y) {
      const std::string out = Must("convert '" + snap.string() + "' -crop 1x1+" + std::to_string(x) + "+" +
                                   std::to_string(y) + " -depth 8 txt:-");
      const size_t open = out.find("0,0: (");
      return open == std::string::npos ? out : out.substr(open + 5, out.find(')', open) - open - 4);
    };
    EXPECT_EQ(pixel(10, 10), c.left);
    EXPECT_EQ(pixel(50, 20), c.right);
  }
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
  // Layer by layer, and through blend groups.
  for (const bool groups : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (groups ? " in groups" : ""));
      const std::string scene = std::string(R"({"blendGroups": )") + (groups ? "true" : "false") +
                                R"(, "layers": [{"image": "base.png"},
          {"colour": [255, 0, 0, 255], "rect": [480, 270, 960, 540], "opacity": 0.5, "rotation": )" +
                                std::to_string(c.rotation) + "}]}";
      EXPECT_GE(Ssim(Snap(c.name, scene), Reference(c.name, c.graph)), 0.99);
    }
  }
}

// Screens' backgrounds, edge blending, colour levels and corner pinning against ImageMagick's
// drawing of the same: exact (within 1 %) where nothing is resampled, by SSIM where it is.
TEST_F(SnapPictureTest, ScreenPassesMatchImageMagick) {
  const std::string halfScreens = R"("displays": [{"size": [640, 360], "screens": [
      {"workspace": [0, 0, 320, 360], "rect": [0, 0, 320, 360], "background": [0, 0, 255, 255]},
      {"workspace": [320, 0, 320, 360], "rect": [320, 0, 320, 360], "background": [0, 0, 255, 255]}]}])";
  const std::string halfRed = R"("layers": [{"colour": [255, 0, 0, 255], "opacity": 0.5}])";
  const std::string blueUnderRed = "-size 640x360 xc:blue ( -size 640x360 xc:rgba(255,0,0,0.5) ) -composite";
  const std::string edgeScene = R"({"size": [1040, 360], "layers": [{"colour": [255, 255, 255, 255]}],
      "displays": [{"size": [640, 360], "screens": [{"workspace": [0, 0, 640, 360], "rect": [0, 0, 640, 360],
                                                     "edgeBlend": {"right": [1, 1, 0, 0]}}]},
                   {"size": [640, 360], "screens": [{"workspace": [400, 0, 640, 360], "rect": [0, 0, 640, 360],
                                                     "edgeBlend": {"left": [1, 1, 0, 0]}}]}]})";
  const std::string base = "'" + (dir / "base.png").string() + "'";
  const std::string levels = std::string(R"({"layers": [{"image": "base.png"}], "displays": [{"screens": [{"levels": )");
  // Name, scene, display, ImageMagick's arguments for the reference, exact.
  const std::string cases[][5] = {
      {"background", R"({"size": [640, 360], "displays": [{"screens": [
          {"workspace": [0, 0, 320, 360], "rect": [0, 0, 320, 360], "background": [255, 0, 0, 255]}]}]})",
       "0", "-size 320x360 xc:red -size 320x360 xc:none +append", "1"},
      {"quads", "{\"size\": [640, 360], " + halfRed + ", " + halfScreens + "}", "0", blueUnderRed, "1"},
      {"cleared", R"({"size": [640, 360], )" + halfRed +
                      R"(, "displays": [{"screens": [{"background": [0, 0, 255, 255]}]}]})",
       "0", blueUnderRed, "1"},
      {"edge-right", edgeScene, "0", "-size 400x360 xc:white ( -size 360x240 gradient:white-black -rotate -90 ) +append",
       "1"},
      {"edge-left", edgeScene, "1", "( -size 360x240 gradient:black-white -rotate -90 ) -size 400x360 xc:white +append",
       "1"},
      {"levels-plain", levels + "[1, 1, 1, 1, 1, 0, 1]}]}]}", "0", base, "1"},
      {"levels-no-red", levels + "[1, 0, 1, 1, 1, 0, 1]}]}]}", "0", base + " -channel R -evaluate set 0 +channel", "1"},
      {"corner-pin", R"({"layers": [{"image": "base.png"}], "displays": [{"screens": [
          {"corners": [240, 0, 1680, 0, 0, 1080, 1920, 1080]}]}]})",
       "0",
       base + " -virtual-pixel transparent -distort Perspective '0,0 240,0 1920,0 1680,0 0,1080 0,1080 1920,1080 "
              "1920,1080' -background black -alpha remove",
       "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    const std::filesystem::path file = dir.Write(c[0] + ".json", c[1]);
    const std::filesystem::path out = dir / (c[0] + ".png"), reference = dir / (c[0] + "-magick.png");
    Must(std::string(ZEAPI_CLI_PATH) + " snap '" + file.string() + "' --display " + c[2] + " --out '" + out.string() +
         "'");
    std::string args = c[3];
    for (size_t at = 0; (at = args.find_first_of("()", at)) != std::string::npos; at += 2) args.insert(at, "\\");
    Must("convert " + args + " '" + reference.string() + "'");
    if (c[4] == "1") {
      const auto diff = RunCommand(Quiet("compare -metric AE -fuzz 1% '" + out.string() + "' '" + reference.string() +
                                         "' null:"));
      EXPECT_EQ(diff.output, "0") << "pixels that differ";
    } else {
      EXPECT_GE(Ssim(out, reference), 0.99);
    }
  }
}

// Two whole-frame layers, the upper one with a blend mode: each display's blend group composes
// them in one pass, as ImageMagick's -compose does.
TEST_F(SnapPictureTest, BlendGroupsMatchImageMagickCompose) {
  const std::string top = "'" + (dir / "top.png").string() + "'";
  const std::string base = "'" + (dir / "base.png").string() + "'";
  Must("convert -size 1080x1920 gradient:'rgb(250,30,200)'-'rgb(20,220,90)' -rotate 90 -depth 8 " + top);
  const std::pair<int, const char*> cases[] = {{2, "Darken"}, {3, "Multiply"}, {8, "Screen"}, {19, "Difference"}};
  for (const auto& [mode, compose] : cases) {
    SCOPED_TRACE(compose);
    const auto snap = Snap(compose, R"({"blendGroups": true, "layers": [{"image": "base.png"}, {"image": "top.png", "blend": )" +
                                        std::to_string(mode) + "}]}");
    const std::filesystem::path reference = dir / (std::string(compose) + "-magick.png");
    Must("convert " + base + " " + top + " -compose " + compose + " -composite -depth 8 '" + reference.string() + "'");
    const auto diff = RunCommand(Quiet("compare -metric AE -fuzz 1% '" + snap.string() + "' '" + reference.string() +
                                       "' null:"));
    EXPECT_EQ(diff.output, "0") << "pixels that differ";
  }
}

// One display showing two screens side by side, each a different part of the workspace: FFmpeg's
// crops of the same picture stacked side by side; exact where nothing is scaled.
TEST_F(SnapPictureTest, TwoScreensOnOneDisplayMatchFfmpegsStack) {
  struct Case {
    const char* name;
    int size[2];    // of each screen's workspace part; shown at 640 x 360
    int second[2];  // where the second part starts
    bool exact;
  };
  const Case cases[] = {{"one-to-one", {640, 360}, {1280, 720}, true}, {"scaled", {960, 540}, {960, 540}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string w = std::to_string(c.size[0]), h = std::to_string(c.size[1]);
    const std::string x = std::to_string(c.second[0]), y = std::to_string(c.second[1]);
    const auto snap = Snap(c.name, R"({"layers": [{"image": "base.png"}], "displays": [{"size": [1280, 360], "screens": [
        {"workspace": [0, 0, )" + w + ", " + h + R"(], "rect": [0, 0, 640, 360]},
        {"workspace": [)" + x + ", " + y + ", " + w + ", " + h + R"(], "rect": [640, 0, 640, 360]}]}]})");
    const std::string scale = c.exact ? "" : ",scale=640:360:flags=bilinear";
    const auto reference = Reference(c.name, "[0]split[a][b];[a]crop=" + w + ":" + h + ":0:0" + scale + "[l];[b]crop=" +
                                                 w + ":" + h + ":" + x + ":" + y + scale + "[r];[l][r]hstack");
    if (c.exact) {
      // Peak error in 16-bit units: at most one 8-bit level.
      const auto diff = RunCommand(Quiet("compare -metric PAE '" + snap.string() + "' '" + reference.string() +
                                         "' null:"));
      ASSERT_LT(diff.exit_code, 2) << diff.output;
      EXPECT_LE(std::atof(diff.output.c_str()), 257.0) << diff.output;
    } else {
      EXPECT_GE(Ssim(snap, reference), 0.99);
    }
  }
}

// One display showing the workspace's halves swapped, the left half turned 90 degrees about its
// centre: the turned screen samples a 1080 x 960 part of the workspace (60 columns of it left of the
// workspace, where nothing is) and shows it turned back, as FFmpeg's crop of the padded picture
// transposed counter-clockwise.
TEST_F(SnapPictureTest, SwappedHalvesOneTurnedMatchFfmpegsCropAndTranspose) {
  const auto snap = Snap("turned", R"({"layers": [{"image": "base.png"}], "displays": [{"size": [1920, 1080], "screens": [
      {"workspace": [960, 0, 960, 1080], "rect": [0, 0, 960, 1080]},
      {"workspace": [0, 0, 960, 1080], "rect": [960, 0, 960, 1080], "rotation": 90}]}]})");
  const auto reference = Reference("turned", "[0]split[a][b];[a]crop=960:1080:960:0[l];"
                                             "[b]pad=1980:1080:60:0:black,crop=1080:960:0:60,transpose=cclock[r];"
                                             "[l][r]hstack");
  EXPECT_GE(Ssim(snap, reference), 0.99);
}

}  // namespace
