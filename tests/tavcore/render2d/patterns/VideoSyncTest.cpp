// The audio/video sync pattern: scale steps by frame rate, frames around a second, the tone as a
// WAV file measured by sox.
#include <cmath>
#include <regex>

#include "../RasterTestSupport.h"
#include "PatternTestSupport.h"
#include "support/Command.h"
#include "testPattern.pb.h"

namespace patterntest {
namespace {

bh::data::TestPatternRenderSettings SyncSettings(std::vector<double> rates, bool audio = true) {
  auto settings = SettingsOf(VideoSync::Definition());
  for (double rate : rates) settings.add_outputs()->set_frame_rate(rate);
  settings.set_enable_audio(audio);
  return settings;
}

TEST(VideoSync, ScaleStepsAndSamplesByFrameRate) {
  PatternLibrary library;
  struct Row {
    double fps;
    int px, half, samples;
  };
  for (const Row& row : {Row{60, 29, 30, 800}, {59.94, 29, 30, 801}, {50, 34, 25, 960}, {30, 57, 15, 1600},
                         {29.97, 57, 15, 1602}, {25, 69, 12, 1920}, {24, 72, 12, 2000}}) {
    VideoSync sync(library.get());
    sync.ApplySettings(SyncSettings({row.fps}));
    EXPECT_EQ(sync.PixelsPerFrame(), row.px) << row.fps;
    EXPECT_EQ(static_cast<int>(std::ceil(sync.GetFrameRate())) / 2, row.half) << row.fps;
    EXPECT_EQ(sync.SamplesPerFrame(), row.samples) << row.fps;
  }
  VideoSync sync(library.get());
  sync.ApplySettings(SyncSettings({60, 50, 50.5}));
  EXPECT_EQ(sync.GetFrameRate(), 50);
  sync.ApplySettings(SyncSettings({}));
  EXPECT_EQ(sync.GetFrameRate(), 60);
  sync.ApplySettings(SyncSettings({-5}));
  EXPECT_EQ(sync.GetFrameRate(), 60);
}

struct Frame {
  std::shared_ptr<bh2d::raster::Image> image;
  std::vector<double> samples;
};

// Frames drawn in order on one pattern, each followed by its audio.
std::vector<Frame> Play(VideoSync& sync, const std::vector<double>& times) {
  std::vector<Frame> frames;
  for (double t : times) {
    Frame frame;
    sync.Render(t, 0, true, 0);
    sync.RenderAudio(t, 0, [&](const double* s, int n, int channels) {
      EXPECT_EQ(channels, 1);
      frame.samples.assign(s, s + n);
    });
    frame.image = sync.GetRasterImage(0);
    frames.push_back(std::move(frame));
  }
  return frames;
}

bool Silent(const std::vector<double>& samples) {
  for (double s : samples)
    if (s != 0) return false;
  return true;
}

TEST(VideoSync, TheFirstFrameOfTheFifthSecondFlashesRedWithTheHighTone) {
  PatternLibrary library;
  VideoSync sync(library.get());
  sync.ApplySettings(SyncSettings({60}));
  ASSERT_TRUE(sync.Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, 1920, 1080, 0));
  const auto frames = Play(sync, {4.98, 5.004, 5.02});
  // 4.98: frame 59, the marker one frame left of zero, no flash, silence.
  EXPECT_EQ(Argb(*frames[0].image, 960 - 29, 800), 0xFFFFFF00u);
  EXPECT_EQ(Argb(*frames[0].image, 310, 205), 0xFF000000u);
  EXPECT_TRUE(Silent(frames[0].samples));
  // 5.004: frame 0 of second 5.
  const auto& zero = *frames[1].image;
  EXPECT_EQ(Argb(zero, 310, 205), 0xFFFF3A39u);
  EXPECT_EQ(Argb(zero, 1610, 330), 0xFF4080CCu);  // the full disc: its lower half too
  EXPECT_EQ(Argb(zero, 960, 800), 0xFFFFFF00u);
  EXPECT_EQ(Argb(zero, 960 - 29, 800), 0xFFCCCCCCu);
  ASSERT_FALSE(Silent(frames[1].samples));
  // The burst starts with the second at 880 Hz: the 0.2 s into second 5 at 48 kHz is sample 240000.
  const size_t into = 240000 - static_cast<size_t>(std::llround((4.98 + 1 / 60.0) * 48000));
  ASSERT_LT(into + 400, frames[1].samples.size());
  EXPECT_EQ(frames[1].samples[into], 0.0);
  EXPECT_NEAR(frames[1].samples[into + 400], 0.5 * std::sin(400 * 0.11519173063162576), 1e-9);
  // 5.02: frame 1, silence.
  EXPECT_TRUE(Silent(frames[2].samples));
  EXPECT_EQ(Argb(*frames[2].image, 960 + 29, 800), 0xFFFFFF00u);
  sync.ReleaseResources(0);

