// A picture of a few hundred kilobytes at most whose canvas is 4200 x 4200 (70 MB as premultiplied
// BGRA) drawn by render2d into 1920 x 1080, placed as a media fill places it (`image`) and filling a
// slide element (`element`): a PNG, a JPEG, a still and an animated WebP, an APNG and a GIF (an
// animation shows its first frame). The tool's peak resident memory as the kernel counts it
// (getrusage of the child) beyond its peak with a 64 x 64 picture on the same command is the decoded
// picture alone, premultiplied where the decoder wrote it: at most one canvas and a half (the GIF's
// indices are a quarter canvas more while it is composed), well under the four copies a picture's
// path may hold. What is drawn is the picture.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/Command.h"
#include "support/ScratchDir.h"

namespace hugecanvas2d {

constexpr int kSide = 4200, kFrames = 10;
constexpr double kCanvasKB = double{kSide} * kSide * 4 / 1024;

struct Drawn {
  double peakKB = -1;
  // RGBA of the drawn slide's middle pixel and of the picture's middle as Pillow reads its first frame.
  int drawn[4] = {-1, -1, -1, -1}, source[4] = {-1, -1, -1, -1};
};

// `picture` drawn in a frame as a media fill places it (`image`) or as the fill of a slide element
// (`element`), as the peak memory and the middle pixels (Pillow).
Drawn Draw(const tavtest::ScratchDir& dir, const std::string& picture, const std::string& command) {
  const std::string json =
      dir.Write(picture + ".json",
                "{\"element\":{\"element\":{\"bounds\":{\"origin\":{\"x\":0,\"y\":0},\"size\":{"
                "\"width\":1920,\"height\":1080}},\"path\":{\"closed\":true,\"shape\":{\"type\":"
                "\"TYPE_RECTANGLE\"}},\"fill\":{\"enable\":true,\"media\":{\"url\":{"
                "\"absoluteString\":\"" +
                    (dir / picture).string() + "\"},\"image\":{}}}}}}")
          .string();
  const std::string out = (dir / (picture + "." + command + ".png")).string();
  const std::string tool = std::string(TAV_LIBRARY_DIR) + "/../bin/render2d";
  const std::string script =
      "import resource, subprocess, sys\n"
      "from PIL import Image\n"
      "r = subprocess.run(sys.argv[2:], capture_output=True, timeout=300)\n"
      "if r.returncode != 0: print(-1); sys.exit(0)\n"
      "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
      "print(*Image.open(sys.argv[-1]).convert('RGBA').getpixel((960, 540)))\n"
      "p = Image.open(sys.argv[1].replace('.json', '')).convert('RGBA')\n"
      "print(*p.getpixel((p.width // 2, p.height // 2)))\n";
  const std::string arguments = command == "image"
                                    ? " image '" + (dir / picture).string() + "' --frame 1920x1080"
                                    : " element '" + json + "' --size 1920x1080";
  const auto run = tavtest::RunCommand("/usr/bin/python3 -c \"" + script + "\" '" + json + "' " + tool +
                                       arguments + " -o '" + out + "'");
  Drawn result;
  std::istringstream lines(run.output);
  lines >> result.peakKB;
  for (int& v : result.drawn) lines >> v;
  for (int& v : result.source) lines >> v;
  return result;
}

TEST(HugeCanvas2D, APictureInASlideIsHeldOnceWhateverItsFormat) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are no picture's copies";
#endif
  tavtest::ScratchDir dir;
  const std::string side = std::to_string(kSide);
  std::string frames = "webpmux";
  for (int i = 0; i < kFrames; ++i) {
    const int at = (kSide - 16) * i / (kFrames - 1) / 2 * 2;
    frames += " -frame tile.webp +100+" + std::to_string(at) + "+" + std::to_string(at);
  }
  const std::string teal = "ffmpeg -v error -y -nostdin -f lavfi -i color=teal:s=";
  const std::string moving =
      " -f lavfi -i testsrc2=size=16x16 -filter_complex \"[0][1]overlay=x='n*400':y='n*400'";
  tavtest::RunChecked(
      "cd '" + dir.path().string() +
      "' && ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=16x16 -frames:v 1 tile.png && "
      "cwebp -quiet -lossless tile.png -o tile.webp && " +
      frames + " -loop 0 -o anim.webp >/dev/null && " + teal + side + "x" + side +
      " -frames:v 1 still.png && " + teal + side + "x" + side +
      " -frames:v 1 still.jpg && cwebp -quiet -lossless still.png -o still.webp && " + teal +
      "64x64 -frames:v 1 small.png && "
      "ffmpeg -v error -y -nostdin -f lavfi -i color=teal:s=" +
      side + "x" + side + ",format=rgba" + moving +
      "\" -frames:v 10 -r 10 -plays 0 -f apng anim.png && "
      "ffmpeg -v error -y -nostdin -f lavfi -i color=teal:s=" +
      side + "x" + side + moving + ",format=rgb8\" -frames:v 10 -r 10 anim.gif");
  for (const std::string command : {"image", "element"}) {
    SCOPED_TRACE(command);
    // The tool's own peak differs by command: a slide element loads fonts and lays out its layers.
    const Drawn own = Draw(dir, "small.png", command);
    ASSERT_GT(own.peakKB, 0.0);
    // The middle of the drawn slide against the picture's: the GIF's teal is dithered, so only its
    // alpha is told; the animated WebP's first frame is a tile in a corner of a transparent canvas
    // (Pillow shows that canvas opaque black, libwebp's animation decoder transparent, as drawn here).
    const struct {
      const char* picture;
      bool colour;
      int alpha;
    } cases[] = {
        {"still.png", true, 255}, {"still.jpg", true, 255}, {"still.webp", true, 255},
        {"anim.webp", false, 0},  {"anim.png", true, 255},  {"anim.gif", false, 255},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.picture);
      const Drawn run = Draw(dir, c.picture, command);
      ASSERT_GT(run.peakKB, 0.0);
      EXPECT_LE(run.peakKB - own.peakKB, 1.5 * kCanvasKB)
          << (run.peakKB - own.peakKB) / kCanvasKB << " canvases beyond the tool's own " << own.peakKB / 1024
          << " MB";
      for (int i = 0; i < 3 && c.colour; ++i) EXPECT_NEAR(run.drawn[i], run.source[i], 2) << "channel " << i;
      EXPECT_EQ(run.drawn[3], c.alpha);
    }
  }
}

}  // namespace hugecanvas2d
