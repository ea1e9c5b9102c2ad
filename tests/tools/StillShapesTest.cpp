// Still pictures of every shape, 1 to 33 pixels across (each side of a JPEG block of 8, 16 and 32)
// against 1 to 3000 along (past what the player decodes a JPEG at full size for) both ways round, and
// one texture's length, in every still format, through each road a picture takes: zeapi-cli's play
// (the media player), still (the engine's still decoders), decode-frame and audio-dump (the player's
// open, then its refusal of a still), and the 2D renderer. None dies, each exits as it should, and
// each picture it makes is the file's as Pillow reads it, at the file's size or a JPEG's reduced one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/DamagedJpegs.h"
#include "support/Memcheck.h"
#include "support/ScratchDir.h"
#include "support/ToolBatch.h"

namespace {

using tavtest::RunCommand;

struct StillKind {
  const char* name;  // still_shapes.py's
  const char* extension;
  bool still;        // zeapi-cli still decodes it (the player's own still decoders)
  bool playerFrame;  // the player decodes it through FFmpeg, so decode-frame gives its frame
  bool jpeg;
  int longest = 16384;  // the longest side tried: a texture's, or less where the format stops short
};

void PrintTo(const StillKind& kind, std::ostream* out) { *out << kind.name; }

const StillKind kStillKinds[] = {
    {"jpeg420", "jpg", true, false, true},
    {"jpeg422", "jpg", true, false, true},
    {"jpeg444", "jpg", true, false, true},
    {"jpeggrey", "jpg", true, false, true},
    {"jpegprogressive", "jpg", true, false, true},
    {"jpegcmyk", "jpg", true, false, true},
    {"png", "png", true, false, false},
    {"gif", "gif", false, true, false},
    {"webp", "webp", true, true, false, 16383},
    {"bmp", "bmp", false, true, false},
    {"tga", "tga", true, false, false},
};

struct Shape {
  int width, height;
  std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

// Each width once against a height in turn, and the same turned with the heights shifted by half the
// list, so every height meets narrow and wide sides both ways round; then the longest side. With
// TAV_FULL_SHAPE_SWEEP set, every width against every height both ways round (some six times as long).
std::vector<Shape> SweepShapes(int longest) {
  const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 32, 33};
  const int heights[] = {1, 2, 20, 300, 2049, 3000};
  const bool full = std::getenv("TAV_FULL_SHAPE_SWEEP") != nullptr;
  std::vector<Shape> shapes;
  for (size_t i = 0; i < std::size(widths); ++i) {
    for (size_t j = 0; j < std::size(heights); ++j) {
      if (!full && j != i % std::size(heights)) continue;
      shapes.push_back({widths[i], heights[j]});
      shapes.push_back({heights[full ? j : (i + 3) % std::size(heights)], widths[i]});
    }
  }
  shapes.push_back({1, longest});
  shapes.push_back({longest, 1});
  return shapes;
}

// Whether `decoded` is `full` at one of TurboJPEG's reduced scales (n/8, rounded up).
bool IsJpegScale(const Shape& decoded, const Shape& full) {
  for (int n = 1; n <= 8; ++n)
    if (decoded.width == (full.width * n + 7) / 8 && decoded.height == (full.height * n + 7) / 8) return true;
  return false;
}

class StillShapes : public ::testing::TestWithParam<StillKind> {};

TEST_P(StillShapes, OpenOnEveryPathAsPillowReadsThem) {
  const StillKind& kind = GetParam();
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  const std::string script =
      std::string("/usr/bin/python3 ") + TAV_SOURCE_DIR + "/tests/tools/still_shapes.py";
  const std::vector<Shape> shapes = SweepShapes(kind.longest);
  std::string names;
  for (const Shape& shape : shapes) names += " " + shape.Name();
  tavtest::RunChecked(script + " make '" + dir + "' " + kind.name + names);

  // The tool's runs of every shape in one process, each with its own bound, well past a loaded
  // machine's time, so a hang fails the row alone.
  const std::string render2d = "cd '" + dir + "' && timeout 120 " + RENDER2D_PATH;
  struct Made {
    std::string picture, file, path;
    Shape shape;
    bool scaled;  // a JPEG the player may decode at a reduced scale
  };
  struct Run {
    std::string path, arguments, picture;
    int exit;
    const char* says;  // what the tool says on a refusal
    bool scaled;
    Shape shape;
    size_t of;  // the shape's place in the sweep
  };
  std::vector<Run> runs;
  for (const Shape& shape : shapes) {
    const size_t of = static_cast<size_t>(&shape - shapes.data());
    const std::string file = shape.Name() + "." + kind.extension;
    runs.push_back({"play", "play " + file + " --frames 1 --out play-" + shape.Name() + ".png",
                    "play-" + shape.Name() + ".png", 0, "", kind.jpeg, shape, of});
    runs.push_back({"audio-dump", "audio-dump " + file + " --out sound.raw", "", 1, "audio-dump: no audio",
                    false, shape, of});
    if (kind.playerFrame)
      runs.push_back(
          {"decode-frame",
           "decode-frame " + file + " --time 0 --out frame.raw --png frame-" + shape.Name() + ".png",
           "frame-" + shape.Name() + ".png", 0, "", false, shape, of});
    else
      runs.push_back({"decode-frame", "decode-frame " + file + " --time 0 --out frame.raw", "", 1,
                      "is a still image", false, shape, of});
    if (kind.still) {
      runs.push_back({"still", "still " + file + " --out still-" + shape.Name() + ".png",
                      "still-" + shape.Name() + ".png", 0, "", false, shape, of});
      // The player's reduced JPEG decode, at a size the player's own output would not ask for.
      if (kind.jpeg)
        runs.push_back({"still --max",
                        "still " + file + " --max 1920x1080 --out fit-" + shape.Name() + ".png",
                        "fit-" + shape.Name() + ".png", 0, "", true, shape, of});
    }
  }
  std::vector<std::string> rows;
  for (const Run& run : runs) rows.push_back(run.arguments);
  const std::vector<tavtest::CommandResult> results =
      tavtest::RunToolBatch(ZEAPI_CLI_PATH, rows, {.folder = dir, .rowTimeout = 120});
  std::vector<Made> made;
  for (size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    const std::string file = run.shape.Name() + "." + kind.extension;
    SCOPED_TRACE(file);
    SCOPED_TRACE(run.path);
    const tavtest::CommandResult& result = results[i];
    // A signal or the time-out is another exit; a sanitizer's report has its own words.
    EXPECT_EQ(result.exit_code, run.exit) << result.output;
    EXPECT_EQ(result.output.find("Sanitizer"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("runtime error"), std::string::npos) << result.output;
    if (*run.says) {
      EXPECT_NE(result.output.find(run.says), std::string::npos) << result.output;
    }
    if (!run.picture.empty() && result.exit_code == 0)
      made.push_back({run.picture, file, run.path, run.shape, run.scaled});
    // The 2D renderer's drawing of the shape, after the tool's last run of it.
    if (i + 1 < runs.size() && runs[i + 1].of == run.of) continue;
    const std::string drawn = "drawn-" + run.shape.Name() + ".png";
    const auto drawing =
        RunCommand(render2d + " image " + file + " --frame " + run.shape.Name() + " -o " + drawn + " 2>&1");
    EXPECT_EQ(drawing.exit_code, 0) << "render2d\n" << drawing.output;
    if (drawing.exit_code == 0) made.push_back({drawn, file, "render2d", run.shape, false});
  }

  std::string pairs;
  for (const Made& m : made) pairs += " '" + dir + "/" + m.picture + "' '" + dir + "/" + m.file + "'";
  std::istringstream compared(tavtest::RunChecked(script + " compare" + pairs));
  for (const Made& m : made) {
    SCOPED_TRACE(m.file + " through " + m.path);
    Shape ours{}, theirs{};
    double mean = -1;
    int largest = -1;
    compared >> ours.width >> ours.height >> theirs.width >> theirs.height >> mean >> largest;
    ASSERT_TRUE(compared) << "no comparison for " << m.picture;
    EXPECT_EQ(theirs.Name(), m.shape.Name());
    if (m.scaled) {
      EXPECT_TRUE(IsJpegScale(ours, m.shape)) << ours.Name();
    } else {
      EXPECT_EQ(ours.Name(), m.shape.Name());
    }
    EXPECT_LE(mean, 3.0);
    EXPECT_LE(largest, 32);
  }
}

// A narrow JPEG the player (or the thumbnail renderer) decodes at a reduced scale: TurboJPEG's writes
// into its planes (or, for inks, its one BGRA plane), which the address sanitizer does not see, stay
// inside them.
TEST(StillShapesMemcheck, NarrowJpegsWriteOnlyIntoTheirPlanes) {
  TAV_SKIP_WITHOUT_MEMCHECK();
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  const std::string script =
      std::string("/usr/bin/python3 ") + TAV_SOURCE_DIR + "/tests/tools/still_shapes.py";
  struct Row {
    const char *kind, *shape, *command, *options, *out, *size;
  };
  const Row rows[] = {
      {"jpeg420", "3x3000", "play", "--frames 1", "played.png", "2x1875"},
      {"jpegcmyk", "3x3000", "still", "--max 1920x1080", "still.png", "1x750"},
      // One pixel wide, past the player's bound: its width alone would let TurboJPEG decode all its
      // rows at full size, into planes made for 1875.
      {"jpeg420", "1x3000", "play", "--frames 1", "played.png", "1x1875"},
      // The thumbnail's decode at the scale its size asks for (3/8: 1 x 1125 planes for 1 x 1000).
      {"jpeg420", "1x3000", "snapshot", "--size 1x1000", "thumb.png", "1x1000"},
  };
  // The rows under one memcheck run (its start-up is most of a row's time), each row's fixture in a
  // folder of its own; memcheck's errors are counted by row.
  std::vector<std::string> commands;
  for (const Row& row : rows) {
    const std::string folder = dir + "/row" + std::to_string(commands.size());
    std::filesystem::create_directories(folder);
    tavtest::RunChecked(script + " make '" + folder + "' " + row.kind + " " + row.shape);
    commands.push_back(std::string(row.command) + " '" + folder + "/" + row.shape + ".jpg' " + row.options +
                       " --out '" + folder + "/" + row.out + "'");
  }
  // Each row its own bound against a hang: memcheck runs the tool some fifty times slower.
  const std::vector<tavtest::CommandResult> results =
      tavtest::RunToolBatch(ZEAPI_CLI_PATH, commands, {.folder = dir, .rowTimeout = 400, .memcheck = true});
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(std::string(row.kind) + " " + row.shape + " through " + row.command);
    const tavtest::CommandResult& run = results[i];
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output.find("Invalid write"), std::string::npos) << run.output;
    // What follows the decode: the picture is there, at the reduced size.
    const std::string out = dir + "/row" + std::to_string(i) + "/" + row.out;
    const std::string size = RunCommand("identify -format '%wx%h' '" + out + "' 2>/dev/null").output;
    EXPECT_EQ(size, row.size);
  }
}

