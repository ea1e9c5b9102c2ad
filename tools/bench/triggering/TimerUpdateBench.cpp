// One engine period of N running timers (each recomputes its clock and refreshes its runtime state
// in the store) beside copying N bare runtime states into a vector, for N = 1, 10, 100. Goal: at
// most 3 times the copies.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "tavCore.pb.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/triggering/engine/TimerActions.h"
#include "tavcore/triggering/engine/TimerResource.h"
#include "tavcore/triggering/engine/TriggerEngine.h"

namespace {

using tav::triggering::resources::TimerResource;

class BenchClock final : public tav::triggering::ITriggerEngine {
 public:
  void ActivateResource(std::shared_ptr<tav::TriggerableResource>) override {}
  void DeactivateResource(std::shared_ptr<tav::TriggerableResource>) override {}
  void ClearSlot(int32_t, const TavUUID&, bool) override {}
  double GetCurrentTime() const override { return now; }
  int64_t GetSystemTime() const override { return 0; }
  bool GetLayerAutoAdvanceFlag(int32_t) const override { return false; }
  std::shared_ptr<tav::TriggerableResource> FindResource(int32_t, const TavUUID&, const std::string*) override {
    return nullptr;
  }
  bool HasNewStageMessage() const override { return false; }
  double now = 10;
};

std::vector<std::shared_ptr<TimerResource>> RunningTimers(int64_t count) {
  RuntimeStateStore::Instance().timer_runtime_states.Set({});
  std::vector<std::shared_ptr<TimerResource>> timers;
  bh::data::Timer_Configuration configuration;
  configuration.mutable_elapsed_time()->set_start_time(0);  // no end: runs for good
  for (int64_t i = 0; i < count; ++i) {
    TavUUID id{};
    tav::uuid::Create(&id);
    auto timer = std::make_shared<TimerResource>(id, "Timer " + std::to_string(i), tav::ClientContext{});
    timer->ApplyConfigurationAt(configuration, 0);
    timer->SetAction(tav::kTimerStart);
    timer->Start();
    timers.push_back(std::move(timer));
  }
  return timers;
}

void BM_RunningTimersUpdate(benchmark::State& state) {
  auto timers = RunningTimers(state.range(0));
  BenchClock engine;
  for (auto _ : state) {
    engine.now += 0.016;
    for (const auto& timer : timers) timer->Update(engine, {});
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RunningTimersUpdate)->Arg(1)->Arg(10)->Arg(100);

void BM_TimerStateCopies(benchmark::State& state) {
  (void)RunningTimers(state.range(0));
  const auto states = RuntimeStateStore::Instance().timer_runtime_states.Get();
  std::vector<bh::data::TimerRuntimeState> copies;
  for (auto _ : state) {
    copies.clear();
    for (const auto& s : states) copies.push_back(s);
    benchmark::DoNotOptimize(copies.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TimerStateCopies)->Arg(1)->Arg(10)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
