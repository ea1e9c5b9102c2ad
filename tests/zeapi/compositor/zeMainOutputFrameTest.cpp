// Headless on the default virtual monitor the main display output drives the compositor: one frame
// cycle and one present per vertical blank, and what it presents is what `zeapi-cli snap` composes
// of the same scene.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "CompositorFixture.h"
#include "support/ClockStepper.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/clock/zeRenderClock.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/gfx/image/zePNGDecompress.h"
#include "zeapi/output/zeDVIOutput.h"
#include "zeapi/output/zeOutputFinder.h"

namespace {

using tavplatform::display::Platform;

// A PNG's pixels as RGB bytes.
std::vector<uint8_t> ReadPngRGB(const std::filesystem::path& path, int* width, int* height) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int rowBytes = 0, kind = 0;
  uint8_t* decoded = zePNGDecompress::Decompress(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                 static_cast<int>(bytes.size()), width, height, &rowBytes, &kind,
                                                 nullptr);
  if (!decoded) return {};
  const int channels = kind == zePNGDecompress::kPixelsRGBA ? 4 : 3;
  std::vector<uint8_t> rgb;
  for (int y = 0; y < *height; ++y)
    for (int x = 0; x < *width; ++x)
      for (int c = 0; c < 3; ++c) rgb.push_back(decoded[static_cast<size_t>(y) * rowBytes + x * channels + c]);
  std::free(decoded);
  return rgb;
}

class MainOutputFrameTest : public CompositorTest {
 protected:
  void SetUp() override {
    Platform::Instance().Reset();
    CompositorTest::SetUp();
  }
  void TearDown() override {
    CompositorTest::TearDown();
    Platform::Instance().Reset();
  }
  // The next vertical blank of the default monitor, once the display thread waits for it.
  int64_t NextBlank() { return (clock->NowNs() / kPeriodNs + 1) * kPeriodNs; }
  bool ThreadWaitsForBlank(int64_t realMs = 5000) { return clock->AwaitWaitersAt(1, NextBlank(), realMs); }
  static constexpr int64_t kPeriodNs = 1'000'000'000 / 60;
};

TEST_F(MainOutputFrameTest, EachVerticalBlankRunsOneFrameCycleAndPresentsTheSnappedPicture) {
  tavtest::ScratchDir dir;
  const auto made = tavtest::RunCommand("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=s=1920x1080:d=1 "
                                        "-frames:v 1 -pix_fmt rgb24 '" + (dir / "base.png").string() + "' 2>&1");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const std::string sceneText = R"({"layers": [{"image": "base.png"},
      {"colour": [20, 200, 90, 255], "rect": [480, 270, 960, 540], "rotation": 30}]})";
  const auto sceneFile = dir.Write("scene.json", sceneText);
  const auto snapFile = dir / "snap.png";
  const auto snapped = tavtest::RunCommand(std::string(ZEAPI_CLI_PATH) + " snap '" + sceneFile.string() +
                                           "' --out '" + snapFile.string() + "' 2>&1");
  ASSERT_EQ(snapped.exit_code, 0) << snapped.output;

  Make();
  zeOutputFinder finder;
  ASSERT_EQ(finder.FindDevices(), 1);
  std::unique_ptr<zeDVIOutputGL> main(static_cast<zeDVIOutputGL*>(finder.GetDevice(0)));
  zeRenderClock renderClock;
  main->SetRenderer(renderer.get());
  main->SetRenderClock(&renderClock);
  main->SetMainOutput(true);
  main->AddChild(main.get());
  main->SetVisible(true);
  const zeSnapScene scene = zeSnapScene::Load(sceneFile);
  // The compositor readies itself in its first frame; objects are only taken after that, so as in
  // `snap` one frame runs here before the scene comes.
  zeSteppedFrameDriver(*renderer, &*clock).Frame();
  ASSERT_TRUE(scene.Apply(*renderer, {main.get()}));
  // The display thread draws on its own context of the share group; this thread keeps none.
  MakeContextCurrent(nullptr);
  main->Create(context->get());
  ASSERT_TRUE(main->DidStartSuccessfully());
  main->Start();
  // Until the thread, out of its paused sleeps, waits for a vertical blank.
  tavtest::ClockStepper stepper(*clock);
  for (int i = 0; i < 20 && !ThreadWaitsForBlank(200); ++i) stepper.StepWhenWaiting(1, 200);
  ASSERT_TRUE(ThreadWaitsForBlank());
  tavplatform::display::Window* window = main->GetWindow();
  const uint64_t presents = window->PresentCount();
  const int cycles = renderer->GetOutputFrameCounter();
  constexpr int kTicks = 4;
  for (int i = 0; i < kTicks; ++i) {
    ASSERT_TRUE(ThreadWaitsForBlank());
    clock->AdvanceTo(NextBlank());
  }
  ASSERT_TRUE(ThreadWaitsForBlank());
  EXPECT_EQ(window->PresentCount(), presents + kTicks);
  EXPECT_EQ(renderer->GetOutputFrameCounter(), cycles + kTicks);

  int w = 0, h = 0, sw = 0, sh = 0;
  const std::vector<uint8_t> shown = window->LastPicture(&w, &h);
  const std::vector<uint8_t> expected = ReadPngRGB(snapFile, &sw, &sh);
  ASSERT_EQ(w, sw);
  ASSERT_EQ(h, sh);
  ASSERT_EQ(shown.size(), static_cast<size_t>(w) * h * 4);
  int differing = 0;
  for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p)
    for (int c = 0; c < 3; ++c) differing += shown[p * 4 + c] != expected[p * 3 + c];
  EXPECT_EQ(differing, 0) << "colour values that differ from the snapped picture";

  main->Stop();
  // Other threads wait on the clock too, so time is moved on until the display thread has ended
  // (bounded in real time).
  EXPECT_TRUE(tavtest::ClockStepper(*clock).StepUntil([&] { return main->GetDisplayState() == kDisplayEnded; }, 10000));
  ASSERT_EQ(main->GetDisplayState(), kDisplayEnded);
  MakeContextCurrent(context->get());
  zeSteppedFrameDriver driver(*renderer, nullptr);
  EXPECT_TRUE(driver.Stop(true));
  renderer.reset();
  MakeContextCurrent(context->get());
  main->ReleaseResources();
  main->FlushDiscardRenderTextureList();
}

}  // namespace
