// What the mix thread (and a plain loop's audio decoder) does more for each buffer it queues for the
// client so that points moved behind the queued sound have it made again: the cut decided and the
// sound noted under an uncontended mutex, against the same cut and copy without them. A buffer is
// AAC's frame of 1024 stereo samples as doubles (16 KB), copied as the mix thread copies it into the
// client's queue; the points are atomics read per buffer, as the player's are.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace {

constexpr int kSamples = 1024, kChannels = 2;
constexpr double kSecondsPerByte = 1.0 / (kChannels * 8 * 48000.0);

struct MixSide {
  std::atomic<double> in{0.0}, out{4.0};
  std::mutex lock;
  double reach = 0.0;
  int turnsAhead = 0;
  std::vector<double> from = std::vector<double>(kSamples * kChannels, 0.25);
  std::vector<double> to = std::vector<double>(kSamples * kChannels);
  double time = 0.0;
};

// The cut at the out point and the copy of the part before it; the bytes copied.
int CutAndCopy(MixSide& m, double in, double out) {
  const int bytes = kSamples * kChannels * 8;
  const double begin = m.time, end = begin + bytes * kSecondsPerByte;
  int count = bytes;
  if (end >= out) count = begin < out ? static_cast<int>((out - begin) / kSecondsPerByte) / 8 * 8 : 0;
  if (begin < in) count = 0;
  std::memcpy(m.to.data(), m.from.data(), static_cast<size_t>(count));
  // A loop of 4 s: past the out point the next pass's sound starts at the in point.
  m.time = end >= out ? in : end;
  return count;
}

void BM_Reference_MixBufferCutAndCopy(benchmark::State& state) {
  MixSide m;
  for (auto _ : state) {
    const int count = CutAndCopy(m, m.in.load(), m.out.load());
    benchmark::DoNotOptimize(count);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Reference_MixBufferCutAndCopy);

void BM_MixBufferCutNotedAndCopy(benchmark::State& state) {
  MixSide m;
  for (auto _ : state) {
    double begin = 0.0, end = 0.0;
    {
      std::lock_guard<std::mutex> noted(m.lock);
      const double in = m.in.load(), out = m.out.load();
      begin = m.time;
      end = begin + kSamples * kChannels * 8 * kSecondsPerByte;
      if (begin < in || begin >= out) end = begin;
      if (begin < m.reach - 0.05) ++m.turnsAhead;
      m.reach = end;
    }
    const int count = CutAndCopy(m, m.in.load(), m.out.load());
    benchmark::DoNotOptimize(count);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MixBufferCutNotedAndCopy);

}  // namespace
