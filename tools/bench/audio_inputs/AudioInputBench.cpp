// A 16-channel 800-frame 16-bit block from DeliverSamples through the input renderer (conversion,
// per-channel delay on, metering) into the audio object's queue, beside swr_convert of the same block
// plus a copy of its result; a capture device's stereo 1024-frame block the same way beside the same
// reference for its shape and beside the block handed to the renderer directly; and the driver's conversions
// both ways beside two plain loops.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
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
#include "zeapi/input/zeDShowDevices.h"
#include "zeapi/input/zeDShowInput.h"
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

std::vector<int16_t> Block(int channels = kChannels, int frames = kFrames) {
  std::vector<int16_t> samples(static_cast<size_t>(channels) * frames);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(10000 * std::sin(0.01 * i));
  return samples;
}

// An audio object attached to an output whose mixer never runs; the benchmarks drain its queue.
struct QueuedObject {
  QueuedObject() {
    out.Init("asio:{none}", 48000, 2);
    out.StartWithoutThread();
    object.SetAudioOut(&out);
    object.SetAttached(true);
  }
  // One packet out per packet in, as the mixer takes them: the queue stays between its thresholds.
  void Drain() {
    void* packet = nullptr;
    while (object.GetQueue()->GetCount() > 3) object.GetQueue()->TryPop(&packet);
  }
  zeAudioOut out;
  zeAudioObj object;
};

void BM_DeliverSamplesToQueue(benchmark::State& state) {
  QueuedObject queued;
  zeAudioObj& object = queued.object;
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
    queued.Drain();
  }
  renderer.RemoveAudioObj(&object);
  renderer.SetAudioInput(nullptr);
}
BENCHMARK(BM_DeliverSamplesToQueue);

void SwrConvertAndCopy(benchmark::State& state, int channels, int frames) {
  SwrContext* swr = nullptr;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, channels);
  layout.order = AV_CHANNEL_ORDER_UNSPEC;
  swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, 48000, &layout, AV_SAMPLE_FMT_S16, 48000, 0, nullptr);
  swr_init(swr);
  const auto block = Block(channels, frames);
  std::vector<float> floats(static_cast<size_t>(channels) * 48000);
  std::vector<double> copy(static_cast<size_t>(channels) * frames);
  for (auto _ : state) {
    auto* outPlane = reinterpret_cast<uint8_t*>(floats.data());
    const auto* inPlane = reinterpret_cast<const uint8_t*>(block.data());
    const int n = swr_convert(swr, &outPlane, 48000, &inPlane, frames);
    std::copy_n(floats.begin(), n * channels, copy.begin());
    benchmark::DoNotOptimize(copy.data());
  }
  swr_free(&swr);
}

void BM_SwrConvertAndCopy(benchmark::State& state) { SwrConvertAndCopy(state, kChannels, kFrames); }
BENCHMARK(BM_SwrConvertAndCopy);

constexpr int kCaptureChannels = DirectShow::kSoundChannels;
constexpr int kCaptureFrames = 1024;

// A capture input whose sound source is a sound-only test device in a folder of its own.
class SoundCaptureInput {
 public:
  SoundCaptureInput() {
    char pattern[] = "/tmp/tavbench-XXXXXX";
    folder_ = mkdtemp(pattern);
    std::ofstream(folder_ + "/video93").put('\n');
    setenv("TAV_VIDEO_DEVICE_DIR", folder_.c_str(), 1);
    setenv(DirectShow::kTestDevicesVariable, "video93:sine", 1);
    zeBaseInput generic(kInputDirectShowAudio);
    generic.SetUUID(folder_ + "/video93");
    input.SetUpFromGeneric(&generic);
  }
  ~SoundCaptureInput() {
    std::remove((folder_ + "/video93").c_str());
    std::remove(folder_.c_str());
  }
  zeDShowInput input;

 private:
  std::string folder_;
};

// The block through the capture input, or (the reference) handed to its renderer directly.
void CaptureSoundBlockToQueue(benchmark::State& state, bool throughInput) {
  QueuedObject queued;
  zeAudioObj& object = queued.object;
  SoundCaptureInput capture;
  if (capture.input.GetAudioChannelCount() != kCaptureChannels) {
    state.SkipWithError("no sound source");
    return;
  }
  zeInputRendererGL renderer(nullptr);
  renderer.SetVideoEnabled(false);
  renderer.SetAudioInput(&capture.input);
  renderer.AddAudioObj(&object);
  const auto block = Block(kCaptureChannels, kCaptureFrames);
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
  for (auto _ : state) {
    if (throughInput) {
      capture.input.ReceiveAudio(bytes, static_cast<int>(block.size() * 2));
    } else {
      renderer.ProcessAudioData(&capture.input, bytes, kCaptureFrames, kCaptureChannels,
                                AUDIO_IN_FORMAT_INT16, 2, 48000);
    }
    queued.Drain();
  }
  renderer.RemoveAudioObj(&object);
  renderer.SetAudioInput(nullptr);
}

void BM_CaptureSoundBlockToQueue(benchmark::State& state) { CaptureSoundBlockToQueue(state, true); }
BENCHMARK(BM_CaptureSoundBlockToQueue);

void BM_CaptureSoundBlockToRenderer(benchmark::State& state) { CaptureSoundBlockToQueue(state, false); }
BENCHMARK(BM_CaptureSoundBlockToRenderer);

void BM_SwrConvertAndCopyStereo(benchmark::State& state) {
  SwrConvertAndCopy(state, kCaptureChannels, kCaptureFrames);
}
BENCHMARK(BM_SwrConvertAndCopyStereo);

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
