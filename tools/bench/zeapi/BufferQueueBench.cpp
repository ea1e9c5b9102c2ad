// Hand-over between two threads through the engine's buffer queue, beside a plain mutex and
// condition-variable queue as the reference: throughput of a stream of buffers, and the latency of
// one buffer handed over and handed back (ping-pong).
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "zeapi/base/zeBufferQueue.h"

namespace {

constexpr int kSlots = 8;

struct Buffers {
  std::array<int, kSlots> storage{};
  void Register(zeBufferQueue& queue) {
    queue.Init(kSlots);
    for (int i = 0; i < kSlots; ++i) queue.SetBuffer(&storage[i], i);
  }
};

// Reference: a bounded queue on a mutex and two condition variables, with the same reserve.
class ReferenceQueue {
 public:
  void Push(void* p) {
    std::unique_lock<std::mutex> lock(mutex_);
    notFull_.wait(lock, [&] { return items_.size() < kSlots - 2; });
    items_.push_back(p);
    notEmpty_.notify_one();
  }
  void* Pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    notEmpty_.wait(lock, [&] { return !items_.empty(); });
    void* p = items_.front();
    items_.pop_front();
    notFull_.notify_one();
    return p;
  }

 private:
  std::mutex mutex_;
  std::condition_variable notEmpty_, notFull_;
  std::deque<void*> items_;
};

constexpr int64_t kPerRound = 10000;

void BM_zeBufferQueue_Throughput(benchmark::State& state) {
  for (auto _ : state) {
    Buffers buffers;
    zeBufferQueue queue;
    buffers.Register(queue);
    std::thread producer([&] {
      for (int64_t i = 0; i < kPerRound;) {
        void* b = nullptr;
        if (queue.AcquireWrite(&b, 100, 1) != 0) continue;
        *static_cast<int*>(b) = static_cast<int>(i++);
        queue.ReleaseWrite(false);
      }
    });
    for (int64_t got = 0; got < kPerRound;) {
      void* b = nullptr;
      if (queue.PeekRead(&b, 100) != 0) continue;
      benchmark::DoNotOptimize(*static_cast<int*>(b));
      queue.ReleaseRead(false);
      ++got;
    }
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * kPerRound);
}
BENCHMARK(BM_zeBufferQueue_Throughput)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Reference_Throughput(benchmark::State& state) {
  std::array<int, kSlots> storage{};
  for (auto _ : state) {
    ReferenceQueue queue;
    std::thread producer([&] {
      for (int64_t i = 0; i < kPerRound; ++i) queue.Push(&storage[i % kSlots]);
    });
    for (int64_t got = 0; got < kPerRound; ++got) benchmark::DoNotOptimize(queue.Pop());
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * kPerRound);
}
BENCHMARK(BM_Reference_Throughput)->UseRealTime()->Unit(benchmark::kMillisecond);

// One buffer to the other thread and back through a second queue: a round trip is two hand-overs.
void BM_zeBufferQueue_RoundTrip(benchmark::State& state) {
  Buffers there, back;
  zeBufferQueue forward, reply;
  there.Register(forward);
  back.Register(reply);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    while (!stop) {
      void* b = nullptr;
      if (forward.Pop(&b, 20) != 0) continue;
      while (reply.Push(b, 20) != 0 && !stop) {
      }
    }
  });
  for (auto _ : state) {
    while (forward.Push(&there.storage[0], 100) != 0) {
    }
    void* b = nullptr;
    while (reply.Pop(&b, 100) != 0) {
    }
    benchmark::DoNotOptimize(b);
  }
  stop = true;
  echo.join();
}
BENCHMARK(BM_zeBufferQueue_RoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Reference_RoundTrip(benchmark::State& state) {
  ReferenceQueue forward, reply;
  int token = 0;
  std::thread echo([&] {
    for (;;) {
      void* b = forward.Pop();
      reply.Push(b);
      if (!b) return;
    }
  });
  for (auto _ : state) {
    forward.Push(&token);
    benchmark::DoNotOptimize(reply.Pop());
  }
  forward.Push(nullptr);
  reply.Pop();
  echo.join();
}
BENCHMARK(BM_Reference_RoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
