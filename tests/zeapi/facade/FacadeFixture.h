#pragma once
// A facade made from creation options on the OpenGL device (EGL, llvmpipe), with the manual clock
// installed first so that every frame waits for a step of the test.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "CompositorFixture.h"
#include "LogCapture.h"
#include "platform/clock/Clock.h"
#include "platform/display/Display.h"
#include "support/ClockStepper.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/output/zeDVIOutput.h"

inline std::string TaskName(const std::filesystem::path& comm) {
  std::ifstream in(comm);
  std::string name;
  std::getline(in, name);
  return name;
}

// The engine's threads: Mesa's work queues (the shader cache's writer among them) name theirs after the
// process and the queue, then the thread's number ("zeapi_facade_te:disk$1"), start more of them while
// an empty cache fills on loaded cores and keep them as long as the display lives, whatever the engine
// made or let go; llvmpipe's fixed rasteriser threads stay counted.
inline int ThreadCount() {
  const std::string process = TaskName("/proc/self/comm");
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string name = TaskName(entry.path() / "comm");
    const auto colon = name.find(':');
    const bool driverQueue = colon != std::string::npos && colon > 0 &&
                             process.starts_with(name.substr(0, colon)) && name.size() > colon + 1 &&
                             std::isdigit(static_cast<unsigned char>(name.back()));
    if (!driverQueue) ++n;
  }
  return n;
}

class FacadeTest : public testing::Test {
 protected:
  void TearDown() override {
    Destroy();
    tavplatform::display::Platform::Instance().Reset();
  }
  void Make(int renderAPI = 0) {
    zeRenderCreateOptions options;
    options.installPath = installFolder.c_str();
    options.renderAPI = renderAPI;
    options.blendGroups = false;
    facade = std::make_unique<zeBHRender>(options);
  }
  void Destroy() {
    if (!facade) return;
    StopCompositor();
    StopMainOutput();
    facade->Terminate();
    facade->Shutdown();
    facade.reset();
  }
  // The facade's shader and resource folder; a test may point it at a scratch folder before Make.
  std::string installFolder = ZE_GLSL_DIR;
  // Makes `folder` an install folder of its own: the shader folder's files linked in, for a test to
  // add its resources beside them.
  static void LinkShadersInto(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(ZE_GLSL_DIR))
      std::filesystem::create_symlink(entry.path(), folder / entry.path().filename());
  }
  // A running compositor stops at the end of a frame: step frames until it has.
  void StopCompositor() {
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      facade->Stop();
      stopped = true;
    });
    while (!stopped) stepper.Step();
    stopper.join();
  }
  // The main output's thread waits on the clock: stop it by stepping until it has ended.
  void StopMainOutput() {
    zeDVIOutput* main = facade->MainOutput();
    if (!main) return;
    std::thread stopper([main] { main->Stop(); });
    while (main->GetDisplayState() != kDisplayEnded) stepper.Step();
    stopper.join();
  }
  // Steps the clock until the main output has run `frames` more frames (bounded on the real clock:
  // llvmpipe draws at its own pace while other threads also wait on the clock).
  bool RunFrames(int frames) {
    const int64_t target = facade->FramesStarted() + frames;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // A hang guard: full-size frames under a sanitizer on a loaded machine take seconds each.
    constexpr int64_t kBoundMs = 80000;
#else
    constexpr int64_t kBoundMs = 20000;
#endif
    // The guard bounds each frame, not the run: forty full-size frames on two busy cores took longer
    // than the bound while every one of them came.
    for (int64_t started = facade->FramesStarted(); started < target; started = facade->FramesStarted()) {
      if (!stepper.StepUntil([&] { return facade->FramesStarted() > started; }, kBoundMs)) return false;
    }
    return true;
  }

  // As the core does: the engine starts and the compositor runs (its background thread hands
  // objects to the frames) until it composes.
  void StartRunning() {
    Make();
    ASSERT_EQ(facade->Startup(), kErrorNone);
    facade->Restart();
    SetCoreLayers();
    ASSERT_TRUE(RunUntilComposing());
  }

  // One target over the whole 1920x1080 canvas, unscaled.
  static zeTarget WholeCanvas() {
    zeTarget target{};
    target.srcRect[2] = target.rect[2] = target.srcSize[0] = 1920;
    target.srcRect[3] = target.rect[3] = target.srcSize[1] = 1080;
    target.scale = target.opacity = 1.0f;
    return target;
  }
  // As the core does: the layer count, then the layers' targets (here the start-up's defaults, one
  // over the canvas each). The layers a new count adds have no targets: the start-up's own outlast
  // the count only when one frame start takes both, which a frame started in between (a loaded
  // machine) denies.
  void SetCoreLayers() {
    facade->SetNumLayers(zeBHRender::kDefaultLayers);
    std::unordered_map<int, std::vector<zeTarget>> targets;
    for (int layer = 0; layer < zeBHRender::kDefaultLayers; ++layer) targets[layer] = {WholeCanvas()};
    facade->SetLayerTargets(targets, 0.0);
  }

  // Restart only asks for the compositor: it composes from the first frame that finds it ready, and
  // only then has a render time that triggers at "now" can take.
  bool RunUntilComposing() {
    return Eventually(
        [&] { return RunFrames(1) && facade->IsRunning() && facade->GetCurrentRenderTime() > 0.0; }, 20000);
  }

  // Runs `call` on a thread of its own while this one steps the clock (the call may wait for a
  // frame); false when it had not returned within the bound. Joined either way.
  bool OnCaller(const std::function<void()>& call, int milliseconds = 30000) {
    std::atomic<bool> done{false};
    std::thread caller([&] {
      call();
      done = true;
    });
    const auto step = [&] {
      stepper.Step();
      return done.load();
    };
    const bool finished = Eventually(step, milliseconds);
    while (!step()) {
    }
    caller.join();
    return finished;
  }

  // Binds the main output as the one output and enables it: it composes and shows the layers. Null
  // when the engine has none or the calls did not return.
  zeDVIOutput* ShowLayersOnTheMainOutput() {
    zeDVIOutput* main = facade->MainOutput();
    if (!main) return nullptr;
    const bool bound = OnCaller([&] {
      facade->SetOutputs(1, [&] {
        facade->AddOutput(main);
        facade->SetOutput(0, 0, main, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
      });
      facade->EnableTheOutput(main, 1);
    });
    return bound ? main : nullptr;
  }

  // A 16x8 picture in one colour (BGRA in memory); the pixels live in the fixture.
  _prerollImageProps ImageProps(uint32_t colour = 0xFF0000FFu) {
    imagePixels.assign(16 * 8, colour);
    _prerollImageProps props;
    props.pixels = reinterpret_cast<const uint8_t*>(imagePixels.data());
    props.width = 16;
    props.height = 8;
    return props;
  }
  zeTexObj* Image() {
    const _prerollImageProps props = ImageProps();
    return facade->AllocImagePlayer(&props);
  }

  std::vector<uint32_t> imagePixels;
  tavplatform::clock::ScopedManualClock clock{0};
  tavtest::ClockStepper stepper{*clock};
  LogCapture log;
  std::unique_ptr<zeBHRender> facade;
};
