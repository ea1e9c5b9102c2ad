// Statistics over the outputs' frames: a hardware output's rates and adapter and a record output's
// own overlay only while statistics are shown, and the mixer's lines where the advanced mask asks
// for them.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "../afx/AudioTestDevice.h"
#include "CompositorFixture.h"
#include "GeometryFixtures.h"
#include "zeapi/afx/zeAudioOut.h"
#include "zeapi/base/zeARKMan.h"
#include "zeapi/compositor/driver/zeFrameDriver.h"
#include "zeapi/compositor/driver/zeOffscreenOutput.h"
#include "zeapi/compositor/driver/zeSnapScene.h"
#include "zeapi/compositor/zeOutputStats.h"
#include "zeapi/gfx/device/zeGfxDevice.h"

namespace {

class RecordingStatsOutput : public zeOffscreenOutput {
 public:
  RecordingStatsOutput() : zeOffscreenOutput(320, 180, kOutputTypeRecord, "record") {}
  void DrawStats(double internalFps, double now) override { calls.emplace_back(internalFps, now); }
  std::vector<std::pair<double, double>> calls;
};

class StatsOverlayTest : public CompositorTest {
 protected:
  void SetUp() override {
    CompositorTest::SetUp();
    Make();
    zeGfxDevice* device = renderer->GfxDevice();
    delete device->archiveManager;
    device->archiveManager = new zeARKMan(std::filesystem::path(MISC_ARK_DIR));
  }
  void TearDown() override {
    if (driver) {
      EXPECT_TRUE(driver->Stop(true));
    }
    driver.reset();
    renderer.reset();
    MakeContextCurrent(context->get());
    for (zeOffscreenOutput* output : {static_cast<zeOffscreenOutput*>(&main), static_cast<zeOffscreenOutput*>(&record)})
      output->ReleaseResources(), output->FlushDiscardRenderTextureList();
    CompositorTest::TearDown();
  }
  // Calls `lit` with the position of each lit pixel of main's last frame (1920 x 1080).
  template <typename Lit>
  void ForEachLitPixel(Lit lit) {
    int w = 0, h = 0;
    const std::vector<uint8_t> picture = main.PictureRGBA(&w, &h);
    ASSERT_EQ(w, 1920);
    ASSERT_EQ(h, 1080);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (picture[(static_cast<size_t>(y) * w + x) * 4] != 0) lit(x, y);
      }
    }
  }
  // An empty workspace shown by `main`.
  void Scene() {
    driver = std::make_unique<zeSteppedFrameDriver>(*renderer, &*clock);
    driver->Frame();
    zeSnapScene scene;
    scene.displays.push_back({"D0", 1920, 1080, {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0.0}}});
    ASSERT_TRUE(scene.Apply(*renderer, {&main}));
  }
  // Outlive the compositor, which draws into them until it is gone.
  zeOffscreenOutput main{1920, 1080};
  RecordingStatsOutput record;
  std::unique_ptr<zeSteppedFrameDriver> driver;
};

TEST_F(StatsOverlayTest, ARecordPreviewDrawsItsOwnOnlyWhileStatisticsShow) {
  Scene();
  ASSERT_NE(renderer->CreateTargetPreview(geomtest::Target({0, 0, 320, 180}), &record, 3), 0);
  driver->Frames(2);
  ASSERT_GT(record.FramesFinished(), 0);
  EXPECT_TRUE(record.calls.empty());
  renderer->EnableStats(true);
  const int before = record.FramesFinished();
  driver->Frames(2);
  ASSERT_EQ(record.calls.size(), static_cast<size_t>(record.FramesFinished() - before)) << "once per drawn frame";
  EXPECT_EQ(record.calls.back().first, renderer->GetFPS());
  EXPECT_EQ(record.calls.back().second, renderer->GetRenderTime());
  renderer->EnableStats(false);
  const size_t shown = record.calls.size();
  driver->Frames(2);
  EXPECT_EQ(record.calls.size(), shown);
}

TEST(OutputStatsLines, RatesClockObjectsAndAdapter) {
  struct Case {
    zeOutputStatsFigures figures;
    std::vector<std::string> lines;
  };
  for (const Case& c : {
           Case{{59.94, 60.0, nullptr, -1, 0, "llvmpipe"}, {"Internal: 59.94 This Output: 60.00", "llvmpipe"}},
           Case{{1234.5, 0.0, "Internal", -1, 0, ""}, {"Internal: 1234.50 This Output: 0.00 Clock Source: Internal", ""}},
           Case{{0.0, 0.0, nullptr, 3, -1, "gpu"},
                {"Internal: 0.00 This Output: 0.00", "Num active objects: 3, Num active persistent media: -1", "gpu"}},
       }) {
    EXPECT_EQ(zeOutputStatsLines(c.figures), c.lines);
  }
}

// The rates at (20, 10) and the adapter's name two lines above the bottom of a hardware output's
// frame, only while statistics are shown.
TEST_F(StatsOverlayTest, AHardwareOutputShowsItsRatesAndAdapterWhileStatisticsShow) {
  Scene();
  const bool named = !renderer->GfxDevice()->name.empty();
  const int line = 16;
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    renderer->EnableStats(shown);
    driver->Frames(2);
    int top = 0, bottom = 0, elsewhere = 0;
    ForEachLitPixel([&](int x, int y) {
      if (x >= 20 && x < 700 && y >= 10 && y < 10 + 2 * line) ++top;
      else if (x < 700 && y >= 1080 - 3 * line && y < 1080 - line / 2) ++bottom;
      else ++elsewhere;
    });
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(top > 100, shown) << top;
    EXPECT_EQ(bottom > 20, shown && named) << bottom;
  }
}

// Mask bit 1 puts the mixer's lines at (20, 80) of the picture; without it nothing is drawn.
TEST_F(StatsOverlayTest, TheMixersLinesFollowTheAdvancedMask) {
  zeAudioOut mixer;
  mixer.Init("asio:{none}", 48000, 16);
  AudioTestDevice device(2, kAudioOutputInt16, 6, "Recorder");
  mixer.AddDevice(&device);
  mixer.Start();
  renderer->SetMainAudio(&mixer);
  Scene();
  for (const unsigned mask : {0u, 1u}) {
    SCOPED_TRACE(mask);
    renderer->SetAdvancedStatsMask(mask);
    driver->Frames(2);
    int inside = 0, outside = 0;
    // Two lines of a 16-pixel font, the second indented: well inside 20..600 x 80..130.
    ForEachLitPixel([&](int x, int y) { (x >= 20 && x < 600 && y >= 80 && y < 130 ? inside : outside)++; });
    EXPECT_EQ(outside, 0);
    if (mask == 0) {
      EXPECT_EQ(inside, 0);
    }
    if (mask == 1) {
      EXPECT_GT(inside, 200);
    }
  }
  renderer->SetMainAudio(nullptr);
  mixer.Stop();
}

}  // namespace
