// Per workspace send, per output delay: the look-up of an output by its UUID in a table of sixteen
// bound outputs and the delay set on it, done under the outputs lock, beside the same walk over the
// same outputs with no lock (the reference: what the look-up cost when it took none).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "zeapi/compositor/outputs/zeOutputSet.h"
#include "zeapi/output/zeBaseOutput.h"

namespace {

constexpr int kOutputs = 16;

struct Table {
  Table() {
    for (int i = 0; i < kOutputs; ++i) {
      outputs.push_back(std::make_unique<zeBaseOutput>());
      outputs.back()->SetUUID("output-" + std::to_string(i));
      outputs.back()->AddMode(1920, 1080, 60.0f, kFieldProgressive);
    }
    set.BeginBinding(kOutputs);
    for (int i = 0; i < kOutputs; ++i) {
      set.Bind(i, i, outputs[static_cast<size_t>(i)].get(), 0, nullptr, kAlphaKeyNone, {}, nullptr, nullptr);
    }
    set.EndBinding(kOutputs, nullptr, nullptr, {});
  }
  std::vector<std::unique_ptr<zeBaseOutput>> outputs;
  zeOutputSet set;
};

// The last output's UUID: every look-up walks the whole table.
const char* const kLastID = "output-15";

void BM_DelayByIDUnderTheOutputsLock(benchmark::State& state) {
  Table table;
  int frames = 0;
  for (auto _ : state) {
    frames = (frames + 1) % 60;
    benchmark::DoNotOptimize(table.set.WithOutputOfID(
        kLastID, [frames](zeBaseOutput& output, int) { output.SetNumFramesOfDelay(frames); }));
  }
}
BENCHMARK(BM_DelayByIDUnderTheOutputsLock);

void BM_DelayByIDWithoutALock_Reference(benchmark::State& state) {
  Table table;
  std::vector<zeBaseOutput*> slots;
  for (auto& output : table.outputs) slots.push_back(output.get());
  int frames = 0;
  for (auto _ : state) {
    frames = (frames + 1) % 60;
    zeBaseOutput* found = nullptr;
    for (zeBaseOutput* output : slots) {
      if (output->GetUUID() == kLastID) {
        found = output;
        break;
      }
    }
    if (found) found->SetNumFramesOfDelay(frames);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_DelayByIDWithoutALock_Reference);

}  // namespace
