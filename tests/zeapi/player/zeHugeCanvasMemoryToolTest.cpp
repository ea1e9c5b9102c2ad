// Pictures of a few kilobytes whose canvas is 4200 x 4200 (a canvas is 70 MB as RGBA): a still WebP
// (cwebp, one colour), an animated WebP (ten 16 x 16 frames placed over the canvas by webpmux), an
// APNG and an animated GIF (ffmpeg, ten frames), each through zeapi-cli's play (ten frames at 10 Hz), still and
// snapshot, the peak resident memory of the whole tool as the kernel counts it (getrusage of the
// child). A still holds at most four canvases beyond what the tool holds for a picture of 64 x 64
// (the decoded picture, its texture, the converted or drawn picture, the one read back); an animation
// through all its frames at most 1.25 times the still's peak on the same path (on the player the frame
// decoded ahead waits in the decoder's canvas, the shown one's buffer given back once converted; an
// APNG's frames are composed on the engine's own canvas, FFmpeg's decoder holding four).
#include <gtest/gtest.h>

#include <string>

#include "PlayerFixture.h"

namespace canvasmemory {

using tavtest::RunCommand;

constexpr int kSide = 4200, kFrames = 10;
constexpr double kCanvasKB = double{kSide} * kSide * 4 / 1024;

// The tool's peak resident memory in KB, or -1 when it failed.
double PeakKB(const std::string& dir, const std::string& arguments) {
  const std::string script = "import resource, subprocess, sys\n"
                             "r = subprocess.run(sys.argv[1], shell=True, cwd=sys.argv[2], capture_output=True)\n"
                             "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss if r.returncode == 0 "
                             "else -1)\n";
  const auto run = RunCommand("python3 -c '" + script + "' 'timeout 300 " + ZEAPI_CLI_PATH + " " + arguments +
                              " >/dev/null 2>&1' '" + dir + "'");
  return run.output.empty() ? -1.0 : std::stod(run.output);
}

TEST(HugeCanvasMemory, AStillHoldsFourCanvasesAndAnAnimationLittleMore) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are no picture's copies";
#endif
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  const std::string side = std::to_string(kSide);
  std::string frames = "webpmux";
  for (int i = 0; i < kFrames; ++i) {
    const int at = (kSide - 16) * i / (kFrames - 1) / 2 * 2;
    frames += " -frame tile.webp +100+" + std::to_string(at) + "+" + std::to_string(at);
  }
  tavtest::RunChecked("cd '" + dir +
                      "' && ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=16x16 -frames:v 1 tile.png && "
                      "cwebp -quiet -lossless tile.png -o tile.webp && " +
                      frames + " -loop 0 -o anim.webp >/dev/null && " +
                      "ffmpeg -v error -y -nostdin -f lavfi -i color=teal:s=" + side + "x" + side +
                      " -frames:v 1 still.png && cwebp -quiet -lossless still.png -o still.webp && "
                      "ffmpeg -v error -y -nostdin -f lavfi -i color=teal:s=64x64 -frames:v 1 small.png && "
                      "ffmpeg -v error -y -nostdin -f lavfi -i color=black:s=" + side + "x" + side +
                      " -f lavfi -i testsrc2=size=16x16 -filter_complex \"[0][1]overlay=x='n*400':y='n*400',"
                      "format=rgb8\" -frames:v 10 -r 10 anim.gif && "
                      "ffmpeg -v error -y -nostdin -f lavfi -i color=black@0.0:s=" + side + "x" + side +
                      ",format=rgba -f lavfi -i testsrc2=size=16x16 -filter_complex \"[0][1]overlay=x='n*400':"
                      "y='n*400'\" -frames:v 10 -r 10 -plays 0 -f apng anim.apng");
  // The files are what their makers' readers say.
  EXPECT_NE(RunCommand("webpmux -info '" + dir + "/anim.webp'").output.find("Canvas size: " + side + " x " + side),
            std::string::npos);
  for (const char* animation : {"anim.gif", "anim.apng"}) {
    EXPECT_EQ(RunCommand("ffprobe -v error -count_frames -show_entries stream=width,height,nb_read_frames -of csv=p=0 '" +
                         dir + "/" + animation + "'")
                  .output,
              side + "," + side + "," + std::to_string(kFrames) + "\n");
  }
  const struct {
    const char* path;
    std::string arguments;  // FILE stands for the picture
    bool gif;
  } paths[] = {
      {"play", "play FILE --output-rate 10 --frames 10 --out shot.png", true},
      {"still", "still FILE --out shot.png", false},
      {"snapshot", "snapshot FILE --wait-ms 120000 --out shot.png", true},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.path);
    const auto with = [&](const std::string& file) {
      std::string arguments = p.arguments;
      arguments.replace(arguments.find("FILE"), 4, file);
      return arguments;
    };
    const double own = PeakKB(dir, with("small.png"));
    const double still = PeakKB(dir, with("still.webp"));
    ASSERT_GT(own, 0.0);
    ASSERT_GT(still, 0.0);
    EXPECT_LE(still - own, 4.0 * kCanvasKB + kCanvasKB / 8)
        << "the still took " << (still - own) / kCanvasKB << " canvases beyond the tool's own " << own / 1024 << " MB";
    for (const char* animation : {"anim.webp", "anim.apng", "anim.gif"}) {
      // The still path reads no GIF; of an animated WebP and an APNG it reads the first frame.
      if (!p.gif && std::string(animation) == "anim.gif") continue;
      SCOPED_TRACE(animation);
      const double peak = PeakKB(dir, with(animation));
      ASSERT_GT(peak, 0.0);
      EXPECT_LE(peak, 1.25 * still) << peak / still << " times the still's " << still / 1024 << " MB";
    }
  }
}

}  // namespace canvasmemory
