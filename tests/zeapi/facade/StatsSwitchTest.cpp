// The host's statistics switch reaches the compositor: the main output's presented frame carries
// the statistics line at its top left while it is on, and loses it when it goes off.
#include <gtest/gtest.h>

#include <filesystem>

#include "FacadeFixture.h"
#include "GeometryFixtures.h"
#include "zeapi/base/zeARKMan.h"
#include "zeapi/gfx/device/zeGfxDevice.h"

namespace {

TEST_F(FacadeTest, TheStatisticsSwitchPutsTheLineOnThePresentedFrame) {
  Make();
  ASSERT_EQ(facade->Startup(), kErrorNone);
  // The fonts come from the build's archive, read when the compositor first runs.
  zeGfxDevice* device = facade->Renderer()->GfxDevice();
  delete device->archiveManager;
  device->archiveManager = new zeARKMan(std::filesystem::path(TAV_LIBRARY_DIR) / ".." / "resources");
  facade->Restart();
  facade->SetNumLayers(zeBHRender::kDefaultLayers);
  ASSERT_TRUE(RunUntilComposing());
  zeDVIOutput* main = facade->MainOutput();
  ASSERT_NE(main, nullptr);
  _displayProps display = geomtest::Display("D0", 1920, 1080);
  _screenProps screen = geomtest::Screen("D0", {0, 0, 1920, 1080}, {0, 0, 1920, 1080});
  ASSERT_TRUE(OnCaller([&] {
    facade->SetOutputs(1, [&] {
      facade->AddOutput(main);
      facade->SetOutput(0, 0, main, 0, nullptr, 0, 0, 0, 0, kAlphaKeyNone, {});
    });
    facade->EnableTheOutput(main, 1);
    facade->SetDisplays(1, &display);
    facade->SetScreens(1, &screen);
  }));
  // Lit pixels where the first line goes (from (20, 10), one 16-pixel line) and anywhere else.
  const auto lit = [&] {
    int w = 0, h = 0;
    const std::vector<uint8_t> picture = main->GetWindow()->LastPicture(&w, &h);
    std::pair<int, int> counts{0, 0};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &picture[(static_cast<size_t>(y) * w + x) * 4];
        if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
        (x >= 18 && x < 700 && y >= 8 && y < 30 ? counts.first : counts.second)++;
      }
    }
    return counts;
  };
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && lit().first == 0; }, 20000)) << "nothing before the switch";
  facade->ShowStats(1);
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && lit().first > 100; }, 20000)) << lit().first;
  facade->ShowStats(0);
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && lit().first == 0; }, 20000)) << lit().first;
}

}  // namespace
