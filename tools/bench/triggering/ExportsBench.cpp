// A slide cue's activation until the host's sidebar preview first shows it, driven as a host drives
// it: libTavCore.so's exports with the engine the core makes (llvmpipe), the example host's sample
// workspace and cue. 100 cues, each cleared again; p50 and p95 of activation to the ACTIVATED notice
// and to the first frame with the slide, in milliseconds and in the view's bare frame periods.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "FrameWatch.h"
#include "tavcore/host/TavExports.h"

// Declared as a host declares them: the core's own header carries its internals.
extern "C" {
TavResult tavCreateInstance(const TavCoreInstanceCreateInfo* info, const char* installPath, TavCoreInstance** out);
void tavDestroyInstance(TavCoreInstance* instance);
}

namespace {

using namespace std::chrono_literals;
using tav::bench::Clock;
using tav::bench::FrameWatch;
using tav::bench::Percentile;

std::string ReadSample(const char* name) {
  std::ifstream in(std::filesystem::path(TAVHOST_SAMPLE_DIR) / name, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.empty()) throw std::runtime_error(std::string("no sample ") + name);
  return bytes;
}

const uint8_t* Bytes(const std::string& data) { return reinterpret_cast<const uint8_t*>(data.data()); }

// What the core said about each operation, stamped; the handles that became ready in order.
class Notices {
 public:
  static void OnStateChanged(void* operation, int32_t state, void* user) {
    const auto now = Clock::now();
    uint64_t handle = 0;  // the last field of the 48-byte client context
    std::memcpy(&handle, static_cast<const uint8_t*>(operation) + 40, sizeof(handle));
    auto* self = static_cast<Notices*>(user);
    std::lock_guard lock(self->mutex_);
    self->heard_[{handle, state}] = now;
    if (state == 1) self->ready_.push_back(handle);
    self->changed_.notify_all();
  }
  uint64_t NextReady() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 20s, [&] { return !ready_.empty(); })) throw std::runtime_error("nothing ready");
    const uint64_t handle = ready_.front();
    ready_.pop_front();
    return handle;
  }
  Clock::time_point WaitFor(uint64_t handle, int32_t state) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 20s, [&] { return heard_.contains({handle, state}); }))
      throw std::runtime_error("no notice");
    return heard_.at({handle, state});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::pair<uint64_t, int32_t>, Clock::time_point> heard_;
  std::deque<uint64_t> ready_;
};

struct Instance {
  Instance() {
    TavCoreInstanceCreateInfo info{};
    info.mode = 0;  // OpenGL
    info.operationStateChanged = &Notices::OnStateChanged;
    info.operationStateChangedUser = &notices;
    info.featureFlags = Bytes(flags);
    info.featureFlagsLength = static_cast<int32_t>(flags.size());
    if (tavCreateInstance(&info, TAV_CORE_DIR, &core) != 0) throw std::runtime_error("no instance");
    view = tavCreateRenderView(core, 0, frames.Window(), nullptr);
    const uint64_t settings = static_cast<uint64_t>(tavAcquireTriggerHandle(core));
    tavTriggerWorkspace(core, settings, Bytes(workspace), static_cast<int32_t>(workspace.size()), 0);
    OnAir(notices.NextReady());
    // 7a0e5c3d-4b2f-4c1a-9e8d-000000000001, the sample's screen, as the core keeps it.
    const TavUUID screen = {{0x3d, 0x5c, 0x0e, 0x7a, 0x2f, 0x4b, 0x1a, 0x4c, 0x9e, 0x8d, 0, 0, 0, 0, 0, 1}};
    if (tavSetSidebarPreviewScreenID(core, &screen) != 0) throw std::runtime_error("no sidebar screen");
  }
  ~Instance() {
    if (view) tavDestroyRenderView(core, view);
    tavDestroyInstance(core);
  }
  // Activates the operation and returns when it was activated and when the host heard it.
  std::pair<Clock::time_point, Clock::time_point> OnAir(uint64_t handle) {
    const auto start = Clock::now();
    tavTriggerActivateWithHandle(core, handle);
    return {start, notices.WaitFor(handle, 2)};
  }

  std::string flags = ReadSample("flags.bin"), workspace = ReadSample("workspace.bin"), cue = ReadSample("cue.bin");
  Notices notices;
  FrameWatch frames;
  TavCoreInstance* core = nullptr;
  void* view = nullptr;
};

void BM_SlideCueActivationToPreviewFrameThroughExports(benchmark::State& state) {
  Instance host;
  std::vector<double> toActive, toFrame;
  for (auto _ : state) {
    for (int cue = 0; cue < 100; ++cue) {
      const uint64_t handle = static_cast<uint64_t>(tavAcquireTriggerHandle(host.core));
      tavTriggerPrerollCue(host.core, handle, Bytes(host.cue), static_cast<int32_t>(host.cue.size()), nullptr, 0, 0);
      if (host.notices.NextReady() != handle) throw std::runtime_error("another operation became ready");
      host.frames.LookFor(0xFF0000);
      const auto [start, heard] = host.OnAir(handle);
      const auto shown = host.frames.Wait();
      toActive.push_back(std::chrono::duration<double, std::milli>(heard - start).count());
      toFrame.push_back(std::chrono::duration<double, std::milli>(shown - start).count());

      host.frames.LookFor(0x000000);
      tavTriggerClearLayerAction(host.core, 0, 2, nullptr);
      host.OnAir(host.notices.NextReady());
      host.frames.Wait();
    }
  }
  const std::vector<double> periods = host.frames.Periods(60);
  tav::bench::ReportActivation(state, toActive, toFrame, periods.empty() ? 0.0 : Percentile(periods, 0.5));
}
BENCHMARK(BM_SlideCueActivationToPreviewFrameThroughExports)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
