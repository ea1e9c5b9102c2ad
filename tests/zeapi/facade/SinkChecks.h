#pragma once
// What the sound tests of the facade hold the wave sink's files (TAV_AUDIO_SINK) against: ffmpeg's
// 48 kHz decode of the same range, aligned on the lag with the least difference; and a running
// facade whose outputs play into that sink.
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MediaChecks.h"
#include "support/Command.h"
#include "support/ScratchDir.h"

namespace sinktest {

// One channel of a WAV file the sink wrote, as doubles (16-bit samples / 32768).
inline std::vector<double> WavChannel(const std::filesystem::path& wav, int channel = 0) {
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> samples;
  if (bytes.size() < 44) return samples;
  const int channels = static_cast<unsigned char>(bytes[22]) | (static_cast<unsigned char>(bytes[23]) << 8);
  if (channel >= channels) return samples;
  const size_t frame = static_cast<size_t>(channels) * 2;
  for (size_t at = 44 + static_cast<size_t>(channel) * 2; at + 2 <= bytes.size(); at += frame) {
    const int16_t sample = static_cast<int16_t>(static_cast<unsigned char>(bytes[at]) |
                                                (static_cast<unsigned char>(bytes[at + 1]) << 8));
    samples.push_back(sample / 32768.0);
  }
  return samples;
}

inline double Rms(const std::vector<double>& samples, size_t from, size_t count) {
  double sum = 0.0;
  size_t n = 0;
  for (size_t i = from; i < from + count && i < samples.size(); ++i, ++n) sum += samples[i] * samples[i];
  return n ? std::sqrt(sum / n) : 0.0;
}

inline size_t FirstSound(const std::vector<double>& samples) {
  for (size_t i = 0; i < samples.size(); ++i)
    if (std::fabs(samples[i]) > 0.002) return i;
  return samples.size();
}

// ffmpeg's decode of one channel of the range at 48 kHz.
inline std::vector<double> FFmpegChannel(const std::string& file, double from, double length, int channel = 0) {
  tavtest::ScratchDir scratch;
  const std::string out = (scratch / "ref.f64").string();
  tavtest::RunCommand("ffmpeg -v error -y -nostdin -i '" + file + "' -ss " + std::to_string(from) + " -t " +
                      std::to_string(length) + " -af 'pan=mono|c0=c" + std::to_string(channel) +
                      "' -ar 48000 -f f64le '" + out + "'");
  std::ifstream in(out, std::ios::binary);
  std::vector<double> samples;
  double value;
  while (in.read(reinterpret_cast<char*>(&value), sizeof value)) samples.push_back(value);
  return samples;
}

// The lag (within +-600 samples) at which ours, from `start`, differs least from theirs over
// theirs[2000, 12000) (a tone matches as well a period away, so the least wins, not the first).
inline int BestLag(const std::vector<double>& ours, size_t start, const std::vector<double>& theirs) {
  int best = 0;
  double bestSum = 1e300;
  for (int lag = -600; lag <= 600; ++lag) {
    double sum = 0.0;
    for (size_t i = 2000; i < 12000 && i < theirs.size(); ++i) {
      const long j = static_cast<long>(start + i) + lag;
      const double mine = j >= 0 && j < static_cast<long>(ours.size()) ? ours[j] : 0.0;
      sum += (mine - theirs[i]) * (mine - theirs[i]);
    }
    if (sum < bestSum) bestSum = sum, best = lag;
  }
  return best;
}

// Signal to difference in dB over theirs[from, to) against ours from start + lag; -1000 where ours
// ends early.
inline double AlignedSnr(const std::vector<double>& ours, size_t start, int lag, const std::vector<double>& theirs,
                         size_t from, size_t to) {
  double signal = 0.0, noise = 0.0;
  for (size_t i = from; i < to && i < theirs.size(); ++i) {
    const long j = static_cast<long>(start + i) + lag;
    if (j < 0 || j >= static_cast<long>(ours.size())) return -1000.0;
    signal += theirs[i] * theirs[i];
    noise += (ours[j] - theirs[i]) * (ours[j] - theirs[i]);
  }
  return noise == 0.0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

// sox's RMS level in dB of one channel of a file from `start` seconds for `length` seconds.
inline double SoxRmsDb(const std::string& file, int channel, double start, double length) {
  const std::string text = tavtest::RunChecked("sox '" + file + "' -n remix " + std::to_string(channel + 1) +
                                                 " trim " + std::to_string(start) + " " + std::to_string(length) +
                                                 " stats");
  const size_t at = text.find("RMS lev dB");
  return at == std::string::npos ? 1000.0 : std::atof(text.c_str() + at + 10);
}

// Where sox's silence effect finds the first sound of a channel, in samples.
inline long SoxOnset(const std::string& file, int channel, const std::string& scratch) {
  const std::string trimmed = scratch + "/onset" + std::to_string(channel) + ".wav";
  tavtest::RunChecked("sox '" + file + "' '" + trimmed + "' remix " + std::to_string(channel + 1) +
                        " silence 1 1 1%");
  const long total = std::atol(tavtest::RunChecked("soxi -s '" + file + "'").c_str());
  const long left = std::atol(tavtest::RunChecked("soxi -s '" + trimmed + "'").c_str());
  return total - left;
}

// The WAV file of the sink folder with the most sound in its first channel.
inline std::filesystem::path LoudestWav(const std::filesystem::path& folder) {
  std::filesystem::path best;
  double loudest = -1.0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto first = WavChannel(entry.path());
    const double rms = Rms(first, 0, first.size());
    if (rms > loudest) loudest = rms, best = entry.path();
  }
  return best;
}

// Two channels at full level, each to the output of its number.
inline std::array<_audioChannelInfo, 2> StraightChannels() {
  std::array<_audioChannelInfo, 2> channels{};
  for (int c = 0; c < 2; ++c) {
    channels[c].level = 1.0f;
    channels[c].outputCount = 1;
    channels[c].outputs[0] = c;
  }
  return channels;
}

// A running facade whose audio outputs write WAV files into `sink`; the media is made first.
class SinkFacadeTest : public mediatest::RunningFacadeTest {
 protected:
  virtual void MakeMedia() {}
  void SetUp() override {
    setenv("TAV_AUDIO_SINK", ("wav:" + sink.path().string()).c_str(), 1);
    MakeMedia();
    if (HasFatalFailure()) return;
    RunningFacadeTest::SetUp();
  }
  void TearDown() override {
    RunningFacadeTest::TearDown();
    unsetenv("TAV_AUDIO_SINK");
  }
  // Played at once, the first two channels at full level to the first two outputs.
  static _triggerProps RoutedTrigger() {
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
  tavtest::ScratchDir sink, media;
};

}  // namespace sinktest
