// One pass of the audio engine: N stereo clients mixed into a 16-channel mix and written to a stereo
// int16 device and a 16-channel planar device, beside a plain loop doing the same arithmetic on the
// same data (per-channel gain, routing, running RMS and peak, the device's routing and scale, clamp,
// conversion).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "zeapi/afx/zeAudioClient.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/afx/zeAudioOutDevice.h"
#include "zeapi/base/zeBufferQueue.h"

namespace {

constexpr int kFrames = 800;
constexpr int kMix = 16;
constexpr int kSlots = 4;

class BenchDevice : public zeAudioOutDevice {
 public:
  BenchDevice(int channels, zeAudioOutputFormat format) : zeAudioOutDevice(_audioDeviceInfo{}, nullptr) {
    channels_ = channels;
    format_ = format;
  }
};

std::vector<double> Packet(int seed) {
  std::vector<double> samples(kFrames * 2);
  for (int i = 0; i < kFrames * 2; ++i) samples[i] = 0.3 * std::sin(0.01 * i + seed);
  return samples;
}

struct Producer {
  zeBufferQueue queue;
  std::array<SAMPLE_HEADER, kSlots> packets{};
  std::vector<double> data;

  explicit Producer(int seed) : data(Packet(seed)) {
    queue.Init(kSlots);
    queue.SetReserve(0);
    for (int i = 0; i < kSlots; ++i) {
      packets[i].lpData = data.data();
      packets[i].dwBytes = static_cast<int32_t>(data.size() * sizeof(double));
      queue.SetBuffer(&packets[i], i);
    }
  }
  void Fill() {
    void* buffer = nullptr;
    while (queue.GetCount() < 2 && queue.AcquireWrite(&buffer, 0, 1) == 0) queue.ReleaseWrite(false);
  }
};

void BM_EnginePass(benchmark::State& state) {
  const int clientCount = static_cast<int>(state.range(0));
  zeAudioOut out;
  out.Init("asio:{none}", 48000, kMix);
  BenchDevice stereo(2, kAudioOutputInt16), planar(16, kAudioOutputFloat32Planar);
  out.AddDevice(&stereo);
  out.AddDevice(&planar);
  out.StartWithoutThread();
  std::vector<std::unique_ptr<Producer>> producers;
  std::vector<std::unique_ptr<zeAudioClient>> clients;
  for (int i = 0; i < clientCount; ++i) {
    producers.push_back(std::make_unique<Producer>(i));
    clients.emplace_back(out.CreateClient(0.0, "bench"));
    _audioChannelInfo routes[2];
    routes[0].level = 0.8f;
    routes[1].level = 0.7f;
    for (int r = 0; r < 2; ++r) {
      routes[r].outputCount = 1;
      routes[r].outputs[0] = (2 * i + r) % kMix;
    }
    clients.back()->AddSource(0, &producers.back()->queue, 2);
    clients.back()->SetChannelInfo(routes, 2);
    clients.back()->SetLevel(0.9);
    clients.back()->Start();
  }
  for (auto& producer : producers) producer->Fill();
  out.RunPass();
  for (auto& producer : producers) producer->Fill();
  out.RunPass();
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& producer : producers) producer->Fill();
    state.ResumeTiming();
    out.RunPass();
  }
  benchmark::DoNotOptimize(stereo.Ring());
  state.counters["pass_budget_ms"] = 16.67;
  for (auto& client : clients) client->Stop();
  clients.clear();
}

// The same work written out plainly: nothing but arrays and loops.
struct PlainMeter {
  std::array<double, kMix> peak{}, sum{};
  std::array<int, kMix> index{};
  std::array<std::array<double, 512>, kMix> window{};
  void Feed(int c, double x) {
    const double square = x * x;
    sum[c] += square - window[c][index[c]];
    window[c][index[c]] = square;
    index[c] = (index[c] + 1) & 511;
    peak[c] = x > peak[c] ? peak[c] * 0.2479609375 + x * 0.7520390625 : peak[c] * 0.99994;
  }
};

void BM_PlainLoop(benchmark::State& state) {
  const int clientCount = static_cast<int>(state.range(0));
  std::vector<std::vector<double>> inputs;
  for (int i = 0; i < clientCount; ++i) inputs.push_back(Packet(i));
  std::vector<double> mix(kFrames * kMix);
  std::vector<int16_t> stereo(kFrames * 2);
  std::vector<float> planar(kFrames * 16);
  std::array<double, kMix> scale;
  scale.fill(1.0);
  // Every client meters its own channels, as the engine's clients do.
  std::vector<std::unique_ptr<PlainMeter>> clientMeters;
  for (int i = 0; i < clientCount; ++i) clientMeters.push_back(std::make_unique<PlainMeter>());
  auto mixMeter = std::make_unique<PlainMeter>();
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f) {
      for (int c = 0; c < kMix; ++c) mixMeter->Feed(c, mix[f * kMix + c]);
    }
    std::fill(mix.begin(), mix.end(), 0.0);
    for (int i = 0; i < clientCount; ++i) {
      const double* in = inputs[i].data();
      const int left = (2 * i) % kMix, right = (2 * i + 1) % kMix;
      PlainMeter* clientMeter = clientMeters[i].get();
      for (int f = 0; f < kFrames; ++f) {
        const double l = in[2 * f] * 0.9 * 0.800000011920929, r = in[2 * f + 1] * 0.9 * 0.699999988079071;
        mix[f * kMix + left] += l;
        mix[f * kMix + right] += r;
        clientMeter->Feed(0, l);
        clientMeter->Feed(1, r);
      }
    }
    for (int f = 0; f < kFrames; ++f) {
      for (int o = 0; o < 2; ++o) {
        stereo[f * 2 + o] = static_cast<int16_t>(std::clamp(mix[f * kMix + o] * scale[o], -1.0, 0.99) * 32767.0);
      }
    }
    for (int o = 0; o < 16; ++o) {
      for (int f = 0; f < kFrames; ++f) {
        planar[o * kFrames + f] = static_cast<float>(std::clamp(mix[f * kMix + o] * scale[o], -1.0, 0.99));
      }
    }
    benchmark::DoNotOptimize(stereo.data());
    benchmark::DoNotOptimize(planar.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_EnginePass)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoop)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);
