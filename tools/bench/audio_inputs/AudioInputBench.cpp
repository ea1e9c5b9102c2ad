// A 16-channel 800-frame 16-bit block from DeliverSamples through the input renderer (conversion,
// per-channel delay on, metering) into the audio object's queue, beside swr_convert of the same block
// plus a copy of its result; and the driver's conversions both ways beside two plain loops.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "zeapi/afx/object/zeAudioObj.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/asio/zeASIOFormat.h"
#include "zeapi/base/zeBufferQueue.h"
#include "zeapi/input/zeAudioInDevice.h"
#include "zeapi/input/zeInputRendererGL.h"

namespace {

constexpr int kChannels = 16;
constexpr int kFrames = 800;

class BenchInput : public zeAudioInDevice {
 public:
  BenchInput() : zeAudioInDevice(kInputASIO) {}
  void StartDevice() override {}
  void StopDevice() override {}
};

std::vector<int16_t> Block() {
  std::vector<int16_t> samples(kChannels * kFrames);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(10000 * std::sin(0.01 * i));
  return samples;
}

void BM_DeliverSamplesToQueue(benchmark::State& state) {
  zeAudioOut out;
  out.Init("asio:{none}", 48000, 2);
  out.StartWithoutThread();
  zeAudioObj object;
  object.SetAudioOut(&out);
  object.SetAttached(true);
  BenchInput device;
  zeInputRendererGL renderer(nullptr);
  renderer.SetVideoEnabled(false);
  renderer.SetAudioInput(&device);
  renderer.AddAudioObj(&object);
  std::vector<_audioChannelInfo> channels(kChannels);
  for (auto& channel : channels) channel.delay = 0.01f;
  renderer.SetChannelInfo(kChannels, channels.data());
  const auto block = Block();
  for (auto _ : state) {
    device.DeliverSamples(block.data(), static_cast<int>(block.size() * 2), kChannels, AUDIO_IN_FORMAT_INT16);
    // One packet out per packet in, as the mixer takes them: the queue stays between its thresholds.
    void* packet = nullptr;
    while (object.GetQueue()->GetCount() > 3) object.GetQueue()->TryPop(&packet);
  }
  renderer.RemoveAudioObj(&object);
  renderer.SetAudioInput(nullptr);
}
BENCHMARK(BM_DeliverSamplesToQueue);

void BM_SwrConvertAndCopy(benchmark::State& state) {
  SwrContext* swr = nullptr;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, kChannels);
  layout.order = AV_CHANNEL_ORDER_UNSPEC;
  swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, 48000, &layout, AV_SAMPLE_FMT_S16, 48000, 0, nullptr);
  swr_init(swr);
  const auto block = Block();
  std::vector<float> floats(kChannels * 48000);
  std::vector<double> copy(kChannels * kFrames);
  for (auto _ : state) {
    auto* outPlane = reinterpret_cast<uint8_t*>(floats.data());
    const auto* inPlane = reinterpret_cast<const uint8_t*>(block.data());
    const int n = swr_convert(swr, &outPlane, 48000, &inPlane, kFrames);
    std::copy_n(floats.begin(), n * kChannels, copy.begin());
    benchmark::DoNotOptimize(copy.data());
  }
  swr_free(&swr);
}
BENCHMARK(BM_SwrConvertAndCopy);

constexpr int kDriverFrames = 256;

zeASIOFormat Int32Format() {
  zeASIOFormat format;
  TryParseFormat(18, &format.format, &format.scale, &format.littleEndian, &format.shift);
  return format;
}

void BM_ASIOConvertBothWays(benchmark::State& state) {
  const zeASIOFormat format = Int32Format();
  std::vector<float> mix(kChannels * kDriverFrames), input(kChannels * kDriverFrames);
  for (size_t i = 0; i < mix.size(); ++i) mix[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
  std::vector<int32_t> driver(mix.size());
  for (auto _ : state) {
    ConvertToDriverFormat(mix.data(), static_cast<int>(mix.size()), driver.data(), format);
    ConvertFromDriverFormat(driver.data(), static_cast<int>(driver.size()), input.data(), format);
    benchmark::DoNotOptimize(input.data());
  }
}
BENCHMARK(BM_ASIOConvertBothWays);

// What one buffer switch does to a block each way: the interleaved mix converted straight into the
// channels' halves, and the halves straight back into interleaved floats.
void BM_ASIOBufferSwitchBothWays(benchmark::State& state) {
  const zeASIOFormat format = Int32Format();
  std::vector<float> mix(kChannels * kDriverFrames), input(kChannels * kDriverFrames);
  for (size_t i = 0; i < mix.size(); ++i) mix[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
  std::vector<int32_t> halves(mix.size());
  std::vector<uint8_t*> halfPointers(kChannels);
  for (int c = 0; c < kChannels; ++c) {
    halfPointers[static_cast<size_t>(c)] = reinterpret_cast<uint8_t*>(halves.data() + static_cast<size_t>(c) * kDriverFrames);
  }
  for (auto _ : state) {
    ConvertToDriverHalves(mix.data(), kChannels, kDriverFrames, halfPointers.data(), format);
    ConvertFromDriverHalves(halfPointers.data(), kChannels, kDriverFrames, input.data(), format);
    benchmark::DoNotOptimize(input.data());
  }
}
BENCHMARK(BM_ASIOBufferSwitchBothWays);

void BM_PlainConversionLoops(benchmark::State& state) {
  std::vector<float> mix(kChannels * kDriverFrames), input(kChannels * kDriverFrames);
  for (size_t i = 0; i < mix.size(); ++i) mix[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
  std::vector<int32_t> driver(mix.size());
  for (auto _ : state) {
    for (size_t i = 0; i < mix.size(); ++i) driver[i] = static_cast<int32_t>(mix[i] * 2147483648.0f);
    for (size_t i = 0; i < driver.size(); ++i) input[i] = static_cast<float>(driver[i]) / 2147483648.0f;
    benchmark::DoNotOptimize(input.data());
  }
}
BENCHMARK(BM_PlainConversionLoops);

}  // namespace
