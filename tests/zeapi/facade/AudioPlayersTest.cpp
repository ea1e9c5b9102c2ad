// Audio file players on a running facade: what the main output's wave device plays (TAV_AUDIO_SINK)
// against ffmpeg's 48 kHz decode of the same range, the record's fades, the play rate, the
// inspector's player on the inspector output, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MediaChecks.h"
#include "SinkChecks.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/afx/zeSpectrumAnalyzer.h"
#include "zeapi/player/zeAudioPlayer.h"

namespace {

using sinktest::FirstSound;
using sinktest::Rms;

std::vector<double> LeftChannel(const std::filesystem::path& wav) { return sinktest::WavChannel(wav, 0); }

class FacadeAudioPlayers : public sinktest::SinkFacadeTest {
 protected:
  void MakeMedia() override {
    clip = (media.path() / "tone.m4a").string();
    truncated = (media.path() / "truncated.m4a").string();
    const auto made = tavtest::RunCommand(
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=f=440:sample_rate=48000 -f lavfi "
        "-i sine=f=660:sample_rate=48000 -t 8 -filter_complex amerge=inputs=2 -c:a aac -b:a 256k '" + clip + "' 2>&1");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    // The first 4 KiB of the file: its index (written last) is missing.
    ASSERT_EQ(tavtest::RunCommand("head -c 4096 '" + clip + "' > '" + truncated + "'").exit_code, 0);
  }
  _prerollAudioProps Props(double in, double out) {
    _prerollAudioProps props;
    props.path = clip;
    props.inPoint = in;
    props.outPoint = out;
    props.playRate = 1.0f;
    props.fadeInDuration = 0.0;
    props.fadeOutDuration = 0.0;
    props.playbackBehavior.behavior = 0;
    return props;
  }
  static _triggerProps Trigger() { return RoutedTrigger(); }
  std::filesystem::path LoudestSink() { return sinktest::LoudestWav(sink.path()); }
  // A player of the record on layer 2, played for the seconds; null when it was not made or triggered.
  zeTexObj* PlayedOnLayer2(const _prerollAudioProps& props, double seconds) {
    zeTexObj* player = nullptr;
    if (!OnCaller([&] { player = facade->AllocAudioPlayer(&props); }) || !player) return nullptr;
    const _triggerProps trigger = Trigger();
    if (facade->TriggerObject(player, 2, 0, &trigger, std::nullopt, {}) != 0) return nullptr;
    Play(seconds);
    return player;
  }
  std::string clip, truncated;
};

// The range 2 to 5 s of the file, played through the layer's mixer input, equals ffmpeg's decode.
TEST_F(FacadeAudioPlayers, TheMainOutputPlaysTheRangeAsFFmpegDecodesIt) {
  zeTexObj* player = PlayedOnLayer2(Props(2.0, 5.0), 4.0);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->objectKind, 3);
  const auto wav = LoudestSink();
  ASSERT_FALSE(wav.empty());
  const auto ours = LeftChannel(wav);
  const size_t start = FirstSound(ours);
  ASSERT_LT(start, ours.size());
  const auto theirs = sinktest::FFmpegChannel(clip, 2.0, 3.0);
  ASSERT_GT(theirs.size(), 100000u);
  // Align on 0.2 s near the start, then compare 2.5 s.
  const int best = sinktest::BestLag(ours, start, theirs);
  EXPECT_GE(sinktest::AlignedSnr(ours, start, best, theirs, 2000, 120000), 60.0) << "lag " << best;
  // The out point ends the sound: nothing plays a quarter second after the 3 s range.
  EXPECT_LT(Rms(ours, start + 3 * 48000 + 12000, 24000), 0.001);
}

// At rate 2 the 3 s range plays in half the time, an octave higher (speed and pitch together).
TEST_F(FacadeAudioPlayers, RateTwoHalvesTheSound) {
  _prerollAudioProps props = Props(2.0, 5.0);
  props.playRate = 2.0f;
  ASSERT_NE(PlayedOnLayer2(props, 3.0), nullptr);
  const auto ours = LeftChannel(LoudestSink());
  const size_t start = FirstSound(ours);
  ASSERT_LT(start + 2 * 48000, ours.size());
  EXPECT_GT(Rms(ours, start + 4800, 60000), 0.05) << "sounding through 1.35 s";
  EXPECT_LT(Rms(ours, start + 78000, 24000), 0.001) << "silent from 1.6 s";
  // 440 Hz played twice as fast: 880 cycles a second, two sign changes each.
  int changes = 0;
  for (size_t i = start + 4801; i < start + 4800 + 48000; ++i) changes += (ours[i - 1] < 0.0) != (ours[i] < 0.0);
  EXPECT_NEAR(changes, 1760, 20);
}

