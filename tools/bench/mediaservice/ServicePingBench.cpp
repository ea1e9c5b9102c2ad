// A Ping through the whole media service (invoke -> the request written on the caller's thread -> helper -> the
// pipe reader's thread -> back to the callback), beside the bare reference: the same Ping packet written to the
// same in-process helper and its answer read back on a plain socket. Latency percentiles are reported as
// counters.
#include "tavcore/mediaservice/Connection.h"
#include "tavcore/mediaservice/PacketFraming.h"
#include "tavcore/mediaservice/Service.h"
#include "tests/tavcore/support/PingManager.h"

#include "application_start.pb.h"
#include "helper_workspace.pb.h"
#include "media.pb.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

extern "C" {
void ApplicationStart(const std::uint8_t*, std::size_t, const media::service::Callback*);
void* ApplicationGetMediaService(void*) noexcept;
void ApplicationShutdown(void*, const media::service::Callback*) noexcept;
void MediaServiceInvoke(void*, const std::uint8_t*, std::size_t, const media::service::Callback*);
}

namespace {

using Clock = std::chrono::steady_clock;

// Waits for a number of callbacks, keeping a copy of the last answer as a host does. The last callback wakes the
// waiter after letting go of the lock: woken under it, the waiter would only wake to wait for the lock again, a
// second wake-up on the ping's path that the bare reference has no counterpart for. As the waiter may then be
// gone before the wake is over, a latch lives as long as the process.
struct Latch {
  std::mutex mutex;
  std::condition_variable done;
  int remaining = 0;
  std::vector<std::uint8_t> last;
  static void arrive(void* self, const std::uint8_t* data, std::uint64_t size) {
    auto* latch = static_cast<Latch*>(self);
    bool finished;
    {
      std::lock_guard lock(latch->mutex);
      latch->last.assign(data, data + (data ? size : 0));
      finished = --latch->remaining == 0;
    }
    if (finished) latch->done.notify_all();
  }
  void expect(int count) {
    std::lock_guard lock(mutex);
    remaining = count;
  }
  void wait() {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return remaining == 0; });
  }
};

// The whole process's context switches and CPU time (every thread: the service's, the helper's, the caller's).
// A thread that goes to sleep waiting counts a voluntary switch: one per hop of a ping from thread to thread,
// plus the wake-ups off its path. Involuntary ones are the machine's load.
struct ProcessUsage {
  double waits = 0;
  double preemptions = 0;
  double cpuMicros = 0;
  static ProcessUsage now() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto micros = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
    return {static_cast<double>(usage.ru_nvcsw), static_cast<double>(usage.ru_nivcsw),
            micros(usage.ru_utime) + micros(usage.ru_stime)};
  }
};

void report(benchmark::State& state, std::vector<double>& micros, const ProcessUsage& before, int concurrent) {
  if (micros.empty()) return;
  const auto after = ProcessUsage::now();
  const double pings = static_cast<double>(state.iterations()) * concurrent;
  state.counters["waits_per_ping"] = (after.waits - before.waits) / pings;
  state.counters["preempted_per_ping"] = (after.preemptions - before.preemptions) / pings;
  state.counters["cpu_us_per_ping"] = (after.cpuMicros - before.cpuMicros) / pings;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_ServicePingRoundTrip(benchmark::State& state) {
  tavtest::PingManager helper("bench");
  media::ApplicationStartParams params;
  params.mutable_application();
  params.mutable_media()->set_pipe("bench");
  auto bytes = params.SerializeAsString();
  void* application = nullptr;
  media::service::Callback onStart{&application, [](void* slot, const std::uint8_t* data, std::uint64_t) {
                                     *static_cast<void**>(slot) = const_cast<std::uint8_t*>(data);
                                   }};
  // The start answers from a worker; the handle arrives before the service is used.
  ApplicationStart(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &onStart);
  while (!__atomic_load_n(&application, __ATOMIC_ACQUIRE)) std::this_thread::yield();
  void* service = ApplicationGetMediaService(application);

  media::RequestEnvelope ping;
  ping.mutable_ping()->set_id(7);
  auto request = ping.SerializeAsString();
  const int concurrent = static_cast<int>(state.range(0));
  std::vector<double> micros;
  const auto usage = ProcessUsage::now();
  static Latch latch;
  media::service::Callback callback{&latch, &Latch::arrive};
  for (auto _ : state) {
    latch.expect(concurrent);
    auto begin = Clock::now();
    for (int i = 0; i < concurrent; ++i) {
      MediaServiceInvoke(service, reinterpret_cast<const std::uint8_t*>(request.data()), request.size(), &callback);
    }
    latch.wait();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
  }
  report(state, micros, usage, concurrent);
  state.SetItemsProcessed(state.iterations() * concurrent);

  static Latch shut;
  shut.expect(1);
  media::service::Callback onShutdown{&shut, &Latch::arrive};
  ApplicationShutdown(application, &onShutdown);
  shut.wait();
}
BENCHMARK(BM_ServicePingRoundTrip)->Arg(1)->Arg(64)->UseRealTime();

void BM_BarePingPacketRoundTrip(benchmark::State& state) {
  tavtest::PingManager helper("bench");
  auto opened = media::transport::openSocket(helper.path());
  auto& fd = std::get<media::transport::UniqueFd>(opened);
  if (!std::holds_alternative<media::version::Version>(media::transport::handshake(fd.get(), {1, 0, 0}))) {
    state.SkipWithError("handshake failed");
    return;
  }
  helper::workspace::ClientMessage message;
  message.mutable_request()->mutable_header()->set_id("6f9619ff-8b86-d011-b42d-00c04fc964ff");
  message.mutable_request()->mutable_ping()->set_id(7);
  std::vector<std::uint8_t> body(message.ByteSizeLong());
  message.SerializeToArray(body.data(), static_cast<int>(body.size()));
  auto read = media::pipe::socketReader(fd.get());
  auto write = media::pipe::socketWriter(fd.get());
  const int concurrent = static_cast<int>(state.range(0));
  std::vector<double> micros;
  const auto usage = ProcessUsage::now();
  for (auto _ : state) {
    auto begin = Clock::now();
    for (int i = 0; i < concurrent; ++i) media::pipe::writePacket(write, body);
    for (int i = 0; i < concurrent; ++i) {
      auto answer = media::pipe::readPacket(read);
      benchmark::DoNotOptimize(answer);
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
  }
  report(state, micros, usage, concurrent);
  state.SetItemsProcessed(state.iterations() * concurrent);
}
BENCHMARK(BM_BarePingPacketRoundTrip)->Arg(1)->Arg(64)->UseRealTime();

}  // namespace
