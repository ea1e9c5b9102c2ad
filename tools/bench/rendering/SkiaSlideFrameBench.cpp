// The cost of one engine frame (OpenGL on llvmpipe) showing a slide the 2D renderer draws, made and
// triggered through the controller on a one-screen workspace: a video-filled element, a scrolling
// ticker and a Background Blur element (argument 1), beside the same three places filled with plain
// colours, each one composite layer (argument 0), in the same run. The engine draws on its own
// display thread at the display's pace, so a frame's cost is the process's CPU time per frame
// (`cpu_ms`: the display thread, llvmpipe's workers, the 2D renderer and the video decoder), not its
// wall time. Goal: at most 2 times the plain slide.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "slide.pb.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/text/fonts/AvailableFonts.h"
#include "tavcore/text/fonts/FontLibrary.h"
#include "tests/support/ScratchDir.h"
#include "tests/tavcore/support/SlideOnEngine.h"

namespace {

constexpr const char* kSlideIds = "3c5e7a90-2b4d-4f61-8e0a-0000000000";

struct Place {
  double x, y, width, height;
};
constexpr Place kMediaPlace{80, 80, 960, 540}, kTickerPlace{0, 900, 1920, 120},
    kBlurPlace{700, 300, 800, 450};

bh::data::Graphics_Element* AddElement(bh::data::Slide& slide, int n, const Place& place) {
  auto* element = slide.add_elements()->mutable_element();
  element->mutable_uuid()->set_string(kSlideIds + std::to_string(10 + n));
  element->set_opacity(1.0);
  element->mutable_bounds()->mutable_origin()->set_x(place.x);
  element->mutable_bounds()->mutable_origin()->set_y(place.y);
  element->mutable_bounds()->mutable_size()->set_width(place.width);
  element->mutable_bounds()->mutable_size()->set_height(place.height);
  element->mutable_path()->set_closed(true);
  element->mutable_path()->mutable_shape()->set_type(bh::data::Graphics_Path_Shape::TYPE_RECTANGLE);
  element->mutable_fill()->set_enable(true);
  return element;
}

// The three places; `kinds` false: each filled with a colour.
bh::data::Slide ThreeElements(bool kinds, const std::string& video) {
  bh::data::Slide slide;
  slide.mutable_uuid()->set_string(std::string(kSlideIds) + (kinds ? "01" : "00"));
  slide.mutable_size()->set_width(1920);
  slide.mutable_size()->set_height(1080);
  const Place places[] = {kMediaPlace, kTickerPlace, kBlurPlace};
  for (int i = 0; i < 3; ++i) {
    auto* element = AddElement(slide, i, places[i]);
    auto* colour = element->mutable_fill()->mutable_color();
    colour->set_red(0.2f * static_cast<float>(i + 1));
    colour->set_blue(0.5f);
    colour->set_alpha(i == 2 ? 0.5f : 1.0f);
  }
  if (!kinds) return slide;
  *slide.mutable_elements(0)->mutable_element()->mutable_fill()->mutable_media() =
      tav::test::VideoOfFile(std::string(kSlideIds) + "20", video, 0.0, 60.0);
  // A fill's file is found as the host's Windows paths are (a path from the root is taken as it is).
  slide.mutable_elements(0)->mutable_element()->mutable_fill()->mutable_media()->mutable_url()->set_platform(
      bh::data::URL::PLATFORM_WIN32);
  auto* ticker = slide.mutable_elements(1);
  ticker->mutable_element()->mutable_fill()->set_enable(false);
  ticker->mutable_element()->mutable_text()->set_rtf_data(
      "{\\rtf1\\ansi{\\fonttbl\\f0\\fnil DejaVu "
      "Sans;}{\\colortbl;\\red255\\green255\\blue255;}\\f0\\fs120\\cf1 "
      "The ticker runs along the bottom of the screen, one line of text after another}");
  ticker->set_info(bh::data::Slide_Element::INFO_IS_TEXT_TICKER);
  ticker->mutable_text_scroller()->set_should_scroll(true);
  ticker->mutable_text_scroller()->set_should_repeat(true);
  ticker->mutable_text_scroller()->set_scroll_rate(0.5);
  auto* blur = slide.mutable_elements(2)->mutable_element()->mutable_fill()->mutable_backgroundeffect();
  blur->mutable_backgroundblur()->set_saturation(0.0);
  blur->mutable_backgroundblur()->set_blur_amount(1.0);
  return slide;
}

// 60 s of a moving picture, made once: the clip outlasts the timed frames. Empty when ffmpeg failed.
const std::string& Clip() {
  static tavtest::ScratchDir scratch;
  static const std::string video = [] {
    const std::string path = (scratch / "clip.mp4").string();
    const bool made = tavtest::RunCommand(
                          "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=60 "
                          "-c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
                          path)
                          .exit_code == 0;
    return made ? path : std::string();
  }();
  return video;
}

// The 2D renderer and the engine under a controller handed it, with the one-screen workspace on air
// (the blur's views are the screen's). What other benchmarks of this program set for the whole
// process (the 2D renderer in the registry, the flag saying who draws slides) is put back afterwards.
struct SkiaFrameEngine {
  SkiaFrameEngine()
      : flagsBefore(DocumentStateStore::Instance().feature_flags.Get()),
        bh2dBefore(tav::InterfaceRegistry::Current().Get<rendering::BH2DController>()) {
    bh::data::ResolvedFeatureFlags flags = flagsBefore;
    flags.set_core_slide_rendering(true);
    DocumentStateStore::Instance().feature_flags.Set(flags);
    // The host's start-up loads the fonts; without them the ticker's text lays out empty.
    bhtext::FontLibrary::Initialize<bhtext::AvailableFonts>("/nonexistent");
    if (Clip().empty() || !on.Start(ZE_GLSL_DIR)) return;
    on.render->ApplyWorkspace(tav::test::OneScreenWorkspace());
    const bh::data::TavAudienceLook look = tav::test::BackgroundMediaLook();
    on.render->SetAudienceLook(&look);
    ready = true;
  }
  ~SkiaFrameEngine() {
    on.Stop();
    tav::InterfaceRegistry::Current().Set<rendering::BH2DController>(bh2dBefore);
    DocumentStateStore::Instance().feature_flags.Set(flagsBefore);
  }

