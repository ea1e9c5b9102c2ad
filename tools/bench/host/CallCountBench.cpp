// Every export counts itself in and out of its instance's services; the reference is the bare pair of
// atomic operations. While a destruction waits, the call that would be the last out decrements under
// the waiter's lock.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "tests/tavcore/host_exports/ControllerDoubles.h"

namespace {

tav::test::Doubles<>& Services() {
  // Destroyed at exit: gmock fails the run for a mock that is never deleted.
  static tav::test::Doubles<> services;
  return services;
}

void BM_CallInAndOut(benchmark::State& state) {
  tav::host::ExportServices& services = Services();
  for (auto _ : state) {
    services.EnterCall();
    services.LeaveCall();
  }
}
BENCHMARK(BM_CallInAndOut)->Threads(1)->Threads(4);

// The flag of a destruction raised (a wait that gave up at once): each way out is a last one when alone.
void BM_CallInAndOutWhileDraining(benchmark::State& state) {
  static tav::test::Doubles<> services;
  static const bool draining = services.WaitForCalls(std::chrono::milliseconds(0));
  benchmark::DoNotOptimize(draining);
  for (auto _ : state) {
    services.EnterCall();
    services.LeaveCall();
  }
}
BENCHMARK(BM_CallInAndOutWhileDraining)->Threads(1)->Threads(4);

void BM_Reference_AtomicPair(benchmark::State& state) {
  static std::atomic<int64_t> count{0};
  for (auto _ : state) {
    count.fetch_add(1);
    count.fetch_sub(1);
  }
}
BENCHMARK(BM_Reference_AtomicPair)->Threads(1)->Threads(4);

}  // namespace
