// Audio file players on a running facade: what the main output's wave device plays (TAV_AUDIO_SINK)
// against ffmpeg's 48 kHz decode of the same range, the record's fades, the inspector's player on
// the inspector output, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MediaChecks.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/afx/zeSpectrumAnalyzer.h"
#include "zeapi/player/zeAudioPlayer.h"

namespace {

// Left channel of every WAV file the sink wrote, as doubles (16-bit samples / 32768).
std::vector<double> LeftChannel(const std::filesystem::path& wav) {
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> left;
  if (bytes.size() < 44) return left;
  const int channels = static_cast<unsigned char>(bytes[22]) | (static_cast<unsigned char>(bytes[23]) << 8);
  const size_t frame = static_cast<size_t>(channels) * 2;
  for (size_t at = 44; at + frame <= bytes.size(); at += frame) {
    const int16_t sample = static_cast<int16_t>(static_cast<unsigned char>(bytes[at]) |
                                                (static_cast<unsigned char>(bytes[at + 1]) << 8));
    left.push_back(sample / 32768.0);
  }
  return left;
}

double Rms(const std::vector<double>& samples, size_t from, size_t count) {
  double sum = 0.0;
  size_t n = 0;
  for (size_t i = from; i < from + count && i < samples.size(); ++i, ++n) sum += samples[i] * samples[i];
  return n ? std::sqrt(sum / n) : 0.0;
}

size_t FirstSound(const std::vector<double>& samples) {
  for (size_t i = 0; i < samples.size(); ++i)
    if (std::fabs(samples[i]) > 0.002) return i;
  return samples.size();
}

std::vector<double> FFmpegLeft(const std::string& file, double from, double length) {
  tavtest::ScratchDir scratch;
  const std::string out = (scratch / "ref.f64").string();
  tavtest::RunCommand("ffmpeg -v error -y -nostdin -i '" + file + "' -ss " + std::to_string(from) + " -t " +
                      std::to_string(length) + " -af 'pan=mono|c0=c0' -ar 48000 -f f64le '" + out + "'");
  std::ifstream in(out, std::ios::binary);
  std::vector<double> samples;
  double value;
  while (in.read(reinterpret_cast<char*>(&value), sizeof value)) samples.push_back(value);
  return samples;
}

class FacadeAudioPlayers : public mediatest::RunningFacadeTest {
 protected:
  void SetUp() override {
    setenv("TAV_AUDIO_SINK", ("wav:" + sink.path().string()).c_str(), 1);
    clip = (media.path() / "tone.m4a").string();
    const auto made = tavtest::RunCommand(
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=f=440:sample_rate=48000 -f lavfi "
        "-i sine=f=660:sample_rate=48000 -t 8 -filter_complex amerge=inputs=2 -c:a aac -b:a 256k '" + clip + "' 2>&1");
    ASSERT_EQ(made.exit_code, 0) << made.output;
    RunningFacadeTest::SetUp();
  }
  void TearDown() override {
    RunningFacadeTest::TearDown();
    unsetenv("TAV_AUDIO_SINK");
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
  _triggerProps Trigger() {
    _triggerProps trigger;
    trigger.width = 640;
    trigger.height = 480;
    trigger.autoPlay = true;
    for (int c = 0; c < 2; ++c) {
      trigger.channels[c].level = 1.0f;
      trigger.channels[c].outputCount = 1;
      trigger.channels[c].outputs[0] = c;
    }
    return trigger;
  }
  // Steps the clock for the seconds of sound (frames at the output's rate).
  void Play(double seconds) {
    const auto frames = static_cast<int>(seconds * 60.0);
    for (int i = 0; i < frames; i += 10) ASSERT_TRUE(RunFrames(10));
  }
  // The WAV file of the sink with the most sound in it.
  std::filesystem::path LoudestSink() {
    std::filesystem::path best;
    double loudest = -1.0;
    for (const auto& entry : std::filesystem::directory_iterator(sink.path())) {
      const auto left = LeftChannel(entry.path());
      const double rms = Rms(left, 0, left.size());
      if (rms > loudest) loudest = rms, best = entry.path();
    }
    return best;
  }
  tavtest::ScratchDir sink, media;
  std::string clip;
};

// The range 2 to 5 s of the file, played through the layer's mixer input, equals ffmpeg's decode.
TEST_F(FacadeAudioPlayers, TheMainOutputPlaysTheRangeAsFFmpegDecodesIt) {
  _prerollAudioProps props = Props(2.0, 5.0);
  zeTexObj* player = nullptr;
  ASSERT_TRUE(OnCaller([&] { player = facade->AllocAudioPlayer(&props); }));
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->objectKind, 3);
  const _triggerProps trigger = Trigger();
  ASSERT_EQ(facade->TriggerObject(player, 2, 0, &trigger, std::nullopt, {}), 0);
  Play(4.0);
  const auto wav = LoudestSink();
  ASSERT_FALSE(wav.empty());
  const auto ours = LeftChannel(wav);
  const size_t start = FirstSound(ours);
  ASSERT_LT(start, ours.size());
  const auto theirs = FFmpegLeft(clip, 2.0, 3.0);
  ASSERT_GT(theirs.size(), 100000u);
  // Align on 0.2 s near the start, then compare 2.5 s.
  // The lag with the least difference (a tone matches as well a period away).
  int best = 0;
  double bestSum = 1e300;
  for (int lag = -600; lag <= 600; ++lag) {
    double sum = 0.0;
    for (size_t i = 2000; i < 12000; ++i) {
      const long j = static_cast<long>(start + i) + lag;
      const double mine = j >= 0 && j < static_cast<long>(ours.size()) ? ours[j] : 0.0;
      sum += (mine - theirs[i]) * (mine - theirs[i]);
    }
    if (sum < bestSum) bestSum = sum, best = lag;
  }
  double signal = 0.0, noise = 0.0;
  for (size_t i = 2000; i < 120000; ++i) {
    const long j = static_cast<long>(start + i) + best;
    ASSERT_LT(j, static_cast<long>(ours.size()));
    signal += theirs[i] * theirs[i];
    noise += (ours[j] - theirs[i]) * (ours[j] - theirs[i]);
  }
  EXPECT_GE(10.0 * std::log10(signal / noise), 60.0) << "lag " << best;
  // The out point ends the sound: nothing plays a quarter second after the 3 s range.
  EXPECT_LT(Rms(ours, start + 3 * 48000 + 12000, 24000), 0.001);
}

TEST_F(FacadeAudioPlayers, TheRecordsFadesShapeTheEnds) {
  _prerollAudioProps props = Props(1.0, 4.0);
  props.fadeInDuration = 1.0;
  props.fadeOutDuration = 1.0;
  zeTexObj* player = nullptr;
  ASSERT_TRUE(OnCaller([&] { player = facade->AllocAudioPlayer(&props); }));
  ASSERT_NE(player, nullptr);
  const _triggerProps trigger = Trigger();
  ASSERT_EQ(facade->TriggerObject(player, 2, 0, &trigger, std::nullopt, {}), 0);
  Play(4.0);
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
    if (analyzer.Levels()[b] > analyzer.Levels()[tallest]) tallest = b;
  ASSERT_GT(analyzer.Levels()[tallest], 0.0f);
  const double binWidth = 48000.0 / analyzer.BlockSize();
  EXPECT_LE(analyzer.Edges()[tallest] * binWidth, 1000.0 + binWidth) << "band " << tallest;
  EXPECT_GE(analyzer.Edges()[tallest + 1] * binWidth, 1000.0 - binWidth) << "band " << tallest;
}

TEST_F(FacadeAudioPlayers, BadInputGivesNull) {
  std::ofstream(media.path() / "empty.m4a");
  std::ofstream(media.path() / "words.mp3") << "not sound at all";
  const std::string cases[] = {(media.path() / "missing.m4a").string(), (media.path() / "empty.m4a").string(),
                               (media.path() / "words.mp3").string(), media.path().string()};
  for (const std::string& path : cases) {
    _prerollAudioProps props = Props(0.0, 1.0);
    props.path = path;
    zeTexObj* player = reinterpret_cast<zeTexObj*>(1);
    ASSERT_TRUE(OnCaller([&] { player = facade->AllocAudioPlayer(&props); }));
    EXPECT_EQ(player, nullptr) << path;
  }
}

}  // namespace