TEST_F(FacadeAudioPlayers, TheRecordsFadesShapeTheEnds) {
  _prerollAudioProps props = Props(1.0, 4.0);
  props.fadeInDuration = 1.0;
  props.fadeOutDuration = 1.0;
  ASSERT_NE(PlayedOnLayer2(props, 4.0), nullptr);
  const auto ours = LeftChannel(LoudestSink());
  const size_t start = FirstSound(ours);
  ASSERT_LT(start, ours.size());
  const double first = Rms(ours, start, 12000), middle = Rms(ours, start + 60000, 24000),
               last = Rms(ours, start + 3 * 48000 - 16000, 12000);
  EXPECT_LT(first, 0.5 * middle) << "fading in";
  EXPECT_LT(last, 0.5 * middle) << "fading out";
}

TEST_F(FacadeAudioPlayers, TheInspectorsPlayerSoundsOnTheInspectorOutput) {
  _prerollAudioProps props = Props(0.0, 8.0);
  props.inspector = true;
  _triggerProps trigger = Trigger();
  zeTexObj* player = nullptr;
  ASSERT_TRUE(OnCaller([&] { player = facade->TriggerInspectorAudio(&props, &trigger); }));
  ASSERT_NE(player, nullptr);
  auto* audio = dynamic_cast<zeAudioPlayer*>(player);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->GetAudioOut(), facade->InspectorAudioOut());
  EXPECT_EQ(audio->audioPlayerMode, 2) << "the inspector shows the waveform";
  ASSERT_TRUE(OnCaller([&] { audio->Play(); }));
  Play(1.0);
  // Only the inspector's device has sound.
  int sounding = 0;
  for (const auto& entry : std::filesystem::directory_iterator(sink.path())) {
    const auto left = LeftChannel(entry.path());
    if (Rms(left, 0, left.size()) > 0.01) ++sounding;
  }
  EXPECT_EQ(sounding, 1);
  ASSERT_TRUE(OnCaller([&] { facade->ClearInspector(); }));
}

// Spectrum mode on the mixer's analyser: a 1 kHz tone makes the band holding 1 kHz the tallest.
TEST_F(FacadeAudioPlayers, ASpectrumPeaksInTheBandOfTheTone) {
  const std::string tone = (media.path() / "khz.wav").string();
  ASSERT_EQ(tavtest::RunCommand("ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=f=1000:sample_rate=48000 -t 6 '" +
                                tone + "' 2>&1").exit_code, 0);
  _prerollAudioProps props = Props(0.0, 6.0);
  props.path = tone;
  props.audioMode = 1;
  zeTexObj* player = nullptr;
  ASSERT_TRUE(OnCaller([&] { player = facade->AllocAudioPlayer(&props); }));
  ASSERT_NE(player, nullptr);
  auto* audio = dynamic_cast<zeAudioPlayer*>(player);
  ASSERT_NE(audio->Analyzer(), nullptr);
  const _triggerProps trigger = Trigger();
  ASSERT_EQ(facade->TriggerObject(player, 2, 0, &trigger, std::nullopt, {}), 0);
  Play(1.5);
  // Once the player's input has stopped, the output's thread no longer feeds the analyser. The stop
  // waits for the output's pass, which waits on the clock: it is made while the clock steps.
  ASSERT_TRUE(OnCaller([&] { audio->Pause(); }));
  const zeSpectrumAnalyzer& analyzer = *audio->Analyzer();
  int tallest = 0;
  for (int b = 1; b < zeSpectrumAnalyzer::kBands; ++b)
    if (analyzer.Level(b) > analyzer.Level(tallest)) tallest = b;
  ASSERT_GT(analyzer.Level(tallest), 0.0f);
  const double binWidth = 48000.0 / analyzer.BlockSize();
  EXPECT_LE(analyzer.Edges()[tallest] * binWidth, 1000.0 + binWidth) << "band " << tallest;
  EXPECT_GE(analyzer.Edges()[tallest + 1] * binWidth, 1000.0 - binWidth) << "band " << tallest;
}

TEST_F(FacadeAudioPlayers, BadInputGivesNull) {
  std::ofstream(media.path() / "empty.m4a");
  std::ofstream(media.path() / "words.mp3") << "not sound at all";
  const std::string cases[] = {(media.path() / "missing.m4a").string(), (media.path() / "empty.m4a").string(),
                               (media.path() / "words.mp3").string(), media.path().string(), truncated};
  for (const std::string& path : cases) {
    _prerollAudioProps props = Props(0.0, 1.0);
    props.path = path;
    zeTexObj* player = reinterpret_cast<zeTexObj*>(1);
    ASSERT_TRUE(OnCaller([&] { player = facade->AllocAudioPlayer(&props); }));
    EXPECT_EQ(player, nullptr) << path;
  }
}

}  // namespace
