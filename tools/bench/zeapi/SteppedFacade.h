#pragma once
// A facade whose frames are all the benchmark's thread's, on a manual clock.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/display/Display.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/output/zeDVIOutput.h"

namespace bench {

// Every frame is this thread's: the main output's display thread is ended before anything is set
// up, so no step depends on when another thread gets to run or which one waits on the clock.
// Set-up waits are bounded on the real clock (llvmpipe under load draws its first frames slowly).
class SteppedFacade {
 public:
  static constexpr int64_t kFrameNs = 16'666'667;

  SteppedFacade() {
    zeRenderCreateOptions options;
    options.installPath = ZE_GLSL_DIR;
    options.blendGroups = false;  // as the core starts it
    facade_ = std::make_unique<zeBHRender>(options);
  }
  ~SteppedFacade() {
    if (!started_) return;
    // The compositor stops at the end of a frame: the frames go on until it has.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      facade_->Stop();
      stopped = true;
    });
    while (!stopped) Frame();
    stopper.join();
    facade_->Terminate();
    facade_->Shutdown();
    facade_.reset();
    tavplatform::display::Platform::Instance().Reset();
  }
  SteppedFacade(const SteppedFacade&) = delete;
  SteppedFacade& operator=(const SteppedFacade&) = delete;

  // Starts the engine and ends its main output's thread; false when either fails.
  bool Start() {
    if (facade_->Startup() != kErrorNone || !facade_->MainOutput()) return false;
    started_ = true;
    zeDVIOutput* main = facade_->MainOutput();
    std::thread output([main] { main->Stop(); });
    const bool ended = Until([&] {
      clock_->AwaitWaiters(1, 10);
      clock_->AdvanceToNextDeadline();
      return main->GetDisplayState() == kDisplayEnded;
    });
    output.join();
    return ended;
  }
  // Composing to the main output with the core's layers; false when the compositor does not start.
  bool StartComposing() {
    facade_->Restart();
    // As the core does: the layer count, then the layers' targets (the start-up's defaults, which
    // the count's new layers lose when a frame start comes between the two).
    facade_->SetNumLayers(zeBHRender::kDefaultLayers);
    zeTarget whole{};
    whole.srcRect[2] = whole.rect[2] = whole.srcSize[0] = 1920;
    whole.srcRect[3] = whole.rect[3] = whole.srcSize[1] = 1080;
    whole.scale = whole.opacity = 1.0f;
    std::unordered_map<int, std::vector<zeTarget>> targets;
    for (int layer = 0; layer < zeBHRender::kDefaultLayers; ++layer) targets[layer] = {whole};
    facade_->SetLayerTargets(targets, 0.0);
    zeDVIOutput* main = facade_->MainOutput();
    facade_->SetOutputs(1, [&] {
      facade_->AddOutput(main);
      facade_->SetOutput(0, 0, main, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
    });
    // Triggers at "now" need a render time, which the compositor has once it composes.
    return FramesUntil([&] { return facade_->IsRunning() && facade_->GetCurrentRenderTime() > 0.0; });
  }
  void Frame() {
    facade_->RenderCallback(0.0);
    clock_->Advance(kFrameNs);
  }
  // Frames until `done` holds, for at most a minute of real time.
  template <typename Done>
  bool FramesUntil(Done done) {
    return Until([&] {
      if (done()) return true;
      Frame();
      return false;
    });
  }
  zeBHRender& operator*() const { return *facade_; }
  zeBHRender* operator->() const { return facade_.get(); }

 private:
  template <typename Step>
  static bool Until(Step step) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!step()) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
    }
    return true;
  }

  tavplatform::clock::ScopedManualClock clock_;
  std::unique_ptr<zeBHRender> facade_;
  bool started_ = false;
};

}  // namespace bench
