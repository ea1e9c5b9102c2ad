// A dump of a target's fans on two turned screens against ImageMagick drawing shapely's pieces.
#include <sstream>

#include "CompositorFixture.h"
#include "GeometryFixtures.h"
#include "support/Command.h"
#include "support/ScratchDir.h"

namespace {

TEST_F(CompositorTest, ADumpOfTwoTurnedScreensMatchesShapely) {
  Make();
  renderer->Restart();
  const _displayProps display = geomtest::Display("D0", 1920, 1080);
  renderer->SetDisplays(1, &display);
  const _screenProps screens[2] = {geomtest::Screen("D0", {0, 0, 960, 1080}, {100, 50, 960, 1080}, 20),
                                   geomtest::Screen("D0", {960, 0, 960, 1080}, {900, 200, 960, 1080}, -35)};
  renderer->SetScreens(2, screens, 2);
  _targetProps target;
  target.rect = {300, 300, 1300, 700};
  target.rotation = 10;
  target.pivot[0] = 950, target.pivot[1] = 650;
  target.srcRect = {0, 0, 100, 100};
  target.srcSize[0] = target.srcSize[1] = 100;
  renderer->SetLayerTargets(0, {target});
  Frame();
  const targetFanList& fans = renderer->Workspace().Layer(0).targets[0].fanLists[0];
  ASSERT_EQ(fans.numFans(), 2);

  tavtest::ScratchDir dir;
  const std::string dump = (dir.path() / "fans.tga").string();
  ASSERT_EQ(renderer->DumpFans(dump.c_str(), nullptr, &fans), 0);
  std::ostringstream json;
  json << R"({"display":{"width":1920,"height":1080,"screens":[)";
  for (int s = 0; s < 2; ++s) {
    const _screenProps& sc = screens[s];
    json << (s ? "," : "") << R"({"rect":[)" << sc.rect.left << "," << sc.rect.top << "," << sc.rect.right << ","
         << sc.rect.bottom << R"(],"workspaceRect":[)" << sc.workspaceRect.left << "," << sc.workspaceRect.top << ","
         << sc.workspaceRect.right << "," << sc.workspaceRect.bottom << R"(],"pivot":[)" << sc.pivot[0] << ","
         << sc.pivot[1] << R"(],"rotation":)" << sc.rotation << "}";
  }
  json << R"(]},"target":{"rect":[300,300,1300,700],"pivot":[950,650],"rotation":10}})";
  const auto file = dir.Write("case.json", json.str());
  const auto result =
      tavtest::RunCommand("/usr/bin/python3 " ZE_TEST_DATA_DIR "/dump_check.py " + file.string() + " " + dump + " 2>&1");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  StopWithFrames(false);
}

}  // namespace
