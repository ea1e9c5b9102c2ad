// Display outputs headless on the default virtual monitor, stepped frame by frame with the manual
// engine clock: the main output drives the frames and presents at each vertical blank; a second
// display output draws once per vertical-blank signal of the main one.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "GLFixture.h"
#include "platform/clock/Clock.h"
#include "support/ClockStepper.h"
#include "zeapi/output/zeDVIOutput.h"
#include "zeapi/output/zeHostFrameSink.h"
#include "zeapi/output/zeOutputFinder.h"

namespace {

using tavplatform::clock::ScopedManualClock;
using tavplatform::display::Platform;

// Renders each output's frame: its top half red, the rest blue, so the picture's orientation shows.
class FrameRenderer : public zeDisplayRenderer {
 public:
  std::vector<zeBaseOutput*> outputs;
  std::atomic<int> started{0}, ended{0}, closeClicks{0};
  void StartOfFrame(int, int) override { ++started; }
  void BaseRender(int) override {}
  void RenderAllOutputs() override {
    for (zeBaseOutput* output : outputs) {
      if (!output->StartRender(0, zeCOLOR{0, 0, 1, 1}, true, started, "frame")) continue;
      glEnable(GL_SCISSOR_TEST);
      glScissor(0, 0, output->Width(), output->Height() / 2);  // ring row 0 is the top
      glClearColor(1, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glDisable(GL_SCISSOR_TEST);
      output->FinishRender(0, 0.0);
    }
  }
  void EndOfFrame(int) override { ++ended; }
  void CloseButtonClicked(zeBaseOutput*) override { ++closeClicks; }
};

class DisplayOutputTest : public GLTest {
 protected:
  void SetUp() override {
    Platform::Instance().Reset();
    GLTest::SetUp();
    MakeContextCurrent(nullptr);
  }
  void TearDown() override {
    MakeContextCurrent(context->get());
    GLTest::TearDown();
    Platform::Instance().Reset();
  }
  // Moves time to the next vertical blank once the display threads wait for it.
  void Tick(tavplatform::clock::ManualClock& clock, size_t waiters) {
    ASSERT_TRUE(clock.AwaitWaiters(waiters));
    tavtest::ClockStepper(clock).Step();
  }
  void StopAndJoin(tavplatform::clock::ManualClock& clock, zeDVIOutput& output) {
    output.Stop();
    tavtest::ClockStepper stepper(clock);
    while (output.GetDisplayState() != kDisplayEnded) stepper.Step();
    // A late stop or pause (a removed preview is dropped a frame later) leaves it ended.
    output.Stop();
    output.Pause();
    EXPECT_EQ(output.GetDisplayState(), kDisplayEnded);
  }
  // A 320x180 view of the workspace drawing for `host`'s record with `renderer`'s frames.
  void StartWorkspaceView(zeDVIOutputGL& view, FrameRenderer& renderer, zeHostFrameSink& host) {
    view.AddMode(320, 180, 60.0f, kFieldProgressive);
    view.SetMode(0);
    view.Bind(device.get(), nullptr, 0);
    view.SetOutputSize(320, 180);
    view.SetRenderer(&renderer);
    view.CreateRenderView(context->get(), zeRenderPreviewOptions{.location = kPreviewWorkspace, .parentView = &host,
                                                                 .closeButtonClicked = {}, .name = "Workspace"});
  }
};

TEST_F(DisplayOutputTest, MainOutputRunsOneFrameCyclePerVerticalBlankAndPresentsIt) {
  ScopedManualClock clock(0);
  zeOutputFinder finder;
  ASSERT_EQ(finder.FindDevices(), 1);
  std::unique_ptr<zeDVIOutputGL> main(static_cast<zeDVIOutputGL*>(finder.GetDevice(0)));
  zeRenderClock renderClock;
  FrameRenderer renderer;
  renderer.outputs = {main.get()};
  main->Bind(device.get(), nullptr, 0);
  main->SetOutputSize(main->Width(), main->Height());
  main->SetRenderer(&renderer);
  main->SetRenderClock(&renderClock);
  main->SetMainOutput(true);
  main->AddChild(main.get());
  main->SetVisible(true);
  main->Create(context->get());
  ASSERT_TRUE(main->DidStartSuccessfully());
  main->Start();
  EXPECT_TRUE(main->GetWindow()->IsVisible());
  tavplatform::display::Window* window = main->GetWindow();
  // The first step may still be the paused thread's sleep; from then on every tick is a frame.
  Tick(*clock, 1);
  ASSERT_TRUE(clock->AwaitWaiters(1));
  const uint64_t presents = window->PresentCount();
  const int cycles = renderer.ended.load();
  constexpr int kTicks = 5;
  for (int i = 0; i < kTicks; ++i) Tick(*clock, 1);
  ASSERT_TRUE(clock->AwaitWaiters(1));
  EXPECT_EQ(window->PresentCount(), presents + kTicks);
  EXPECT_EQ(renderer.ended.load(), cycles + kTicks);
  int w = 0, h = 0;
  const std::vector<uint8_t> picture = window->LastPicture(&w, &h);
  ASSERT_EQ(w, 1920);
  ASSERT_EQ(h, 1080);
  auto pixel = [&](int x, int y) { return std::vector<uint8_t>(&picture[(y * w + x) * 4], &picture[(y * w + x) * 4] + 3); };
  EXPECT_EQ(pixel(10, 10), (std::vector<uint8_t>{255, 0, 0})) << "top half red";
  EXPECT_EQ(pixel(1900, 1070), (std::vector<uint8_t>{0, 0, 255})) << "bottom half blue";

  // Hidden, it still drives frames: flush and wait for the vertical blank instead of presenting.
  main->SetVisible(false);
  EXPECT_FALSE(window->IsVisible());
  for (int i = 0; i < 3; ++i) Tick(*clock, 1);
  ASSERT_TRUE(clock->AwaitWaiters(1));
  // Only the frame that was already waiting for its vertical blank still goes up.
  EXPECT_EQ(window->PresentCount(), presents + kTicks + 1);
  EXPECT_EQ(renderer.ended.load(), cycles + kTicks + 3);
  StopAndJoin(*clock, *main);
  MakeContextCurrent(context->get());
  main->ReleaseResources();
  main->FlushDiscardRenderTextureList();
  MakeContextCurrent(nullptr);
}

TEST_F(DisplayOutputTest, CloseButtonClicksAndCursorTimer) {
  ScopedManualClock clock(0);
  zeOutputFinder finder;
  finder.FindDevices();
  std::unique_ptr<zeDVIOutputGL> output(static_cast<zeDVIOutputGL*>(finder.GetDevice(0)));
  FrameRenderer renderer;
  output->SetRenderer(&renderer);
  output->Create(context->get());
  ASSERT_TRUE(output->DidStartSuccessfully());
  tavplatform::display::Window* window = output->GetWindow();
  // The button is at (10, 10, 50, 50) from the bottom-left corner of a 1080 pixel high window.
  struct Case {
    int fromBottom;
    int clicks;
  };
  const Case cases[] = {{5, 0}, {10, 0}, {11, 1}, {20, 1}, {60, 1}, {61, 0}};
  for (const Case& c : cases) {
    renderer.closeClicks = 0;
    tavplatform::display::Event move;
    move.type = tavplatform::display::EventType::Mouse;
    window->Post(move);
    window->InjectClick(20, 1080 - c.fromBottom);
    Tick(*clock, 1);  // the paused thread pumps its events each 16 ms
    ASSERT_TRUE(clock->AwaitWaiters(1));
    EXPECT_EQ(renderer.closeClicks.load(), c.clicks) << c.fromBottom;
  }
  EXPECT_TRUE(window->IsCursorVisible());
  const int64_t start = clock->NowNs();
  while (clock->NowNs() - start < 2'100'000'000 && window->IsCursorVisible()) Tick(*clock, 1);
  EXPECT_FALSE(window->IsCursorVisible()) << "hidden at most 2 s after the pointer stopped";
  // Without a move the pointer is not inside: clicks no longer reach the button.
  renderer.closeClicks = 0;
  window->InjectClick(20, 1060);
  Tick(*clock, 1);
  ASSERT_TRUE(clock->AwaitWaiters(1));
  EXPECT_EQ(renderer.closeClicks.load(), 0);
  StopAndJoin(*clock, *output);
}

TEST(DisplayOutput, WithoutAStartedThreadStartAndStopDoNothing) {
  zeDVIOutputGL output;
  output.Start();
  EXPECT_FALSE(output.IsActive());
  EXPECT_EQ(output.GetDisplayState(), kDisplayPaused);
  output.SetActive(true);
  output.Stop();
  EXPECT_TRUE(output.IsActive());
  EXPECT_EQ(output.GetDisplayState(), kDisplayPaused);
  EXPECT_FALSE(output.DidStartSuccessfully());
}

TEST(IdentificationOverlay, ShowsTheImageAndTheName) {
  const int w = 400, h = 250;
  const std::string image = std::string(ZE_GLSL_DIR) + "/" + zeDVIOutput::kOverlayImage;
  const std::vector<uint8_t> with = zeDVIOutput::DrawIdentificationOverlay(w, h, 96, "Stage Left", image);
  const std::vector<uint8_t> without = zeDVIOutput::DrawIdentificationOverlay(w, h, 96, "", "/nonexistent.png");
  auto whiteIn = [&](const std::vector<uint8_t>& rgba, int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < w; ++x) count += rgba[(y * w + x) * 4] > 200 && rgba[(y * w + x) * 4 + 1] > 200 ? 1 : 0;
    }
    return count;
  };
  // The image sits 0.4 h high from 0.35 (h - 0.4 h); the name in the band from 0.65 h.
  EXPECT_GT(whiteIn(with, 52, 153), 100);
  EXPECT_EQ(whiteIn(without, 52, 153), 0);
  EXPECT_GT(whiteIn(with, 162, 180), 20);
  EXPECT_EQ(whiteIn(without, 162, 180), 0);
}

TEST(IdentificationOverlay, FrameScalesWithDpi) {
  for (const auto& [dpi, frame] : {std::pair{96, 10}, std::pair{192, 20}}) {
    EXPECT_EQ(zeDVIOutput::OverlayFrameWidth(dpi), frame);
    const int w = 200, h = 120;
    const std::vector<uint8_t> rgba = zeDVIOutput::DrawIdentificationOverlay(w, h, dpi, "", "/nonexistent.png");
    auto at = [&](int x, int y) { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; };
    // Red and opaque inside the frame, dimmed black just past it.
    EXPECT_EQ(at(frame - 1, h / 2)[0], 242) << dpi;
    EXPECT_EQ(at(frame - 1, h / 2)[3], 255) << dpi;
    EXPECT_EQ(at(frame + 1, h / 2)[3], 0x7f) << dpi;
    EXPECT_EQ(at(frame + 1, h / 2)[0], 0) << dpi;
  }
}

TEST_F(DisplayOutputTest, ASecondDisplayDrawsOncePerVerticalBlankSignalOfTheMain) {
  ScopedManualClock clock(0);
  tavplatform::display::Monitor second = tavplatform::display::DefaultMonitor();
  second.interfacePath = "second-monitor";
  second.primary = false;
  second.rect = tavplatform::display::Rect{1920, 0, 1920 + 640, 360};
  Platform::Instance().AddMonitor(second);
  zeOutputFinder finder;
  ASSERT_EQ(finder.FindDevices(), 2);
  std::unique_ptr<zeDVIOutputGL> main(static_cast<zeDVIOutputGL*>(finder.GetDevice(0)));
  std::unique_ptr<zeDVIOutputGL> other(static_cast<zeDVIOutputGL*>(finder.GetDevice(1)));
  FrameRenderer renderer;
  renderer.outputs = {main.get(), other.get()};
  for (zeDVIOutputGL* output : {main.get(), other.get()}) {
    output->Bind(device.get(), nullptr, 0);
    output->SetOutputSize(output->Width(), output->Height());
    output->SetRenderer(&renderer);
    output->SetVisible(true);
  }
  main->SetMainOutput(true);
  main->AddChild(main.get());
  main->AddChild(other.get());
  main->Create(context->get());
  other->Create(context->get());
  ASSERT_TRUE(main->DidStartSuccessfully());
  ASSERT_TRUE(other->DidStartSuccessfully());
  other->Start();
  main->Start();
  // Each step: both threads wait for the same vertical blank, then time reaches it.
  const int64_t period = 16'666'666;
  auto bothAtNextBlank = [&] {
    const int64_t next = (clock->NowNs() / period + 1) * period;
    EXPECT_TRUE(clock->AwaitWaitersAt(2, next));
    return next;
  };
  // Start-up: the threads leave their paused sleeps at their own times.
  tavtest::ClockStepper stepper(*clock);
  for (int i = 0; i < 20; ++i) {
    if (clock->AwaitWaitersAt(2, (clock->NowNs() / period + 1) * period, 200)) break;
    stepper.StepWhenWaiting(2, 200);
  }
  clock->AdvanceTo(bothAtNextBlank());
  bothAtNextBlank();
  const uint64_t mainPresents = main->GetWindow()->PresentCount();
  const uint64_t otherPresents = other->GetWindow()->PresentCount();
  for (int i = 0; i < 4; ++i) clock->AdvanceTo(bothAtNextBlank());
  bothAtNextBlank();
  EXPECT_EQ(main->GetWindow()->PresentCount() - mainPresents, 4u);
  EXPECT_EQ(other->GetWindow()->PresentCount() - otherPresents, 4u);
  int w = 0, h = 0;
  const std::vector<uint8_t> picture = other->GetWindow()->LastPicture(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(picture[0], 255) << "the second output shows its own ring's frame";
  StopAndJoin(*clock, *other);
  StopAndJoin(*clock, *main);
  MakeContextCurrent(context->get());
  for (zeDVIOutputGL* output : {main.get(), other.get()}) {
    output->ReleaseResources();
    output->FlushDiscardRenderTextureList();
  }
  MakeContextCurrent(nullptr);
}

TEST_F(DisplayOutputTest, RenderViewsPauseWhileTheirWindowIsHidden) {
  ScopedManualClock clock(0);
  zeDVIOutputGL view;
  FrameRenderer renderer;
  zeHostFrameSink host;  // a record without pixels: the view keeps its own size and writes nothing there
  StartWorkspaceView(view, renderer, host);
  ASSERT_TRUE(view.DidStartSuccessfully());
  EXPECT_TRUE(view.IsRenderView());
  view.Start();
  tavplatform::display::Window* window = view.GetWindow();
  window->Show();
  for (int i = 0; i < 3; ++i) Tick(*clock, 1);
  ASSERT_TRUE(clock->AwaitWaiters(1));
  EXPECT_EQ(view.GetDisplayState(), kDisplayRunning);
  EXPECT_GE(window->PresentCount(), 2u);
  window->Hide();
  for (int i = 0; i < 3; ++i) Tick(*clock, 1);
  ASSERT_TRUE(clock->AwaitWaiters(1));
  EXPECT_EQ(view.GetDisplayState(), kDisplayPaused);
  const uint64_t hidden = window->PresentCount();
  for (int i = 0; i < 5; ++i) Tick(*clock, 1);
  ASSERT_TRUE(clock->AwaitWaiters(1));
  EXPECT_EQ(window->PresentCount(), hidden) << "nothing drawn while hidden";
  window->Show();
  for (int i = 0; i < 3; ++i) Tick(*clock, 1);
  ASSERT_TRUE(clock->AwaitWaiters(1));
  EXPECT_EQ(view.GetDisplayState(), kDisplayRunning);
  EXPECT_GT(window->PresentCount(), hidden);
  StopAndJoin(*clock, view);
}

// How a render view lets its host go: at the process's exit without a last word, whether a frame callback is
// under way (held here) or not, and a later stop adds none; a stop with no callback under way says it once,
// on the stopping thread.
TEST_F(DisplayOutputTest, AViewLetGoAtTheProcesssExitSaysNoLastWord) {
  struct Road {
    const char* name;
    bool atExit, held;
    int lastWords;
  };
  for (const Road road : {Road{"exit, no callback under way", true, false, 0},
                          Road{"exit, a callback held", true, true, 0}, Road{"a stop", false, false, 1}}) {
    SCOPED_TRACE(road.name);
    ScopedManualClock clock(0);
    struct Heard {
      std::atomic<int> frames{0}, lastWords{0};
      std::atomic<bool> hold{false}, holding{false}, released{false};
    } heard;
    heard.hold.store(road.held);
    std::vector<uint8_t> pixels(320 * 180 * 4);
    zeHostFrameSink host{320, 180, 0, pixels.data(),
                         [](void* user, const zeHostFrameSink* told) {
                           auto* self = static_cast<Heard*>(user);
                           if (told == nullptr) {
                             self->lastWords.fetch_add(1);
                             return;
                           }
                           self->frames.fetch_add(1);
                           if (!self->hold.load() || self->released.load()) return;
                           self->holding.store(true);
                           self->released.wait(false);
                         },
                         &heard};
    zeDVIOutputGL view;
    FrameRenderer renderer;
    StartWorkspaceView(view, renderer, host);
    ASSERT_TRUE(view.DidStartSuccessfully());
    view.Start();
    view.GetWindow()->Show();
    tavtest::ClockStepper stepper(*clock);
    ASSERT_TRUE(stepper.StepUntil([&] { return road.held ? heard.holding.load() : heard.frames.load() >= 2; }));
    if (road.atExit) view.LetGoOfHost(false);
    if (road.held) {
      heard.released.store(true);
      heard.released.notify_all();
    }
    StopAndJoin(*clock, view);
    EXPECT_EQ(heard.lastWords.load(), road.lastWords);
  }
}

}  // namespace
