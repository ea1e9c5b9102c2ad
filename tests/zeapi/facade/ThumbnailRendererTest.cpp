// The thumbnail renderer on its own device and thread (real clock): the facts of a file against
// ffprobe, snapshots against ffmpeg's frames, the audio probe, and its edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "MediaChecks.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/facade/zeThumbnailRenderer.h"

namespace {

tavtest::ScratchDir* g_media = nullptr;
std::string Media(const std::string& name) { return (*g_media / name).string(); }

std::string Probe(const std::string& file, const std::string& entry) { return mediatest::Probe(file, entry); }
using mediatest::FFmpegFrame;
using mediatest::Psnr;

class ThumbnailRenderer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_media = new tavtest::ScratchDir();
    const std::string f = "cd '" + g_media->path().string() + "' && ffmpeg -v error -y -nostdin ";
    tavtest::RunCommand(f + "-f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i sine=f=440 -t 6 -c:v libx264 "
                            "-preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -ac 2 clip.mp4 2>&1");
    tavtest::RunCommand(f + "-f lavfi -i sine=f=440 -t 2 -c:a libmp3lame -metadata artist=Ann -metadata title=Tone "
                            "tagged.mp3 2>&1");
    std::ofstream(g_media->path() / "words.mp4") << "no pictures here";
  }
  static void TearDownTestSuite() {
    delete g_media;
    g_media = nullptr;
  }
  std::unique_ptr<zeThumbnailRenderer> Make(int api = 0) {
    zeRenderCreateOptions options;
    options.installPath = ZE_GLSL_DIR;
    options.renderAPI = static_cast<zeRenderAPIType>(api);
    auto renderer = std::make_unique<zeThumbnailRenderer>(options);
    // The constructor waits a second for the render thread's device; a loaded machine may take longer.
    for (int i = 0; i < 2000 && !renderer->Serving(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return renderer;
  }
  LogCapture log;
};

TEST_F(ThumbnailRenderer, FactsAndSnapshotsAgreeWithFFmpeg) {
  auto renderer = Make();
  ASSERT_TRUE(renderer->Serving());
  const std::string clip = Media("clip.mp4");
  struct Case {
    double time, expectAt;
    int width, height;
    double minimum;
  } cases[] = {{1.0, 1.0, 320, 180, 40.0}, {-3.0, 0.0, 320, 180, 40.0}, {4.0, 4.0, 160, 90, 30.0}};
  for (const Case& c : cases) {
    zeMediaData data;
    ASSERT_EQ(renderer->MediaFileOpen(clip, &data, {}, 0), 0);
    EXPECT_EQ(data.width, std::stoi(Probe(clip, "stream=width")));
    EXPECT_EQ(data.height, std::stoi(Probe(clip, "stream=height")));
    EXPECT_NEAR(data.frameRate, 25.0, 0.01);
    EXPECT_NEAR(data.duration, std::stod(Probe(clip, "format=duration")), 0.04);
    EXPECT_EQ(data.decoder, Probe(clip, "stream=codec_name"));
    EXPECT_EQ(data.audioChannels, 2);
    EXPECT_EQ(data.kind, 3);
    std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height * 4);
    ASSERT_EQ(renderer->MediaFileSnapshot(c.time, pixels.data(), c.width, c.height, nullptr, 0, 0, zeAlphaType{}), 0);
    EXPECT_GE(Psnr(pixels, FFmpegFrame(clip, c.expectAt, c.width, c.height)), c.minimum) << c.time;
    // The file went with the snapshot: a second one answers at once.
    EXPECT_EQ(renderer->MediaFileSnapshot(c.time, pixels.data(), c.width, c.height, nullptr, 0, 0, zeAlphaType{}), -1);
  }
  renderer->Shutdown();
}

