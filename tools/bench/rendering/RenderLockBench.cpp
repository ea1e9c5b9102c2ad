// The render lock on the path every trigger takes: a render group's lock and release with nothing
// handed over, and an identification call run at once while the lock is free; beside a plain
// recursive mutex taken and released.
#include <benchmark/benchmark.h>

#include <mutex>

#include "tavcore/rendering/RenderLock.h"

namespace {

void BM_RenderLockGroup(benchmark::State& state) {
  rendering::RenderLock lock;
  for (auto _ : state) {
    lock.lock();
    lock.lock();  // a step's own use inside the group
    lock.unlock();
    lock.unlock();
  }
}
BENCHMARK(BM_RenderLockGroup);

void BM_RenderLockRunWhileFree(benchmark::State& state) {
  rendering::RenderLock lock;
  int runs = 0;
  for (auto _ : state) {
    lock.RunOrHand([&runs] { ++runs; });
    benchmark::DoNotOptimize(runs);
  }
}
BENCHMARK(BM_RenderLockRunWhileFree);

void BM_Reference_RecursiveMutex(benchmark::State& state) {
  std::recursive_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.lock();
    mutex.unlock();
    mutex.unlock();
  }
}
BENCHMARK(BM_Reference_RecursiveMutex);

}  // namespace
