// Latencies of the runtime's hand-offs, each beside the plain standard-library hand-off it replaces.
#include <benchmark/benchmark.h>
#include <google/protobuf/wrappers.pb.h>

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <future>
#include <mutex>
#include <thread>

#include "tavcore/runtime/DataWrapper.h"
#include "tavcore/runtime/EventLoop.h"
#include "tavcore/runtime/HostDoor.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/TaskPool.h"

namespace {

// A one-slot signal between threads.
class Signal {
 public:
  void Raise() {
    std::lock_guard lock(mutex_);
    raised_ = true;
    cv_.notify_one();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return raised_; });
    raised_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool raised_ = false;
};

void BM_EventRaiseToHandler(benchmark::State& state) {
  tav_data::Event<const int&> event;
  Signal handled;
  tav_data::EventId id = event.Add([&](const int&) { handled.Raise(); });
  int value = 0;
  for (auto _ : state) {
    event.Raise(++value);
    handled.Wait();
  }
}
BENCHMARK(BM_EventRaiseToHandler)->UseRealTime();

void BM_Reference_StdAsyncRoundTrip(benchmark::State& state) {
  Signal handled;
  for (auto _ : state) {
    auto f = std::async(std::launch::async, [&] { handled.Raise(); });
    handled.Wait();
    f.wait();
  }
}
BENCHMARK(BM_Reference_StdAsyncRoundTrip)->UseRealTime();

void BM_LoopPost(benchmark::State& state) {
  tav::event_loop::EventLoop loop;
  loop.Start(0);
  Signal ran;
  for (auto _ : state) {
    loop.Post([&] { ran.Raise(); });
    ran.Wait();
  }
}
BENCHMARK(BM_LoopPost)->UseRealTime();

void BM_Reference_ThreadHandOff(benchmark::State& state) {
  Signal go, done;
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    for (;;) {
      go.Wait();
      if (stop) return;
      done.Raise();
    }
  });
  for (auto _ : state) {
    go.Raise();
    done.Wait();
  }
  stop = true;
  go.Raise();
  worker.join();
}
BENCHMARK(BM_Reference_ThreadHandOff)->UseRealTime();

void BM_JobRoundTrip(benchmark::State& state) {
  tav::event_loop::EventLoop loop;
  loop.Start(4);
  Signal completed;
  for (auto _ : state) {
    loop.QueueJob([] {}, [&](tav::event_loop::JobStatus) { completed.Raise(); });
    completed.Wait();
  }
}
BENCHMARK(BM_JobRoundTrip)->UseRealTime();

void BM_PropertySetUnchanged(benchmark::State& state) {
  tav_data::DataWrapper<google::protobuf::DoubleValue> property;
  google::protobuf::DoubleValue value;
  value.set_value(2.5);
  property.Set(value);
  tav_data::EventId id = property.changed.Add([](const auto&) {});
  for (auto _ : state) benchmark::DoNotOptimize(property.Set(value));
}
BENCHMARK(BM_PropertySetUnchanged);

void BM_PropertySetUnchangedDouble(benchmark::State& state) {
  tav_data::DataWrapper<double> property(2.5);
  for (auto _ : state) benchmark::DoNotOptimize(property.Set(2.5));
}
BENCHMARK(BM_PropertySetUnchangedDouble);

