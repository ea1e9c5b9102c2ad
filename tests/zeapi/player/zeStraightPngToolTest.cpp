// Every PNG zeapi-cli writes of a translucent picture holds straight colour, as a PNG does, though
// the engine's pictures hold premultiplied colour: play's output of a transparent clip (PNG frames in
// MOV, VP9 with alpha in WebM, a translucent PNG), decode-frame's picture, still's and render's, each
// against the picture it was made of (ffmpeg's decode of the WebM). Premultiplied colour came out of
// every one of them but the thumbnail's, darker by the alpha in every PNG reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/Memcheck.h"
#include "support/ScratchDir.h"
#include "support/ToolBatch.h"

namespace {

struct StraightRow {
  const char *name, *command, *out, *picture;
};

const StraightRow kStraightRows[] = {
    {"play of PNG frames in MOV", "play clip.mov --frames 1 --out play-mov.png", "play-mov.png", "translucent.png"},
    {"play of VP9 with alpha", "play clip.webm --frames 1 --out play-webm.png", "play-webm.png", "webm.png"},
    {"play of a PNG", "play translucent.png --frames 1 --out play-png.png", "play-png.png", "translucent.png"},
    {"decode-frame", "decode-frame clip.mov --time 0 --out frame.raw --png frame.png", "frame.png",
     "translucent.png"},
    {"still", "still translucent.png --out still.png", "still.png", "translucent.png"},
    {"render", "render scene.json", "render.png", "translucent.png"},
    // Straight already: the thumbnail divides its alpha on the GPU.
    {"snapshot", "snapshot clip.mov --time 0 --out snapshot.png", "snapshot.png", "translucent.png"},
};

const std::string kStraightScript = std::string("/usr/bin/python3 ") + PLAYER_TEST_DIR + "/straight_png.py";

// The translucent picture, the clips made of it (ffmpeg's decode of the WebM, whose colour is lossy)
// and render's scene of it, in `dir`.
void MakeTranslucentFixtures(const std::string& dir) {
  tavtest::RunChecked(kStraightScript + " make '" + dir + "/translucent.png'");
  tavtest::RunChecked("cd '" + dir + "' && ffmpeg -v error -y -nostdin -loop 1 -i translucent.png -t 1 -r 25 -c:v png "
                      "clip.mov && ffmpeg -v error -y -nostdin -loop 1 -i translucent.png -t 1 -r 25 -c:v libvpx-vp9 "
                      "-pix_fmt yuva420p -b:v 2M clip.webm && ffmpeg -v error -y -nostdin -c:v libvpx-vp9 -i clip.webm "
                      "-frames:v 1 -pix_fmt rgba webm.png");
  tavtest::RunChecked("cd '" + dir + "' && printf '%s' '{\"canvas\": [64, 48], \"time\": 0, \"out\": \"render.png\", "
                      "\"objects\": [{\"image\": \"translucent.png\", \"box\": [0, 0, 64, 48]}]}' > scene.json");
}

TEST(StraightPngs, EveryWriterOfATranslucentPictureWritesStraightColour) {
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  MakeTranslucentFixtures(dir);
  const auto& rows = kStraightRows;
  std::vector<std::string> commands;
  std::string pairs;
  for (const StraightRow& row : rows) {
    commands.push_back(row.command);
    pairs += " '" + dir + "/" + row.out + "' '" + dir + "/" + row.picture + "'";
  }
  const std::vector<tavtest::CommandResult> results =
      tavtest::RunToolBatch(ZEAPI_CLI_PATH, commands, {.folder = dir, .rowTimeout = 120});
  for (size_t i = 0; i < commands.size(); ++i)
    ASSERT_EQ(results[i].exit_code, 0) << commands[i] << "\n" << results[i].output;
  std::istringstream compared(tavtest::RunChecked(kStraightScript + " compare" + pairs));
  for (const StraightRow& row : rows) {
    SCOPED_TRACE(row.name);
    int alpha = -1, colour = -1;
    compared >> alpha >> colour;
    ASSERT_TRUE(compared);
    EXPECT_LE(alpha, 1);
    // 8-bit premultiplied colour made straight again, at alpha 64 (premultiplied: up to 150 off).
    EXPECT_LE(colour, 3);
  }
}

// The straightening writes into libpng's copy of each row, inside libpng's write: under memcheck,
// a writer of each kind of rows (a texture's BGRA, a composed RGBA picture) and the straight one.
TEST(StraightPngsMemcheck, TheStraighteningWritesInsideLibpngsRow) {
  TAV_SKIP_WITHOUT_MEMCHECK();
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  MakeTranslucentFixtures(dir);
  std::vector<const StraightRow*> chosen;
  for (const StraightRow& row : kStraightRows)
    if (std::string(row.name) == "play of VP9 with alpha" || std::string(row.name) == "render" ||
        std::string(row.name) == "snapshot")
      chosen.push_back(&row);
  std::vector<std::string> commands;
  for (const StraightRow* row : chosen) commands.push_back(row->command);
  const std::vector<tavtest::CommandResult> runs =
      tavtest::RunToolBatch(ZEAPI_CLI_PATH, commands, {.folder = dir, .rowTimeout = 400, .memcheck = true});
  for (size_t i = 0; i < chosen.size(); ++i) {
    SCOPED_TRACE(chosen[i]->name);
    EXPECT_EQ(runs[i].exit_code, 0) << runs[i].output;
    EXPECT_EQ(runs[i].output.find("Invalid write"), std::string::npos) << runs[i].output;
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + chosen[i]->out));
  }
}

}  // namespace
