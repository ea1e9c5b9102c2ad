// The host's statistics switch reaches the compositor: the main output's presented frame carries
// the statistics line at its top left while it is on, and loses it when it goes off; the advanced
// statistics mask puts the device's figures below it whatever the switch.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "FacadeFixture.h"
#include "GeometryFixtures.h"
#include "support/ScratchDir.h"

namespace {

class FacadeStats : public FacadeTest {
 protected:
  // The main output on air with one display and screen, the fonts read from the build's archive.
  void ShowMain() {
    // The fonts are read when the compositor first runs, which may be as soon as it starts: the
    // install folder holds the build's archive beside the shaders from the beginning.
    LinkShadersInto(install.path());
    std::filesystem::create_symlink(std::filesystem::path(TAV_LIBRARY_DIR) / ".." / "resources" / "misc.ark",
                                    install.path() / "misc.ark");
    installFolder = install.path().string();
    Make();
    ASSERT_EQ(facade->Startup(), kErrorNone);
    facade->Restart();
    SetCoreLayers();
    ASSERT_TRUE(RunUntilComposing());
    main = ShowLayersOnTheMainOutput();
    ASSERT_NE(main, nullptr);
    _displayProps display = geomtest::Display("D0", 1920, 1080);
    _screenProps screen = geomtest::Screen("D0", {0, 0, 1920, 1080}, {0, 0, 1920, 1080});
    ASSERT_TRUE(OnCaller([&] {
      facade->SetDisplays(1, &display);
      facade->SetScreens(1, &screen);
    }));
  }
  // Lit pixels of the presented frame inside rows [top, bottom) from x = 18 to 700, and elsewhere.
  std::pair<int, int> Lit(int top, int bottom) {
    int w = 0, h = 0;
    const std::vector<uint8_t> picture = main->GetWindow()->LastPicture(&w, &h);
    std::pair<int, int> counts{0, 0};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = &picture[(static_cast<size_t>(y) * w + x) * 4];
        if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
        (x >= 18 && x < 700 && y >= top && y < bottom ? counts.first : counts.second)++;
      }
    }
    return counts;
  }

  tavtest::ScratchDir install;
  zeDVIOutput* main = nullptr;
};

TEST_F(FacadeStats, TheStatisticsSwitchPutsTheLineOnThePresentedFrame) {
  ASSERT_NO_FATAL_FAILURE(ShowMain());
  // Lit pixels where the first line goes (from (20, 10), one 16-pixel line).
  const auto lit = [&] { return Lit(8, 30); };
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && lit().first == 0; }, 20000)) << "nothing before the switch";
  facade->ShowStats(1);
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && lit().first > 100; }, 20000)) << lit().first;
  facade->ShowStats(0);
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && lit().first == 0; }, 20000)) << lit().first;
}

// Bit 4 of the mask: the device's allocation figures, from (20, 80) down.
TEST_F(FacadeStats, TheAdvancedMaskPutsTheDevicesFiguresOnThePresentedFrame) {
  ASSERT_NO_FATAL_FAILURE(ShowMain());
  const auto lit = [&] { return Lit(78, 400); };
  ASSERT_TRUE(Eventually([&] { return RunFrames(1) && lit().first == 0; }, 20000)) << "nothing before the mask";
  facade->SetAdvancedStatsMask(4);
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && lit().first > 100; }, 20000)) << lit().first;
  facade->SetAdvancedStatsMask(0);
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && lit().first == 0; }, 20000)) << lit().first;
}

}  // namespace