// CPU used by a started loop with workers and nothing to do, per second of wall time.
void BM_IdleLoopCpu(benchmark::State& state) {
  for (auto _ : state) {
    tav::event_loop::EventLoop loop;
    loop.Start(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past thread start-up
    timespec before{}, after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double ns = double(after.tv_sec - before.tv_sec) * 1e9 + double(after.tv_nsec - before.tv_nsec);
    state.counters["cpu_us_per_s"] = ns / 1e3;
  }
}
BENCHMARK(BM_IdleLoopCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// A log line to the host goes through the host-call door; the reference formats and calls the same
// function without it. Threads: the door's count is shared by every caller.
void TakeLine(int32_t, const char* text, void*) { benchmark::DoNotOptimize(text); }

void BM_LogLineThroughTheHostDoor(benchmark::State& state) {
  if (state.thread_index() == 0) tav::SetLogCallback(&TakeLine, nullptr);
  for (auto _ : state) tav::LogInfo("frame %d", 1);
}
BENCHMARK(BM_LogLineThroughTheHostDoor)->Threads(1)->Threads(4);

void BM_LogLineReference(benchmark::State& state) {
  static thread_local char buffer[tav::kMaxLogText + 1];
  for (auto _ : state) {
    std::snprintf(buffer, sizeof buffer, "frame %d", 1);
    TakeLine(0, buffer, nullptr);
  }
}
BENCHMARK(BM_LogLineReference)->Threads(1)->Threads(4);

// The same line from a thread bound to an instance's door: the log function is its record's.
void BM_LogLineThroughABoundDoor(benchmark::State& state) {
  static TavCoreInstanceCreateInfo record{};
  static tav::HostDoor door;
  if (state.thread_index() == 0) {
    record.log = &TakeLine;
    door.SetRecord(&record);
  }
  const tav::HostDoorBinding binding(&door);
  for (auto _ : state) tav::LogInfo("frame %d", 1);
}
BENCHMARK(BM_LogLineThroughABoundDoor)->Threads(1)->Threads(4);

// What every export now does besides its work: binds its thread to the instance's door and back.
// A slide element's task started from a thread bound to a door, the task bound to the same door (as
// a slide's concurrent requests and redraws run), beside the bare std::async round trip above.
void BM_StdAsyncBoundToTheStartersDoor(benchmark::State& state) {
  tav::HostDoor door;
  const tav::HostDoorBinding binding(&door);
  Signal handled;
  for (auto _ : state) {
    auto f = std::async(std::launch::async, tav::BoundToStartersDoor([&] { handled.Raise(); }));
    handled.Wait();
    f.wait();
  }
}
BENCHMARK(BM_StdAsyncBoundToTheStartersDoor)->UseRealTime();

void BM_ExportBindsTheInstancesDoor(benchmark::State& state) {
  tav::HostDoor door;
  for (auto _ : state) {
    const tav::HostDoorBinding binding(&door);
    benchmark::DoNotOptimize(tav::BoundHostDoor());
  }
}
BENCHMARK(BM_ExportBindsTheInstancesDoor);

// A task through the shared pool from a thread bound to a door (the task runs bound to it), beside
// the same task from a thread bound to none.
void PoolRoundTrip(benchmark::State& state) {
  for (auto _ : state) tav::TaskPool::Shared().Submit([] {}).wait();
}
void BM_PoolTaskFromABoundThread(benchmark::State& state) {
  tav::HostDoor door;
  const tav::HostDoorBinding binding(&door);
  PoolRoundTrip(state);
}
BENCHMARK(BM_PoolTaskFromABoundThread)->UseRealTime();
void BM_PoolTaskReference(benchmark::State& state) { PoolRoundTrip(state); }
BENCHMARK(BM_PoolTaskReference)->UseRealTime();

// A request's answer to the host (a media metadata answer) passes the host-call door; the reference calls
// the same function without it.
void TakeAnswer(const void* bytes, int32_t length, const void*, void*) {
  benchmark::DoNotOptimize(bytes);
  benchmark::DoNotOptimize(length);
}

void BM_AnswerThroughTheHostDoor(benchmark::State& state) {
  const char answer[64] = {};
  for (auto _ : state) {
    const tav::HostCall call;
    if (call) TakeAnswer(answer, sizeof answer, nullptr, nullptr);
  }
}
BENCHMARK(BM_AnswerThroughTheHostDoor)->Threads(1)->Threads(4);

void BM_AnswerReference(benchmark::State& state) {
  const char answer[64] = {};
  for (auto _ : state) TakeAnswer(answer, sizeof answer, nullptr, nullptr);
}
BENCHMARK(BM_AnswerReference)->Threads(1)->Threads(4);

// A controller's look-up of another's face through the registry of the instance its thread works for
// (its door's), against the same look-up in a registry held directly: each trigger and request makes some.
struct IFace {
  virtual ~IFace() = default;
};
struct Face : IFace {};

void BM_LookUpThroughTheThreadsInstance(benchmark::State& state) {
  static tav::HostDoor door;
  static tav::InterfaceRegistry faces;
  static auto face = std::make_shared<Face>();
  door.SetRegistry(&faces);
  faces.Set<IFace>(face);
  const tav::HostDoorBinding binding(&door);
  for (auto _ : state) benchmark::DoNotOptimize(tav::InterfaceRegistry::Current().Get<IFace>());
}
BENCHMARK(BM_LookUpThroughTheThreadsInstance)->Threads(1)->Threads(4);

void BM_LookUpReference(benchmark::State& state) {
  static tav::InterfaceRegistry faces;
  static auto face = std::make_shared<Face>();
  faces.Set<IFace>(face);
  for (auto _ : state) benchmark::DoNotOptimize(faces.Get<IFace>());
}
BENCHMARK(BM_LookUpReference)->Threads(1)->Threads(4);

}  // namespace