// A narrow 4:1:1 JPEG the player would decode at 1/8, where TurboJPEG copies each luma row out of a
// buffer of its own one sample wide: the player asks for 2/8, and TurboJPEG reads only inside its
// buffers.
TEST(StillShapesMemcheck, NarrowFourOneOneJpegsReadOnlyInsideTheDecodersBuffers) {
  TAV_SKIP_WITHOUT_MEMCHECK();
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  tavtest::RunChecked(
      "convert -size 1x8193 xc:'rgb(200,120,40)' -depth 8 ppm:- | cjpeg -sample 4x1,1x1,1x1 > '" + dir +
      "/narrow.jpg'");
  const std::string out = dir + "/played.png";
  // Its own bound against a hang: memcheck runs the tool some fifty times slower.
  const auto run = tavtest::RunUnderMemcheck(
      std::string(ZEAPI_CLI_PATH) + " play '" + dir + "/narrow.jpg' --frames 1 --out '" + out + "'", 400);
  EXPECT_EQ(run.exit_code, 0) << run.report;
  EXPECT_EQ(run.report.find("Invalid read"), std::string::npos) << run.report;
  // What follows the decode: the picture at 2/8, in its colour.
  EXPECT_EQ(RunCommand("identify -format '%wx%h' '" + out + "' 2>/dev/null").output, "1x2049");
  std::istringstream levels(
      RunCommand("convert '" + out + "' -crop 1x1+0+1000 -depth 8 rgb:- | od -An -tu1").output);
  int r = -1, g = -1, b = -1;
  levels >> r >> g >> b;
  EXPECT_NEAR(r, 200, 3);
  EXPECT_NEAR(g, 120, 3);
  EXPECT_NEAR(b, 40, 3);
}

