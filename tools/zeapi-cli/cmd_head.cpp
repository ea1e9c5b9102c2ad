// head: the engine as the core drives it, without a host. Starts the facade on the manual clock,
// puts a 1920x1080 slide with one externally rendered element (a red 1152x648 picture of this
// tool's at 384,216) on layer 2, runs frames and writes the main output's last frame as PNG.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "CliCommand.h"
#include "platform/clock/Clock.h"
#include "platform/display/Display.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/gfx/device/IExternalRenderer.h"
#include "zeapi/gfx/image/zePNGDecompress.h"
#include "zeapi/output/zeDVIOutput.h"
#include "zeapi/zeExternalFrame.h"

namespace {

constexpr int kSlideWidth = 1920, kSlideHeight = 1080;
constexpr int kX = 384, kY = 216, kWidth = 1152, kHeight = 648;

// One solid colour, delivered once; later frames keep it.
class SolidRenderer : public IExternalRenderer {
 public:
  SolidRenderer(int width, int height, uint32_t bgra) : pixels_(static_cast<size_t>(width) * height, bgra) {
    frame_.pixels = reinterpret_cast<const uint8_t*>(pixels_.data());
    frame_.width = width;
    frame_.height = height;
    frame_.stride = width * 4;
    frame_.serial = 1;
  }
  void Init(int, int) override {}
  void* Render(double, long) override { return delivered_.exchange(true) ? nullptr : &frame_; }
  void ReleaseResources() override {}
  void SetAudioCallback(zeExternalAudioCallback) override {}

 private:
  std::vector<uint32_t> pixels_;
  zeExternalFrame frame_;
  std::atomic<bool> delivered_{false};
};

// Steps the manual clock until `done` holds; each step lets the threads waiting on it run. Gives
// up after a minute of real time (llvmpipe draws at its own pace).
template <typename Done>
void StepUntil(tavplatform::clock::ScopedManualClock& clock, Done done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp)
      throw std::runtime_error("the engine did not reach the state it was stepped to");
    clock->AwaitWaiters(1, 10);
    clock->AdvanceToNextDeadline();
  }
}

void Stop(tavplatform::clock::ScopedManualClock& clock, zeBHRender& facade) {
  std::atomic<bool> stopped{false};
  std::thread compositor([&] {
    facade.Stop();
    stopped = true;
  });
  StepUntil(clock, [&] { return stopped.load(); });
  compositor.join();
  if (zeDVIOutput* main = facade.MainOutput()) {
    std::thread output([main] { main->Stop(); });
    StepUntil(clock, [&] { return main->GetDisplayState() == kDisplayEnded; });
    output.join();
  }
  facade.Terminate();
  facade.Shutdown();
}

int Run(CliArgs& args) {
  const std::string glslDir = args.GlslDir();
  const std::string out = args.Option("--out").value_or("");
  if (out.empty()) throw CliUsageError("--out names the PNG");
  const int frames = std::stoi(args.Option("--frames").value_or("3"));
  if (frames < 1) throw CliUsageError("--frames is at least 1");
  const bool separately = args.Flag("--separately");
  const bool triggerIn = args.Flag("--trigger-in");
  args.Positional(0, 0);

  tavplatform::clock::ScopedManualClock clock;
  zeRenderCreateOptions options;
  options.installPath = glslDir.c_str();
  auto facade = std::make_unique<zeBHRender>(options);
  if (facade->Startup() != kErrorNone) throw std::runtime_error("the engine did not start");
  zeDVIOutput* main = facade->MainOutput();
  if (!main) throw std::runtime_error("no main output");
  facade->Restart();
  StepUntil(clock, [&] { return facade->IsRunning(); });
  facade->SetOutputs(1, [&] {
    facade->AddOutput(main);
    facade->SetOutput(0, 0, main, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
  });
  // As the core shows its outputs: the display output presents only while visible.
  facade->EnableTheOutput(main, 1);
  if (!main->IsVisible()) throw std::runtime_error("the main output cannot be shown");

  zeTexObj* slide = facade->CreateSlide(kSlideWidth, kSlideHeight, kScaleFit);
  zeSlideElement element;
  element.x = kX, element.y = kY, element.width = kWidth, element.height = kHeight;
  element.pixelWidth = kWidth, element.pixelHeight = kHeight;
  element.scaleMode = 3;
  element.buildsSeparately = separately ? 1 : 0;
  zeTexObj* object = facade->CreateSlideElement(slide, &element);
  // Premultiplied BGRA: #FF0000 opaque.
  facade->SetExternalRenderer(object, new SolidRenderer(kWidth, kHeight, 0xFFFF0000u), 0);
  if (facade->TriggerSlide(slide, 2, 0, {0, 0, 0, 1}, std::nullopt, 0.0) != 0)
    throw std::runtime_error("the slide was not triggered");
  std::printf("second TriggerSlide: %d\n", facade->TriggerSlide(slide, 2, 0, {0, 0, 0, 1}, std::nullopt, 0.0));
  if (triggerIn) std::printf("TriggerSlideElementIn: %d\n", facade->TriggerSlideElementIn(slide, object, 0.0));

  const int first = main->GetFrameNumber();
  StepUntil(clock, [&] { return main->GetFrameNumber() >= first + frames; });
  int w = 0, h = 0;
  const std::vector<uint8_t> rgba = main->GetWindow() ? main->GetWindow()->LastPicture(&w, &h) : std::vector<uint8_t>{};
  Stop(clock, *facade);
  facade.reset();
  if (rgba.empty()) throw std::runtime_error("no frame was presented");
  const bool written = zePNGDecompress::EncodeRGBA(rgba.data(), w, h, [&](const std::string& png) {
    std::ofstream(out, std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
  });
  if (!written || !std::ifstream(out)) throw std::runtime_error("could not write " + out);
  std::printf("%s %dx%d frames %d\n", out.c_str(), w, h, frames);
  return 0;
}

}  // namespace

ZE_CLI_COMMAND(head, "head", "--out PNG [--frames N] [--separately [--trigger-in]] [--glsl-dir DIR]",
               "starts the engine, shows a slide with one externally rendered element and writes the main output's frame",
               Run);