  // 3.7 s at 25 fps: 0.7 s into the second is 8 frames before the next (7.5 rounded away from 0).
  VideoSync slow(library.get());
  slow.ApplySettings(SyncSettings({25}));
  const auto late = DrawFrame(slow, 1920, 1080, 3.7);
  EXPECT_EQ(Argb(*late, 960 - 8 * 69, 800), 0xFFFFFF00u);
  EXPECT_NE(Argb(*late, 960 - 7 * 69, 800), 0xFFFFFF00u);
}

TEST(VideoSync, ThumbnailSilenceWithoutAudioNegativeTimesAndAMissingFont) {
  PatternLibrary library;
  tavtest::ScratchDir dir;
  VideoSync sync(library.get());
  sync.ApplySettings(SyncSettings({50}, false));
  const auto png = sync.RenderThumbnail(640, 360);
  const auto file = dir.Write("sync.png", std::string(png.begin(), png.end()));
  const auto rgba = render2dtest::ReadRgba(file, 640, 360);
  auto at = [&](double x, double y) {
    const size_t i = (static_cast<size_t>(y / 3) * 640 + static_cast<size_t>(x / 3)) * 4;
    return (uint32_t{rgba[i + 3]} << 24) | (uint32_t{rgba[i]} << 16) | (uint32_t{rgba[i + 1]} << 8) | rgba[i + 2];
  };
  EXPECT_TRUE(Near(at(310, 205), 0xFF6B9E60, 1));   // the green flash at full strength
  EXPECT_TRUE(Near(at(1610, 330), 0xFF4080CC, 1));  // the full disc
  EXPECT_TRUE(Near(at(960, 800), 0xFFFFFF00, 1));   // the marker on zero
  EXPECT_TRUE(Near(at(720, 175), 0xFF000000, 1));   // no counter ring
  // Without audio every frame still hands on its samples, all zero; negative times draw as 0.
  ASSERT_TRUE(sync.Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, 1920, 1080, 0));
  const auto frames = Play(sync, {-0.5, 0.0, 0.02});
  EXPECT_EQ(Argb(*frames[0].image, 310, 205), 0xFFFF3A39u);
  for (const auto& frame : frames) {
    EXPECT_FALSE(frame.samples.empty());
    EXPECT_TRUE(Silent(frame.samples));
  }
  sync.ReleaseResources(0);
  // A frame too short for the envelope gives silence, not NaN.
  VideoSync fast(library.get());
  fast.ApplySettings(SyncSettings({20000}));
  ASSERT_TRUE(fast.Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, 64, 36, 0));
  for (const auto& frame : Play(fast, {1.0, 1.00005})) EXPECT_TRUE(Silent(frame.samples));
  fast.ReleaseResources(0);
  // No "Roboto-Regular.ttf" in the fonts folder: the pattern cannot be shown.
  PatternLibrary bare(false);
  Composite composite(bare.get());
  composite.ApplySettings(SyncSettings({60}));
  EXPECT_FALSE(composite.Init(bh2d::kRenderEngineSoftware, nullptr, nullptr, 64, 36, 0));
  EXPECT_TRUE(composite.RenderThumbnail(64, 36).empty());
}

// sox's statistics of a piece of a WAV file.
std::string SoxStat(const std::filesystem::path& wav, const std::string& trim) {
  return tavtest::RunCommand("sox '" + wav.string() + "' -n " + trim + " stat 2>&1").output;
}

double StatValue(const std::string& stat, const std::string& name) {
  std::smatch m;
  const std::regex line(name + R"(:\s+(-?[0-9.]+))");
  return std::regex_search(stat, m, line) ? std::stod(m[1]) : -1;
}

TEST(VideoSync, ToneMeasuredBySoxKeepsToTheClock) {
  PatternLibrary library;
  tavtest::ScratchDir dir;
  const std::string tool = std::string(TAV_LIBRARY_DIR) + "/../bin/render2d";
  for (const char* skip : {"", " --skip 10-12"}) {
    SCOPED_TRACE(skip);
    const auto wav = dir / "avs.wav";
    ASSERT_EQ(tavtest::RunCommand(tool + " avsync-audio --fps 59.94 --frames 600 --fonts " +
                                  library.fonts.path().string() + skip + " -o " + wav.string())
                  .exit_code,
              0);
    const std::string whole = SoxStat(wav, "");
    EXPECT_NEAR(StatValue(whole, "Samples read"), 480480, 1) << whole;
    // A 440 Hz burst at second 1, 880 Hz at second 5, silence between.
    const std::string low = SoxStat(wav, "trim 48160s 481s");
    EXPECT_NEAR(StatValue(low, "Rough   frequency"), 440, 25) << low;
    EXPECT_GT(StatValue(low, "Maximum amplitude"), 0.4);
    const std::string high = SoxStat(wav, "trim 240160s 481s");
    EXPECT_NEAR(StatValue(high, "Rough   frequency"), 880, 40) << high;
    EXPECT_NEAR(StatValue(SoxStat(wav, "trim 48801s 47199s"), "Maximum amplitude"), 0, 1e-6);
    EXPECT_NEAR(StatValue(SoxStat(wav, "trim 0s 48000s"), "Maximum amplitude"), 0.5, 0.01);
  }
}

}  // namespace
}  // namespace patterntest