// JPEGs cut short, of every kind of cut (in a scan's data, half way through a progressive file, in a
// later progressive scan's header, where TurboJPEG's error after its warning ends the decode): the
// player and the thumbnail renderer (snapshot, the still decoder's planes converted on its thread)
// show each under memcheck with no read of memory the decode did not write (the planes start black),
// and the player, the thumbnail and the still decoder each make the same picture in two runs.
TEST(StillShapesMemcheck, DamagedJpegsShowOnlyWhatTheyDecode) {
  TAV_SKIP_WITHOUT_MEMCHECK();
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  // The same picture again in a plain run, and from the still decoder in two.
  struct Run {
    const char *command, *options, *out;
  };
  const Run runs[] = {
      {"play", " --frames 1", "play1.png"}, {"still", "", "still0.png"}, {"still", "", "still1.png"}};
  // Each damage's file and pictures in a folder of its own; the runs under memcheck in one batch (its
  // start-up is most of a run's time, and its errors are counted by row), the plain runs in another.
  std::vector<const tavtest::JpegDamage*> shown;
  std::vector<std::string> folders, watched, plain;
  for (const tavtest::JpegDamage& damage : tavtest::kJpegDamages) {
    if (!damage.shown) continue;
    SCOPED_TRACE(damage.name);
    const std::string name = "damage" + std::to_string(shown.size());
    const std::string folder = dir + "/" + name;
    std::filesystem::create_directories(folder);
    const std::string whole =
        tavtest::MakeJpeg(damage, "3x31", "gradient:#3060C0-#C08020", folder + "/whole.jpg");
    const std::string cut = tavtest::CutJpeg(damage, whole);
    ASSERT_FALSE(cut.empty());
    const std::string file = scratch.Write(name + "/damaged.jpg", cut).string();
    shown.push_back(&damage);
    folders.push_back(folder);
    watched.push_back("play '" + file + "' --frames 1 --out '" + folder + "/play0.png'");
    watched.push_back("snapshot '" + file + "' --out '" + folder + "/thumb0.png'");
    for (const Run& again : runs)
      plain.push_back(std::string(again.command) + " '" + file + "'" + again.options + " --out '" + folder +
                      "/" + again.out + "'");
  }
  // Each row its own bound against a hang: memcheck runs the tool some fifty times slower.
  const std::vector<tavtest::CommandResult> memchecked =
      tavtest::RunToolBatch(ZEAPI_CLI_PATH, watched, {.folder = dir, .rowTimeout = 400, .memcheck = true});
  const std::vector<tavtest::CommandResult> made =
      tavtest::RunToolBatch(ZEAPI_CLI_PATH, plain, {.folder = dir, .rowTimeout = 120});
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(shown[i]->name);
    for (const tavtest::CommandResult& run : {memchecked[2 * i], memchecked[2 * i + 1]}) {
      EXPECT_EQ(run.exit_code, 0) << run.output;
      EXPECT_EQ(run.output.find("uninitialised"), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("Invalid read"), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("Invalid write"), std::string::npos) << run.output;
    }
    for (size_t j = 0; j < std::size(runs); ++j) {
      const tavtest::CommandResult& again = made[std::size(runs) * i + j];
      EXPECT_EQ(again.exit_code, 0) << runs[j].out << "\n" << again.output;
    }
    auto pixels = [&](const char* out) {
      return RunCommand("convert '" + folders[i] + "/" + out + "' -depth 8 rgba:- | md5sum").output;
    };
    EXPECT_EQ(pixels("play0.png"), pixels("play1.png"));
    EXPECT_EQ(pixels("still0.png"), pixels("still1.png"));
    EXPECT_EQ(pixels("play1.png"), pixels("still1.png"))
        << "the player and the still decoder show one picture";
    EXPECT_EQ(pixels("thumb0.png"), pixels("still1.png")) << "the thumbnail is the still decoder's picture";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StillShapes, ::testing::ValuesIn(kStillKinds),
                         [](const ::testing::TestParamInfo<StillKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
