// head: the engine as the core drives it, without a host. Starts the facade on the manual clock,
// puts a 1920x1080 slide with one externally rendered element (a red 1152x648 picture of this
// tool's at 384,216) on layer 2, runs frames and writes the main output's last frame as PNG; with
// --preview also the sidebar render view's picture as the host gets it from RenderPreview; with
// --late-layers the layers are set up only once the engine has composed frames of its own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "CliCommand.h"
#include "CliPicture.h"
#include "platform/clock/Clock.h"
#include "platform/display/Display.h"
#include "zeapi/compositor/driver/zeSolidRenderer.h"
#include "zeapi/compositor/zeTexObjRenderer.h"
#include "zeapi/facade/zeBHRender.h"
#include "zeapi/output/zeDVIOutput.h"
#include "zeapi/output/zeHostFrameSink.h"

namespace {

constexpr int kSlideWidth = 1920, kSlideHeight = 1080;
constexpr int kX = 384, kY = 216, kWidth = 1152, kHeight = 648;
constexpr int kSlideLayer = 2;

// The whole slide, unscaled: the slide layer's target and the sidebar's view of the workspace.
zeTarget WholeSlide() {
  zeTarget whole{};
  whole.srcRect[2] = whole.rect[2] = whole.srcSize[0] = kSlideWidth;
  whole.srcRect[3] = whole.rect[3] = whole.srcSize[1] = kSlideHeight;
  whole.scale = whole.opacity = 1.0f;
  return whole;
}

// Steps the manual clock until `done` holds; each step lets the threads waiting on it run. Gives
// up after a minute of real time (llvmpipe draws at its own pace).
template <typename Done>
void StepUntil(tavplatform::clock::ScopedManualClock& clock, Done done) {
  // Time jumps only as far as a few frames while some thread may still be busy in its frame: a jump
  // straight to a far deadline (a stop's time-out) would expire it before the frame that answers it.
  constexpr int64_t kNearNs = 100'000'000;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  auto farSince = std::chrono::steady_clock::now();
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now > giveUp) throw std::runtime_error("the engine did not reach the state it was stepped to");
    clock->AwaitWaiters(1, 10);
    if (clock->AdvanceToNextDeadline(kNearNs)) {
      farSince = now;
    } else if (now - farSince > std::chrono::seconds(5)) {
      clock->AdvanceToNextDeadline();  // nothing near came: the far deadline is the next event
      farSince = now;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// Runs `work` on a thread of its own while this one steps the clock: the engine's stops wait on it.
template <typename Work>
void Stepped(tavplatform::clock::ScopedManualClock& clock, Work work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  StepUntil(clock, [&] { return done.load(); });
  worker.join();
}

void Stop(tavplatform::clock::ScopedManualClock& clock, zeBHRender& facade) {
  Stepped(clock, [&] { facade.Stop(); });
  if (zeDVIOutput* main = facade.MainOutput()) {
    std::thread output([main] { main->Stop(); });
    StepUntil(clock, [&] { return main->GetDisplayState() == kDisplayEnded; });
    output.join();
  }
  // A stop that ran out of time is asked again here, and waits on the clock too.
  Stepped(clock, [&] {
    facade.Terminate();
    facade.Shutdown();
  });
}

// The sidebar preview as a host without windows sees it: a view drawing into a record of the host,
// read back at the view's size through RenderPreview.
class SidebarPreview {
 public:
  static constexpr int kWidth = 720, kHeight = 405;

  explicit SidebarPreview(zeBHRender& facade) : facade_(facade), window_(kWidth * kHeight * 4) {
    facade.SetSidebarPreviewTarget(WholeSlide());
    sink_.width = kWidth, sink_.height = kHeight, sink_.stride = kWidth * 4;
    sink_.pixels = window_.data();
    sink_.user = this;
    sink_.frameWritten = [](void* user, const zeHostFrameSink* told) {
      auto* self = static_cast<SidebarPreview*>(user);
      if (told != nullptr) {
        self->frames_.fetch_add(1);
        return;
      }
      // Told under the lock: the waiter frees this object once it holds it again.
      const std::lock_guard lock(self->toldLock_);
      self->told_ = true;
      self->toldChanged_.notify_all();
    };
    zeRenderPreviewOptions options;
    options.location = kPreviewLeadingSidebar;
    options.parentView = &sink_;
    view_ = facade.CreateRenderView(options);
    if (!view_) throw std::runtime_error("the sidebar view was not made");
  }
  // The window goes with the view's last word, which follows a frame callback still under way.
  ~SidebarPreview() {
    if (facade_.DestroyRenderView(view_) != 0) return;
    std::unique_lock lock(toldLock_);
    toldChanged_.wait(lock, [this] { return told_; });
  }
  SidebarPreview(const SidebarPreview&) = delete;
  SidebarPreview& operator=(const SidebarPreview&) = delete;

  int Frames() const { return frames_.load(); }
  // RGBA rows from the top, as RenderPreview wrote them.
  std::vector<uint8_t> Picture() const {
    std::vector<uint8_t> bgra(kWidth * kHeight * 4);
    zeHostFrameSink target;
    target.width = kWidth, target.height = kHeight, target.pixels = bgra.data();
    facade_.RenderPreview(kPreviewLeadingSidebar, &target, kWidth, kHeight);
    for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    return bgra;
  }

 private:
  zeBHRender& facade_;
  std::vector<uint8_t> window_;
  zeHostFrameSink sink_;
  std::atomic<int> frames_{0};
  std::mutex toldLock_;
  std::condition_variable toldChanged_;
  bool told_ = false;
  void* view_ = nullptr;
};

int RunHead(CliArgs& args) {
  const std::string glslDir = args.GlslDir();
  const std::string out = args.Option("--out").value_or("");
  if (out.empty()) throw CliUsageError("--out names the PNG");
  const int frames = args.IntOption("--frames").value_or(3);
  if (frames < 1) throw CliUsageError("--frames is at least 1");
  const bool separately = args.Flag("--separately");
  const bool triggerIn = args.Flag("--trigger-in");
  const std::string previewOut = args.Option("--preview").value_or("");
  const bool lateLayers = args.Flag("--late-layers");
  args.Positional(0, 0);

  tavplatform::clock::ScopedManualClock clock;
  zeRenderCreateOptions options;
  options.installPath = glslDir.c_str();
  options.blendGroups = false;  // as the core starts it
  auto facade = std::make_unique<zeBHRender>(options);
  if (facade->Startup() != kErrorNone) throw std::runtime_error("the engine did not start");
  zeDVIOutput* main = facade->MainOutput();
  if (!main) throw std::runtime_error("no main output");
  facade->Restart();
  if (lateLayers) {
    // A frame that starts after the start-up has taken its default layer targets.
    StepUntil(clock, [&] { return facade->IsRunning(); });
    const int running = main->GetFrameNumber();
    StepUntil(clock, [&] { return main->GetFrameNumber() >= running + 2; });
  }
  // As the core does: the layer count, then the targets of the layers drawn. The compositor starts
  // with one layer, and the layers a new count adds have no targets: the start-up's defaults outlast
  // the count only when one frame start takes both, so a slide layer that leaned on them drew
  // nowhere whenever a frame started in between (on a loaded machine, now and then).
  facade->SetNumLayers(zeBHRender::kDefaultLayers);
  facade->SetLayerTargets({{kSlideLayer, {WholeSlide()}}}, 0.0);
  StepUntil(clock, [&] { return facade->IsRunning(); });
  facade->SetOutputs(1, [&] {
    facade->AddOutput(main);
    facade->SetOutput(0, 0, main, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
  });
  // As the core shows its outputs: the display output presents only while visible.
  facade->EnableTheOutput(main, 1);
  if (!main->IsVisible()) throw std::runtime_error("the main output cannot be shown");

  std::unique_ptr<SidebarPreview> preview;
  if (!previewOut.empty()) preview = std::make_unique<SidebarPreview>(*facade);

  zeTexObj* slide = facade->CreateSlide(kSlideWidth, kSlideHeight, kScaleFit);
  zeSlideElement element;
  element.x = kX, element.y = kY, element.width = kWidth, element.height = kHeight;
  element.pixelWidth = kWidth, element.pixelHeight = kHeight;
  element.scaleMode = 3;
  element.buildsSeparately = separately ? 1 : 0;
  zeTexObj* object = facade->CreateSlideElement(slide, &element);
  // Premultiplied BGRA: #FF0000 opaque.
  auto* solid = new zeSolidRenderer(kWidth, kHeight, 0xFFFF0000u);
  facade->SetExternalRenderer(object, solid, 0);
  if (facade->TriggerSlide(slide, kSlideLayer, 0, {0, 0, 0, 1}, std::nullopt, 0.0) != 0)
    throw std::runtime_error("the slide was not triggered");
  std::printf("second TriggerSlide: %d\n", facade->TriggerSlide(slide, kSlideLayer, 0, {0, 0, 0, 1}, std::nullopt, 0.0));
  if (triggerIn) std::printf("TriggerSlideElementIn: %d\n", facade->TriggerSlideElementIn(slide, object, 0.0));

  // The slide is made ready on the compositor's background thread, in real time: the frames are
  // counted from the one that placed it, or a slow machine shows the frames before it. An element
  // drawn with its slide (not built on its own, or triggered in) is ready once its renderer has
  // handed out its picture.
  const bool drawn = !separately || triggerIn;
  StepUntil(clock, [&] {
    return facade->Renderer()->Stage().GetLayerObject(kSlideLayer, 0) == slide && (!drawn || solid->Delivered() > 0);
  });
  const int first = main->GetFrameNumber();
  StepUntil(clock, [&] { return main->GetFrameNumber() >= first + frames; });
  int w = 0, h = 0;
  const std::vector<uint8_t> rgba = main->GetWindow() ? main->GetWindow()->LastPicture(&w, &h) : std::vector<uint8_t>{};
  std::vector<uint8_t> sidebar;
  if (preview) {
    // The view draws on its own thread at the monitor's rate: two more of its frames show the slide.
    const int seen = preview->Frames();
    StepUntil(clock, [&] { return preview->Frames() >= seen + 2; });
    sidebar = preview->Picture();
    preview.reset();
  }
  Stop(clock, *facade);
  // The facade's destructor asks a renderer that never stopped once more, and waits on the clock too.
  Stepped(clock, [&] { facade.reset(); });
  if (rgba.empty()) throw std::runtime_error("no frame was presented");
  WritePng(out, rgba.data(), w, h, PngRows::kPremultipliedRGBA);
  std::printf("%s %dx%d frames %d\n", out.c_str(), w, h, frames);
  if (!sidebar.empty()) {
    WritePng(previewOut, sidebar.data(), SidebarPreview::kWidth, SidebarPreview::kHeight, PngRows::kPremultipliedRGBA);
    std::printf("%s %dx%d\n", previewOut.c_str(), SidebarPreview::kWidth, SidebarPreview::kHeight);
  }
  return 0;
}

}  // namespace

ZE_CLI_COMMAND(head, "head", "--out PNG [--frames N] [--separately [--trigger-in]] [--preview PNG] [--late-layers] [--glsl-dir DIR]",
               "starts the engine, shows a slide with one externally rendered element and writes the main output's frame",
               RunHead);