TEST_F(ThumbnailRenderer, EdgeCases) {
  auto renderer = Make();
  ASSERT_TRUE(renderer->Serving());
  // An audio probe of a missing file: 0, kind 1, nothing read.
  zeMediaData data;
  EXPECT_EQ(renderer->MediaFileOpen(Media("missing.mp3"), &data, {}, 1), 0);
  EXPECT_EQ(data.kind, 1);
  EXPECT_TRUE(data.artist.empty());
  EXPECT_TRUE(data.title.empty());
  EXPECT_EQ(data.decoder, "unknown");
  // An audio probe of a tagged file.
  EXPECT_EQ(renderer->MediaFileOpen(Media("tagged.mp3"), &data, {}, 1), 0);
  EXPECT_EQ(data.artist, "Ann");
  EXPECT_EQ(data.title, "Tone");
  EXPECT_EQ(data.width, 0);
  // A file that does not open while another is open: -1, and no file remains.
  ASSERT_EQ(renderer->MediaFileOpen(Media("clip.mp4"), nullptr, {}, 0), 0);
  EXPECT_EQ(renderer->MediaFileOpen(Media("words.mp4"), nullptr, {}, 0), -1);
  std::vector<uint8_t> pixels(64 * 36 * 4);
  EXPECT_EQ(renderer->MediaFileSnapshot(1.0, pixels.data(), 64, 36, nullptr, 0, 0, zeAlphaType{}), -1);
  // Another format than PNG: 0, and nothing is called.
  ASSERT_EQ(renderer->MediaFileOpen(Media("clip.mp4"), nullptr, {}, 0), 0);
  int called = 0;
  EXPECT_EQ(renderer->MediaFileSnapshot(1.0, 64, 36, nullptr, 0, 0, zeAlphaType{},
                                        static_cast<zeThumbnailRenderer::zeCompressionFormatType>(3),
                                        [&](const std::string&) { ++called; }),
            0);
  EXPECT_EQ(called, 0);
  // PNG: 8-bit RGBA of the asked size.
  ASSERT_EQ(renderer->MediaFileOpen(Media("clip.mp4"), nullptr, {}, 0), 0);
  std::string png;
  EXPECT_EQ(renderer->MediaFileSnapshot(1.0, 64, 36, nullptr, 0, 0, zeAlphaType{}, zeThumbnailRenderer::kCompressionPNG,
                                        [&](const std::string& bytes) { png = bytes; }),
            0);
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(static_cast<int>(png[24]), 8);
  EXPECT_EQ(static_cast<int>(png[25]), 6);
  // A file still open at shutdown goes with the renderer.
  ASSERT_EQ(renderer->MediaFileOpen(Media("clip.mp4"), nullptr, {}, 0), 0);
  renderer->Shutdown();
  EXPECT_EQ(renderer->MediaFileOpen(Media("clip.mp4"), nullptr, {}, 0), -1) << "nothing serves after shutdown";
  renderer.reset();
}

// The worst row's mean difference over the colour channels of our RGBA picture against Pillow's RGB
// decode of `file` (a picture of another size is 255): a row left over from an earlier picture
// stands out however few there are.
int WorstRowAgainstPillow(const std::vector<uint8_t>& rgba, const std::string& file, int width, int height) {
  const std::string rgb =
      tavtest::RunCommand(
          "/usr/bin/python3 -c 'import sys; from PIL import Image; "
          "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes())' '" +
          file + "'")
          .output;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (rgba.size() != pixels * 4 || rgb.size() != pixels * 3) return 255;
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    long sum = 0;
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      for (int c = 0; c < 3; ++c) sum += std::abs(rgba[i * 4 + c] - static_cast<uint8_t>(rgb[i * 3 + c]));
    }
    worst = std::max(worst, static_cast<int>(sum / (width * 3)));
  }
  return worst;
}

// A media bin's order in one renderer: 1080p H.264 thumbnails, then JPEGs large, small, of another
// row length and large again, each drawn at its own size (the rows the frames were converted into
// are kept from request to request), then a video thumbnail again.
TEST_F(ThumbnailRenderer, JpegsAfterVideoThumbnailsShowOnlyTheirOwnRows) {
  auto renderer = Make();
  ASSERT_TRUE(renderer->Serving());
  tavtest::ScratchDir scratch;
  const std::string f = "cd '" + scratch.path().string() + "' && ffmpeg -v error -y -nostdin -f lavfi -i ";
  const char* fixtures[] = {
      "gradients=s=1920x1080:rate=25:speed=0.05 -t 0.4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
      "-colorspace bt709 -color_primaries bt709 -color_trc bt709 video.mp4",
      "gradients=s=1920x1080:seed=1 -frames:v 1 -q:v 2 first.jpg",
      "gradients=s=33x17:seed=2 -frames:v 1 -q:v 2 small.jpg",
      "gradients=s=1910x1080:seed=3 -frames:v 1 -q:v 2 odd.jpg",
      "gradients=s=1920x1080:seed=4 -frames:v 1 -q:v 2 second.jpg",
  };
  for (const char* fixture : fixtures)
    ASSERT_EQ(tavtest::RunCommand(f + fixture + " 2>&1").exit_code, 0) << fixture;
  const std::string video = (scratch / "video.mp4").string();
  struct Step {
    const char* name;
    double time;
    int width, height;
  } steps[] = {
      {"video.mp4", 0.1, 320, 180}, {"video.mp4", 0.3, 320, 180}, {"first.jpg", 0.0, 1920, 1080},
      {"small.jpg", 0.0, 33, 17},   {"odd.jpg", 0.0, 1910, 1080}, {"second.jpg", 0.0, 1920, 1080},
      {"video.mp4", 0.2, 320, 180},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.name) + " at " + std::to_string(step.time));
    const std::string file = (scratch / step.name).string();
    ASSERT_EQ(renderer->MediaFileOpen(file, nullptr, {}, 0), 0);
    std::vector<uint8_t> pixels(static_cast<size_t>(step.width) * step.height * 4);
    ASSERT_EQ(renderer->MediaFileSnapshot(step.time, pixels.data(), step.width, step.height, nullptr, 0, 0,
                                          zeAlphaType{}),
              0);
    if (file == video) {
      EXPECT_GE(Psnr(pixels, FFmpegFrame(video, step.time, step.width, step.height)), 40.0);
    } else {
      EXPECT_LE(WorstRowAgainstPillow(pixels, file, step.width, step.height), 2);
    }
  }
  renderer->Shutdown();
}

