// The sound of a video played on a layer: what the main output's wave device plays (TAV_AUDIO_SINK)
// against ffmpeg's 48 kHz decode of the same range, channel by channel as the trigger routes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "MediaChecks.h"
#include "SinkChecks.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/player/zeMediaPlayer.h"

namespace {

class FacadeVideoSound : public sinktest::SinkFacadeTest {
 protected:
  void MakeMedia() override {
    clip = (media.path() / "toned.mp4").string();
    // 440 Hz left, 660 Hz right under a moving picture.
    const auto made = tavtest::RunCommand(
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=s=160x120:r=25 -f lavfi "
        "-i sine=f=440:sample_rate=48000 -f lavfi -i sine=f=660:sample_rate=48000 -t 8 "
        "-filter_complex '[1:a][2:a]amerge=inputs=2[a]' -map 0:v -map '[a]' -c:v libx264 -preset ultrafast "
        "-pix_fmt yuv420p -c:a aac -b:a 256k '" + clip + "' 2>&1");
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }
  std::string clip;
};

TEST_F(FacadeVideoSound, TheLayersMixerInputPlaysTheRangeAsFFmpegDecodesIt) {
  _prerollVideoProps props;
  props.path = clip;
  props.inPoint = 2.0;
  props.outPoint = 5.0;
  props.playRate = 1.0f;
  props.fadeInDuration = 0.0;
  props.fadeOutDuration = 0.0;
  props.playbackBehavior.behavior = 0;
  bool hasAudio = false;
  zeTexObj* player = nullptr;
  ASSERT_TRUE(OnCaller([&] { player = facade->AllocVideoPlayer(&props, &hasAudio); }));
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(hasAudio);
  const _triggerProps trigger = RoutedTrigger();
  ASSERT_EQ(facade->TriggerObject(player, 2, 0, &trigger, std::nullopt, {}), 0);
  Play(4.0);
  // The input's meter saw the sound (it stayed at -100 dB while no samples arrived).
  double peaks[64];
  dynamic_cast<zeBasePlayer*>(player)->ReadPeakLevels(peaks);
  EXPECT_GT(peaks[0], -20.0);
  EXPECT_GT(peaks[1], -20.0);

  const auto wav = sinktest::LoudestWav(sink.path());
  ASSERT_FALSE(wav.empty());
  // Each channel goes where the trigger routes it: the tone of the left track on the left.
  for (int channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel);
    const auto ours = sinktest::WavChannel(wav, channel);
    const size_t start = sinktest::FirstSound(ours);
    ASSERT_LT(start, ours.size());
    const auto theirs = sinktest::FFmpegChannel(clip, 2.0, 3.0, channel);
    ASSERT_GT(theirs.size(), 100000u);
    const int lag = sinktest::BestLag(ours, start, theirs);
    EXPECT_GE(sinktest::AlignedSnr(ours, start, lag, theirs, 2000, 120000), 50.0) << "lag " << lag;
    const double level = sinktest::Rms(ours, start + 24000, 96000) / sinktest::Rms(theirs, 24000, 96000);
    EXPECT_NEAR(level, 1.0, 0.01);
    // The out point ends the sound.
    EXPECT_LT(sinktest::Rms(ours, start + 3 * 48000 + 12000, 24000), 0.001);
  }
}

}  // namespace