  bh::data::ResolvedFeatureFlags flagsBefore;
  std::shared_ptr<rendering::BH2DController> bh2dBefore;
  tav::test::EngineOnLlvmpipe on;
  bool ready = false;
};

// Waits for the engine's next frame without taking the processor meanwhile.
bool NextFrame(IBHRender& engine) {
  const double before = engine.GetCurrentRenderTime();
  return tav::test::Within(std::chrono::seconds(10), [&] {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    return engine.GetCurrentRenderTime() != before;
  });
}

double ProcessCpuMs() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void BM_SkiaSlideFrame(benchmark::State& state) {
  SkiaFrameEngine engine;
  if (!engine.ready) {
    state.SkipWithError("the engine, the 2D renderer or the clip did not start");
    return;
  }
  rendering::RenderEngineController& controller = *engine.on.render;
  IBHRender& facade = *engine.on.engine;
  const bh::data::Slide message = ThreeElements(state.range(0) != 0, Clip());
  std::shared_ptr<rendering::ISlide> slide =
      controller.CreateSlide(message, TavLayerIndexPresentation, &tav::uuid::Null(), nullptr);
  controller.CreateSlideElements(slide.get(), message, {}, nullptr, nullptr);
  if (!slide->CreateEngineObject({})) {
    state.SkipWithError("the slide's objects were not made");
    return;
  }
  {
    rendering::RenderGroup group(controller);
    const zeCOLOR black{0, 0, 0, 1};
    controller.TriggerSlide(slide.get(), std::nullopt, nullptr, &black, false);
  }
  // A second past its trigger: the in-transition is over and every layer has drawn.
  const double triggered = facade.GetCurrentRenderTime();
  zeTexObj* object = slide->GetEngineObject();
  if (!tav::test::Within(std::chrono::seconds(30), [&] {
        return facade.IsActive(object, false) && facade.GetCurrentRenderTime() >= triggered + 1.0;
      })) {
    state.SkipWithError("the slide did not come in");
    return;
  }
  NextFrame(facade);
  const double start = ProcessCpuMs();
  for (auto _ : state) {
    if (!NextFrame(facade)) {
      state.SkipWithError("the engine stopped drawing");
      break;
    }
  }
  state.counters["cpu_ms"] = (ProcessCpuMs() - start) / static_cast<double>(state.iterations());
  controller.ClearLayer(TavLayerIndexPresentation);
}

// A fixed count of frames: each run starts an engine of its own.
BENCHMARK(BM_SkiaSlideFrame)->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
