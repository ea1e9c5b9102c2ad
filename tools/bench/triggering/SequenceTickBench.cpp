// The sequence engine's 16 ms tick. Paused sessions should cost little beside an empty engine's
// tick (goal: at most twice, per session, thanks to the pass skip); a playing session of 100 items
// beside a bare loop calling a no-op virtual function per item (goal: at most three times).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tavcore/triggering/sequence/SequenceEngine.h"
#include "tests/tavcore/support/ManualLoopClock.h"

namespace {

using namespace tav;
using namespace tav::triggering;

// The trigger engine's face doing nothing: items stay prerolling, as they would waiting for a host.
class NoEngine final : public IInternalTriggering {
 public:
  uint64_t AcquireTriggerHandle() override { return ++handle_; }
  Operations PrerollCue(const bh::data::Cue&, const bh::data::TriggerSource&, double, const bh::data::TriggerOptions&,
                        OperationStateCallback, std::shared_ptr<const bh::data::TriggerCue>, uint64_t,
                        uint64_t) override {
    return {};
  }
  Operations PrerollAction(const bh::data::Action&, const bh::data::TriggerSource&, double,
                           const bh::data::TriggerOptions&, OperationStateCallback, uint64_t, uint64_t) override {
    return {};
  }
  Operations PrerollActions(const std::vector<bh::data::Action>&, const bh::data::TriggerSource&, double,
                            const bh::data::TriggerOptions&, OperationStateCallback, uint64_t, uint64_t) override {
    return {};
  }
  void ActivateWithHandle(uint64_t, double, bool) override {}
  void SubmitOperation(std::shared_ptr<TriggerOperation>) override {}
  void CancelOperation(uint64_t) override {}
  void TriggerBuildIndex(uint64_t, const TavUUID&, int32_t) override {}
  void ReportMediaOnLayer(uint64_t, int32_t) override {}
  void LinkPrerollComplete(uint64_t, double) override {}

 private:
  uint64_t handle_ = 0;
};

std::unique_ptr<bh::data::TimedPlayback> Session(int items, double spacing) {
  auto playback = std::make_unique<bh::data::TimedPlayback>();
  playback->mutable_timing()->mutable_internal()->set_duration(0);
  for (int i = 0; i < items; ++i) {
    auto* entry = playback->mutable_sequence()->add_sequence();
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i + 1);
    entry->mutable_identifier()->set_string(id);
    entry->set_time(1.0 + i * spacing);
    entry->mutable_cue()->add_actions()->set_type(bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
  }
  return playback;
}

struct Bench {
  std::shared_ptr<test::ManualLoopClock> clock = std::make_shared<test::ManualLoopClock>();
  NoEngine engine;
  TriggerSequenceEngine sequences{&engine, clock};
  Bench() {
    // Printed once per session made: kept out of the timings' output.
    std::fflush(stdout);
    sequences.Startup(nullptr);
  }
};

void EmptyEngineTick(benchmark::State& state) {
  Bench bench;
  for (auto _ : state) bench.sequences.Update();
}
BENCHMARK(EmptyEngineTick);

void PausedSessionsTick(benchmark::State& state) {
  Bench bench;
  for (int64_t i = 0; i < state.range(0); ++i) bench.sequences.AddSequenceHandler(static_cast<uint64_t>(i + 1), Session(50, 1.0));
  bench.sequences.Update();  // the first pass of each
  for (auto _ : state) bench.sequences.Update();
  state.counters["per_session_ns"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(PausedSessionsTick)->Arg(1)->Arg(10)->Arg(100);

void PlayingSessionTick(benchmark::State& state) {
  Bench bench;
  bench.sequences.AddSequenceHandler(1, Session(100, 10.0));
  bh::data::TimedPlayback_Update play;
  play.mutable_play();
  bench.sequences.UpdateTimedPlayback(1, play);
  for (auto _ : state) {
    bench.clock->Advance(TriggerSequenceEngine::kTickPeriod);
    bench.sequences.Update();
  }
}
BENCHMARK(PlayingSessionTick);

struct Visited {
  virtual ~Visited() = default;
  virtual void Visit(double) = 0;
};
// Out of line and called through the base: a real virtual call per item, as the handler makes.
struct NoOp final : Visited {
  __attribute__((noinline)) void Visit(double) override { benchmark::ClobberMemory(); }
};

void BareLoopOfHundredVirtualCalls(benchmark::State& state) {
  std::vector<std::unique_ptr<Visited>> items;
  for (int i = 0; i < 100; ++i) items.push_back(std::make_unique<NoOp>());
  double time = 0;
  for (auto _ : state) {
    time += 0.016;
    for (auto& item : items) {
      Visited* target = item.get();
      benchmark::DoNotOptimize(target);
      target->Visit(time);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BareLoopOfHundredVirtualCalls);

}  // namespace

BENCHMARK_MAIN();
