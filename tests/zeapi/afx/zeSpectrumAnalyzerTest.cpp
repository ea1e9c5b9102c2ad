#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

#include "../base/LogCapture.h"
#include "AudioTestSource.h"
#include "zeapi/afx/zeAudioClient.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/afx/zeFFT.h"
#include "zeapi/afx/zeSpectrumAnalyzer.h"

TEST(SpectrumAnalyzer, BandEdgesAt48kHz) {
  zeSpectrumAnalyzer analyzer;
  analyzer.Init(48000, 2, 64, 4096);
  const std::vector<int> expected = {0,   1,   2,   2,   3,   4,   5,   6,   8,    10,   13,   17,   21,  26,   34,   42,  53,
                                     68,  85,  106, 136, 170, 213, 268, 341, 426, 537, 682, 853, 1066, 1365, 1706, 2047};
  EXPECT_EQ(std::vector<int>(analyzer.Edges(), analyzer.Edges() + 33), expected);
}

TEST(SpectrumAnalyzer, TheTransformMatchesANaiveDFT) {
  for (int M : {1, 2, 8, 64, 2048}) {
    SCOPED_TRACE(M);
    std::mt19937 random(M);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> values(2 * M);
    for (double& v : values) v = uniform(random);
    std::vector<std::complex<double>> expected(M);
    for (int k = 0; k < M; ++k) {
      for (int n = 0; n < M; ++n) {
        expected[k] += std::complex<double>(values[2 * n], values[2 * n + 1]) * std::polar(1.0, -2.0 * M_PI * k * n / M);
      }
    }
    zeFFT::Transform(values.data(), M, nullptr, nullptr, nullptr);
    for (int k = 0; k < M; ++k) {
      ASSERT_NEAR(values[2 * k], expected[k].real(), 1e-9) << k;
      ASSERT_NEAR(values[2 * k + 1], expected[k].imag(), 1e-9) << k;
    }
  }
}

TEST(SpectrumAnalyzer, ABinCentreSineReadsOneAndSmooths) {
  zeSpectrumAnalyzer analyzer;
  analyzer.Init(48000, 1, 64, 4096);
  const double mean = [&] {
    double sum = 0.0;
    for (int i = 0; i < 4096; ++i) sum += analyzer.Window()[i];
    return sum / 4096;
  }();
  EXPECT_NEAR(mean, 1.0, 1e-12);
  for (int bin : {85, 300, 1000}) {
    SCOPED_TRACE(bin);
    zeSpectrumAnalyzer analyzer;
    analyzer.Init(48000, 1, 64, 4096);
    std::vector<double> block(4096);
    for (int n = 0; n < 4096; ++n) block[n] = std::sin(2.0 * M_PI * bin * n / 4096.0);
    analyzer.AddSamples(0, 1, block.data(), 4096);
    analyzer.AddSamples(0, 1, block.data(), 1);  // the block completes one frame later
    EXPECT_NEAR(analyzer.Magnitudes()[bin], 1.0, 1e-6);  // the window is flat to 14 digits of its terms
  }
  // A full-scale sine in band 18 (1000 Hz, bins 85 to 106): the level moves 70 % of the way to 1.
  zeSpectrumAnalyzer fresh;
  fresh.Init(48000, 1, 64, 4096);
  std::vector<double> block(4096);
  for (int n = 0; n < 4096; ++n) block[n] = std::sin(2.0 * M_PI * 100 * n / 4096.0);
  fresh.AddSamples(0, 1, block.data(), 4096);
  fresh.AddSamples(0, 1, block.data(), 1);
  const float level = fresh.Level(18);
  EXPECT_FLOAT_EQ(level, 0.7f);
  EXPECT_FLOAT_EQ(fresh.Peak(18), 0.7f);
  std::vector<double> silence(4096, 0.0);
  fresh.AddSamples(0, 1, silence.data(), 4096);
  EXPECT_FLOAT_EQ(fresh.Level(18), static_cast<float>(0.7f * 0.3));
  EXPECT_FLOAT_EQ(fresh.Peak(18), static_cast<float>(0.7f * 0.94));
}

TEST(SpectrumAnalyzer, DeviceFormatsConvertAndPlanarIsRefused) {
  LogCapture log;
  zeSpectrumAnalyzer analyzer;
  analyzer.Init(48000, 1, 64, 8);
  std::vector<int16_t> full(9, 32767);
  analyzer.AddSamples(0, 1, full.data(), kAudioOutputInt16, 9);
  // A constant 1.0 block through the window: bin 0 holds the window's mean, 1.
  EXPECT_NEAR(analyzer.Magnitudes()[0], 1.0, 1e-12);
  std::vector<float> planar(8, 1.0f);
  analyzer.AddSamples(0, 1, planar.data(), kAudioOutputFloat32Planar, 8);
  analyzer.AddSamples(0, 1, planar.data(), static_cast<zeAudioOutputFormat>(9), 8);
  EXPECT_EQ(log.Count(3, "ZE_ASSERT void zeSpectrumAnalyzer::AddSamples(int, int, void *, zeAudioOutputFormat, int): "
                         "Don't currently support adding planar samples to the spectrum analyzer"),
            1u);
  EXPECT_EQ(log.Count(3, "Unknown sample format"), 1u);
}

// A client whose second source begins past channel 15 feeds the analyser through every pass.
TEST(SpectrumAnalyzer, AClientSourceFromChannelEighteen) {
  zeAudioOut out;
  out.Init("asio:{none}", 48000, 16);
  out.StartWithoutThread();
  AudioTestSource first(8, 18), second(8, 2);
  std::unique_ptr<zeAudioClient> client(out.CreateClient(0.0, "spectrum"));
  client->AddSource(0, &first.queue, 18);
  client->AddSource(1, &second.queue, 2);
  client->ResetChannelMap();
  client->SetLevel(1.0);
  zeSpectrumAnalyzer* analyzer = client->EnableSpectrum(true);
  ASSERT_NE(analyzer, nullptr);
  client->Start();
  auto tone = [](int f, int) { return std::sin(2.0 * M_PI * 1000.0 * f / 48000.0) * 0.05; };
  int frames = 0;
  for (int pass = 0; pass < 20; ++pass) {
    first.PushFrames(frames, 800, tone);
    second.PushFrames(frames, 800, tone);
    frames += 800;
    out.RunPass();
  }
  // 20 channels of the tone: the 1 kHz band is lit.
  EXPECT_GT(analyzer->Level(18), 0.5f);
  EXPECT_LT(analyzer->Level(5), 0.05f);
  EXPECT_EQ(client->EnableSpectrum(false), nullptr);
}
