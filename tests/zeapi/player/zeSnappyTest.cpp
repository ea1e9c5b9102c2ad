// Media snapshots driven in the thumbnail renderer's order, against ffprobe's metadata and ffmpeg's
// own frame at the requested time (ImageMagick's PSNR).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PlayerFixture.h"
#include "zeapi/player/zeSnappy.h"

namespace {

using playertest::Media;
using playertest::PlayerTest;
using tavtest::RunCommand;

double Psnr(const std::string& a, const std::string& b) {
  const std::string text = RunCommand("compare -metric PSNR '" + a + "' '" + b + "' null: 2>&1").output;
  if (text.rfind("inf", 0) == 0) return 1000.0;
  return std::atof(text.c_str());
}

std::string Probe(const std::string& file, const std::string& entries) {
  std::string text = RunCommand("ffprobe -v error -select_streams v:0 -show_entries " + entries +
                                " -of default=nw=1:nk=1 '" + file + "'")
                         .output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class Snappy : public PlayerTest {
 protected:
  // The renderer's order; the picture as a PNG, or "" when the object yields none.
  std::string Snapshot(zeSnappy& snappy, double time, int w, int h, const std::string& out) {
    zeTexObj::SnapshotConfiguration config;
    config.width = w, config.height = h;
    config.time = time;
    snappy.TriggerIn(0);
    snappy.PrepareSnapshot(config, zeTexObj::kSnapshotRequested);
    snappy.RenderSetup(std::max(0.0, time), 0);
    snappy.PreRender(time, 0);
    const auto* pixels = static_cast<const char*>(snappy.GetSnapshot(2000));
    if (!pixels) return "";
    const std::string raw = out + ".bgra";
    std::ofstream(raw, std::ios::binary).write(pixels, static_cast<std::streamsize>(w) * h * 4);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    if (RunCommand("convert -size " + size + " -depth 8 bgra:'" + raw + "' -alpha off '" + out + "'").exit_code != 0)
      return "";
    return out;
  }
};

TEST_F(Snappy, MetadataAgreesWithFFprobe) {
  for (const char* name : {"grad_h264.mp4", "h264_aac.mp4", "rotate90.mp4", "grad_rotate270.mp4", "fps50.mp4"}) {
    SCOPED_TRACE(name);
    const std::string file = Media(name);
    zeSnappy snappy(device.get());
    ASSERT_TRUE(snappy.Open(file));
    EXPECT_EQ(std::to_string(snappy.GetWidth()) + "x" + std::to_string(snappy.GetHeight()),
              Probe(file, "stream=width") + "x" + Probe(file, "stream=height"));
    EXPECT_EQ(snappy.codecName, Probe(file, "stream=codec_name"));
    EXPECT_NEAR(snappy.GetDuration(), std::atof(Probe(file, "stream=duration").c_str()), 1e-3);
    EXPECT_EQ(snappy.mediaKind, 3);
    const std::string turn = Probe(file, "stream_side_data=rotation");
    EXPECT_EQ(snappy.rotation, (360 - std::atoi(turn.c_str())) % 360) << turn;
  }
  zeSnappy none(device.get());
  EXPECT_FALSE(none.Open(Media("audio_only.mp3")));
}

TEST_F(Snappy, AudioMetadata) {
  zeSnappy mp3(device.get());
  ASSERT_TRUE(mp3.OpenAudio(Media("audio_only.mp3")));
  const std::string last = RunCommand("ffprobe -v error -select_streams a:0 -show_entries frame=pts_time "
                                      "-of csv=p=0 '" + Media("audio_only.mp3") + "' | tail -n 1")
                               .output;
  EXPECT_NEAR(mp3.GetDuration(), std::atof(last.c_str()), 1e-3);
  EXPECT_EQ(mp3.artist, "unknown");
  EXPECT_EQ(mp3.title, "audio_only.mp3");
  EXPECT_EQ(mp3.codecName, "mp3float");
  zeSnappy three(device.get());
  ASSERT_TRUE(three.OpenAudio(Media("three_audio.mp4")));
  EXPECT_EQ(three.GetAudioChannelCount(), 5);
  zeSnappy silent(device.get());
  EXPECT_FALSE(silent.OpenAudio(Media("grad_yuv420p.mkv")));
}

TEST_F(Snappy, PictureAtTimeEqualsFFmpegsFrame) {
  struct Case {
    const char* file;
    double time;
    int w, h;
    double minimum;
  } cases[] = {
      {"grad_h264.mp4", 2.0, 160, 90, 40.0},
      {"grad_yuv420p.mkv", 2.0, 160, 90, 40.0},
      {"grad_h264.mp4", 0.0, 160, 90, 40.0},
      // Scaled by the GPU's filter against ffmpeg's: close, not exact.
      {"grad_h264.mp4", 3.0, 80, 45, 30.0},
  };
  tavtest::ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.time));
    zeSnappy snappy(device.get());
    ASSERT_TRUE(snappy.Open(Media(c.file)));
    const std::string ours = Snapshot(snappy, c.time, c.w, c.h, (scratch / "ours.png").string());
    ASSERT_FALSE(ours.empty());
    const std::string theirs = (scratch / "theirs.png").string();
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -i '" + Media(c.file) + "' -vf 'trim=start=" +
                         std::to_string(c.time) + ",scale=" + std::to_string(c.w) + ":" + std::to_string(c.h) +
                         ":flags=bilinear' -frames:v 1 -sws_flags neighbor " + theirs)
                  .exit_code,
              0);
    EXPECT_GE(Psnr(ours, theirs), c.minimum);
  }
}

// The decoder holds both frames until it is drained; the picture is still there.
TEST_F(Snappy, TwoFrameClipGivesAPicture) {
  tavtest::ScratchDir scratch;
  zeSnappy snappy(device.get());
  ASSERT_TRUE(snappy.Open(Media("two_frames.mp4")));
  EXPECT_FALSE(Snapshot(snappy, 0.04, 160, 120, (scratch / "ours.png").string()).empty());
}

}  // namespace