// A WebM written to a pipe (as a browser's recorder writes it) says no length: the renderer reads the
// player's, its last video packet's end (ffprobe's, from the container's start), a video whose
// thumbnail at 2 s is ffmpeg's frame there, not the first; a voice recording written so (Opus alone)
// is as long as its last packet reaches, less what that packet says is not played.
TEST_F(ThumbnailRenderer, AStreamedWebMIsAVideoOfItsLastPacketsLength) {
  auto renderer = Make();
  ASSERT_TRUE(renderer->Serving());
  tavtest::ScratchDir scratch;
  const std::string clip = (scratch / "recorded.webm").string(), voice = (scratch / "voice.webm").string();
  const std::string f = "ffmpeg -v error -y -nostdin ";
  ASSERT_EQ(tavtest::RunCommand(f + "-f lavfi -i testsrc2=size=320x180:rate=25:d=4 -f lavfi -i sine=f=440:d=4 "
                                    "-c:v libvpx -b:v 1M -c:a libopus -f webm pipe: > '" + clip + "'")
                .exit_code,
            0);
  ASSERT_EQ(tavtest::RunCommand(f + "-f lavfi -i sine=f=440:d=5 -c:a libopus -f webm pipe: > '" + voice + "'")
                .exit_code,
            0);
  ASSERT_EQ(Probe(clip, "format=duration"), "N/A");
  // The latest packet's end, from the container's start; a sound's less its discard padding.
  const auto packetsEnd = [](const std::string& file, const char* stream, double rate) {
    const std::string rows =
        tavtest::RunCommand("ffprobe -v error -select_streams " + std::string(stream) +
                            " -show_entries packet=pts_time,duration_time:packet_side_data=discard_padding "
                            "-of compact=nk=0 '" + file + "'")
            .output;
    double end = 0.0;
    for (size_t at = rows.find("pts_time="); at != std::string::npos; at = rows.find("pts_time=", at + 1)) {
      const size_t line = rows.find('\n', at), pad = rows.find("discard_padding=", at);
      double packetEnd = std::atof(rows.c_str() + at + 9) + std::atof(rows.c_str() + rows.find("duration_time=", at) + 14);
      if (pad != std::string::npos && pad < line) packetEnd -= std::atof(rows.c_str() + pad + 16) / rate;
      end = std::max(end, packetEnd);
    }
    return end - std::atof(Probe(file, "format=start_time").c_str());
  };
  zeMediaData data;
  ASSERT_EQ(renderer->MediaFileOpen(clip, &data, {}, 0), 0);
  EXPECT_EQ(data.kind, 3);
  EXPECT_NEAR(data.duration, packetsEnd(clip, "v:0", 1.0), 1e-3);
  EXPECT_EQ(data.audioChannels, 1);
  std::vector<uint8_t> pixels(320u * 180u * 4u);
  ASSERT_EQ(renderer->MediaFileSnapshot(2.0, pixels.data(), 320, 180, nullptr, 0, 0, zeAlphaType{}), 0);
  EXPECT_GE(Psnr(pixels, FFmpegFrame(clip, 2.0, 320, 180)), 40.0);
  EXPECT_LT(Psnr(pixels, FFmpegFrame(clip, 0.0, 320, 180)), 30.0) << "the first frame shown for 2 s";
  ASSERT_EQ(renderer->MediaFileOpen(voice, &data, {}, 1), 0);
  EXPECT_NEAR(data.duration, packetsEnd(voice, "a:0", 48000.0), 1.5e-3);
  renderer->Shutdown();
}

TEST_F(ThumbnailRenderer, Direct3DFallsBackToOpenGL) {
  auto renderer = Make(2);
  EXPECT_EQ(renderer->RenderAPI(), kRenderAPIOpenGL);
  EXPECT_EQ(log.Count("GPU does not meet DX11 requirements. Falling back to OpenGL"), 1);
  EXPECT_EQ(log.Count("Rendering mode set to 0"), 1);
  EXPECT_TRUE(renderer->Serving());
}

}  // namespace
