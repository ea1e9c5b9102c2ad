#include "zeapi/afx/zeSpectrumAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zeapi/afx/zeFFT.h"
#include "zeapi/base/zeMessage.h"

namespace {

constexpr double kBandFrequencies[zeSpectrumAnalyzer::kBands] = {
    10,   20,   25,   31.5, 40,   50,   63,   80,    100,   125,   160,   200,   250,   315,   400,   500,
    630,  800,  1000, 1250, 1600, 2000, 2500, 3150,  4000,  5000,  6300,  8000,  10000, 12500, 16000, 20000};

void LogAddSamplesAssert(const char* text) {
  zeMessage(kMessageTypeError,
            std::string("ZE_ASSERT void zeSpectrumAnalyzer::AddSamples(int, int, void *, zeAudioOutputFormat, int): ") + text);
}

}  // namespace

zeSpectrumAnalyzer::~zeSpectrumAnalyzer() {
  delete[] cos_;
  delete[] sin_;
  delete[] bitReverse_;
}

void zeSpectrumAnalyzer::Init(int sampleRate, int channels, int, int blockSize) {
  sampleRate_ = sampleRate;
  bandCount_ = kBands;
  blockSize_ = blockSize;
  channelCount_ = channels;
  const int N = blockSize;
  binWidth_ = static_cast<double>(sampleRate) / N;
  for (int i = 0; i < kBands; ++i) edges_[i] = static_cast<int>(kBandFrequencies[i] / binWidth_);
  edges_[kBands] = N / 2 - 1;
  for (int b = 0; b < kBands; ++b) {
    levels_[b].store(0.0f, std::memory_order_relaxed);
    peaks_[b].store(0.0f, std::memory_order_relaxed);
  }
  delete[] cos_;
  delete[] sin_;
  delete[] bitReverse_;
  zeFFT::MakeTables(N / 2, &cos_, &sin_, &bitReverse_);
  window_.assign(N, 0.0);
  for (int i = 0; i <= N / 2 && i < N; ++i) {
    auto c = [&](int k) { return std::cos(2.0 * M_PI * k * (i + 1) / (N + 1)); };
    window_[i] = 1 - 1.93293488969227 * c(1) + 1.28349769674027 * c(2) - 0.38130801681619 * c(3) +
                 0.02929730258511 * c(4);
  }
  for (int j = 0; j < N / 2; ++j) window_[N - 1 - j] = window_[j];
  double sum = 0.0;
  for (double w : window_) sum += w;
  const double mean = sum / N;
  if (mean != 0.0) {
    for (double& w : window_) w /= mean;
  }
  std::fill(std::begin(fill_), std::end(fill_), 0);
  accumulator_.assign(static_cast<size_t>(2) * N, 0.0);
  magnitudes_.assign(N / 2, 0.0);
  work_.assign(N, 0.0);
  gain_ = 0.9;
}

template <typename Read>
void zeSpectrumAnalyzer::Accumulate(int firstChannel, int channelCount, int frames, Read&& read) {
  if (blockSize_ <= 0 || firstChannel < 0 || firstChannel >= kFillSlots || channelCount < 0 || frames <= 0) return;
  const bool analyses = firstChannel + channelCount == channelCount_;
  int f = fill_[firstChannel];
  int done = 0;
  auto add = [&](int count) {
    for (int k = 0; k < count; ++k) {
      double sum = 0.0;
      for (int c = 0; c < channelCount; ++c) sum += read(done + k, c);
      accumulator_[f + k] += sum;
    }
    done += count;
    f += count;
  };
  while (f + (frames - done) > blockSize_) {
    add(blockSize_ - f);
    if (analyses) Analyze();
    f = 0;
  }
  add(frames - done);
  fill_[firstChannel] = f;
}

void zeSpectrumAnalyzer::AddSamples(int firstChannel, int channelCount, const double* samples, int frames) {
  Accumulate(firstChannel, channelCount, frames,
             [&](int frame, int c) { return samples[static_cast<size_t>(frame) * channelCount + c]; });
}

void zeSpectrumAnalyzer::AddSamples(int firstChannel, int channelCount, void* samples, zeAudioOutputFormat format,
                                    int frames) {
  switch (format) {
    case kAudioOutputInt16: {
      const auto* in = static_cast<const int16_t*>(samples);
      Accumulate(firstChannel, channelCount, frames, [&](int frame, int c) {
        return in[static_cast<size_t>(frame) * channelCount + c] * 3.0518509475997192e-05;
      });
      break;
    }
    case kAudioOutputInt32: {
      const auto* in = static_cast<const int32_t*>(samples);
      Accumulate(firstChannel, channelCount, frames, [&](int frame, int c) {
        return in[static_cast<size_t>(frame) * channelCount + c] * 4.656612875245797e-10;
      });
      break;
    }
    case kAudioOutputFloat32: {
      const auto* in = static_cast<const float*>(samples);
      Accumulate(firstChannel, channelCount, frames, [&](int frame, int c) {
        return static_cast<double>(in[static_cast<size_t>(frame) * channelCount + c]);
      });
      break;
    }
    case kAudioOutputFloat32Planar:
      LogAddSamplesAssert("Don't currently support adding planar samples to the spectrum analyzer");
      break;
    default:
      LogAddSamplesAssert("Unknown sample format");
      break;
  }
}

void zeSpectrumAnalyzer::Analyze() {
  const int N = blockSize_;
  const int half = N / 2;
  for (int i = 0; i < N; ++i) work_[i] = accumulator_[i] * window_[i];
  zeFFT::Transform(work_.data(), half, cos_, sin_, bitReverse_);
  auto re = [&](int k) { return work_[2 * (k % half)]; };
  auto im = [&](int k) { return work_[2 * (k % half) + 1]; };
  magnitudes_[0] = std::fabs(re(0) + im(0)) / N;
  for (int k = 1; k < half; ++k) {
    const double theta = 2.0 * M_PI * k / N;
    const double l = (im(k) + im(half - k)) / 2;
    const double m = (re(k) - re(half - k)) / 2;
    const double r = (std::cos(theta) * l + (re(k) + re(half - k)) / 2 - std::sin(theta) * m) / half;
    const double i = ((im(k) - im(half - k)) / 2 - l * std::sin(theta) - m * std::cos(theta)) / half;
    magnitudes_[k] = std::sqrt(r * r + i * i);
  }
  std::fill(accumulator_.begin(), accumulator_.end(), 0.0);
  for (int b = 0; b < kBands; ++b) {
    double sum = 0.0;
    for (int k = edges_[b]; k <= edges_[b + 1] && k < half; ++k) sum += magnitudes_[k];
    const double width = std::sqrt(std::sqrt(static_cast<double>(edges_[b + 1] - edges_[b])));
    const double value = sum / std::max(1.0, width) * gain_;
    const auto level = static_cast<float>(std::min(1.0, value) * 0.7 + Level(b) * 0.3);
    levels_[b].store(level, std::memory_order_relaxed);
    peaks_[b].store(std::max(level, static_cast<float>(Peak(b) * 0.94)), std::memory_order_relaxed);
  }
}
