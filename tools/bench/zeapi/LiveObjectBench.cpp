// One facade frame at 1920x1080 with a live video object on layer 1 (a 1080p test device at 30
// frames a second, its frames due on the stepped clock, so a new picture is due every other frame),
// beside the same frame with a still image object of the same size there, in the same run. Layer 1
// has a target on the main output in both, so both objects draw every frame. The main output's
// display thread is ended, so nothing takes its finished frames: once its ring is full the mixer
// skips composing it. Each frame here takes what the output finished, as the display thread would,
// so both benchmarks compose the whole 1080p output every frame. processCpuMs/frame counts the CPU
// time of all the process's threads per frame. Frames here run faster than the device's threads can
// capture and convert, so converted/frame (the pictures that arrived) stays under one half: compare
// two builds at the same pictures a second (converted/frame over the frame time), not per frame.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchGL.h"
#include "SteppedFacade.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/input/zeDShowDevices.h"
#include "zeapi/input/zeInputRendererGL.h"
#include "zeapi/output/zeDVIOutput.h"
#include "zeapi/slide/zeTexObjInput.h"

namespace {

constexpr int kLiveLayer = 1;

// A device folder with one test device node, named in the settings the video finder reads at start.
class TestDeviceFolder {
 public:
  TestDeviceFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-devices-XXXXXX").string();
    folder_ = mkdtemp(pattern.data()) ? pattern : std::string();
    if (folder_.empty()) return;
    std::ofstream(folder_ / "video90").flush();
    setenv("TAV_VIDEO_DEVICE_DIR", folder_.c_str(), 1);
    setenv(DirectShow::kTestDevicesVariable, "video90:testsrc2=size=1920x1080:rate=30", 1);
  }
  ~TestDeviceFolder() {
    unsetenv(DirectShow::kTestDevicesVariable);
    unsetenv("TAV_VIDEO_DEVICE_DIR");
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  TestDeviceFolder(const TestDeviceFolder&) = delete;
  TestDeviceFolder& operator=(const TestDeviceFolder&) = delete;
  std::string Node() const { return (folder_ / "video90").string(); }

 private:
  std::filesystem::path folder_;
};

// The CPU time of every thread of the process so far (llvmpipe draws on threads of its own): a count
// of work that load on the machine spoils less than wall time.
double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

zeTarget WholeScreen() {
  zeTarget target{};
  target.srcRect[2] = target.rect[2] = target.srcSize[0] = static_cast<float>(bench::kW);
  target.srcRect[3] = target.rect[3] = target.srcSize[1] = static_cast<float>(bench::kH);
  target.scale = target.opacity = 1.0f;
  target.backgroundColor[3] = 1.0f;
  return target;
}

// One frame, then the main output's finished frames are taken (as its display thread would) so the
// next frame composes it again; true when this frame composed it.
bool ComposedFrame(SteppedFacade& facade) {
  zeDVIOutput* main = facade->MainOutput();
  facade.Frame();
  const bool composed = main->GetPendingCount() > 0;
  while (main->GetPendingCount() > 0) main->GetOutIndex();
  return composed;
}

// The output's last composed picture: the share of lit bytes and the centre pixel (RGBA in one number).
void CountOutputPicture(benchmark::State& state, SteppedFacade& facade) {
  glFinish();
  zeTexture* texture = facade->MainOutput()->GetLastFinishedTexture();
  const uint8_t* bytes = texture ? texture->ReadLock() : nullptr;
  if (!bytes || texture->desc.width != bench::kW || texture->desc.height != bench::kH) {
    if (bytes) texture->ReadUnlock();
    state.SkipWithError("no 1080p output picture to read");
    return;
  }
  const size_t size = static_cast<size_t>(bench::kFrameBytes);
  const auto lit = std::count_if(bytes, bytes + size, [](uint8_t b) { return b != 0; });
  const uint8_t* centre = bytes + (static_cast<size_t>(bench::kH / 2) * bench::kW + bench::kW / 2) * 4;
  state.counters["outLit"] = static_cast<double>(lit) / static_cast<double>(size);
  state.counters["outCentre"] = static_cast<double>((uint32_t{centre[0]} << 24) | (uint32_t{centre[1]} << 16) |
                                                    (uint32_t{centre[2]} << 8) | centre[3]);
  texture->ReadUnlock();
}

// Frames with the object on its layer once it is fully in; the share of lit bytes in the layer's
// picture afterwards tells that it drew, the output's picture that it was composed.
// `converted` (when given) counts the device's frames turned to RGB so far.
void TimeFramesWith(benchmark::State& state, SteppedFacade& facade, zeTexObj* object,
                    const std::function<int()>& converted = {}) {
  _triggerProps trigger;
  trigger.width = bench::kW;
  trigger.height = bench::kH;
  if (!object || facade->SetLayerTargets({{kLiveLayer, {WholeScreen()}}}, 0.0) != 0 ||
      facade->TriggerObject(object, kLiveLayer, 0, &trigger, std::nullopt, {}) != 0) {
    state.SkipWithError("the object was not triggered");
    return;
  }
  const double triggered = facade->GetCurrentRenderTime();
  if (!facade.FramesUntil(
          [&] { return facade->IsActive(object, false) && facade->GetCurrentRenderTime() >= triggered + 1.0; })) {
    state.SkipWithError("the object did not come fully in");
    return;
  }
  // The set-up frames' GL work is still queued: it must not land in the first timed frame.
  for (int i = 0; i < 3; ++i) {
    ComposedFrame(facade);
    glFinish();
  }
  int64_t composed = 0;
  const int convertedBefore = converted ? converted() : 0;
  const double cpuBefore = ProcessCpuMs();
  for (auto _ : state) {
    composed += ComposedFrame(facade) ? 1 : 0;
    glFinish();
  }
  state.counters["processCpuMs/frame"] = (ProcessCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
  state.counters["composed/frame"] = static_cast<double>(composed) / static_cast<double>(state.iterations());
  if (converted)
    state.counters["converted/frame"] =
        static_cast<double>(converted() - convertedBefore) / static_cast<double>(state.iterations());
  CountOutputPicture(state, facade);
  // A snapshot is drawn by a frame: taken on a thread of its own while this one makes frames.
  std::vector<uint8_t> picture(static_cast<size_t>(bench::kFrameBytes));
  std::atomic<bool> taken{false};
  std::thread snapshot([&] {
    facade->Renderer()->GetSnapshot(kLiveLayer, picture.data(), bench::kW, bench::kH);
    taken = true;
  });
  const bool drawn = facade.FramesUntil([&] { return taken.load(); });
  snapshot.join();
  if (!drawn) state.SkipWithError("no snapshot of the layer came");
  const auto lit = std::count_if(picture.begin(), picture.end(), [](uint8_t b) { return b != 0; });
  state.counters["lit"] = static_cast<double>(lit) / static_cast<double>(picture.size());
}

void BM_Facade_LiveObjectFrame(benchmark::State& state) {
  TestDeviceFolder devices;
  SteppedFacade facade;
  if (!facade.Start() || !facade.StartComposing()) {
    state.SkipWithError("the engine did not start composing");
    return;
  }
  facade->RefreshVideoInputs();
  _prerollLiveVideoProps props;
  props.deviceID = devices.Node();
  zeTexObj* object = facade->AllocLiveVideoPlayer(&props);
  auto* live = dynamic_cast<zeTexObjInput*>(object);
  auto* input = live ? dynamic_cast<zeInputRendererGL*>(live->GetInputRenderer()) : nullptr;
  TimeFramesWith(state, facade, object, [input] { return input ? input->ConvertedFrames() : 0; });
}
BENCHMARK(BM_Facade_LiveObjectFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference_StillObjectFrame(benchmark::State& state) {
  SteppedFacade facade;
  if (!facade.Start() || !facade.StartComposing()) {
    state.SkipWithError("the engine did not start composing");
    return;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(bench::kFrameBytes));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>((i * 7) ^ (i >> 13));
  _prerollImageProps props;
  props.pixels = pixels.data();
  props.width = bench::kW;
  props.height = bench::kH;
  TimeFramesWith(state, facade, facade->AllocImagePlayer(&props));
}
BENCHMARK(BM_Reference_StillObjectFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
