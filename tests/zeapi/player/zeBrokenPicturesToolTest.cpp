// PNGs of every kind, whole and with image data that no longer inflates, through zeapi-cli's probe
// (the media player's open, as a picture cue opens) and snapshot (the thumbnail renderer's open and
// picture): a whole one opens at its size, a broken one fails with the decoder's reason. A snapshot
// of a file whose decoder gives no picture fails as soon as it has given up. JPEGs nothing decodes
// fail on every road, their neighbours show what a decoder reads of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "PlayerFixture.h"
#include "support/DamagedJpegs.h"
#include "support/PngKinds.h"
#include "support/StillComparison.h"
#include "support/ToolBatch.h"

namespace {

using tavtest::PngKind;
using tavtest::RunCommand;

// timeout's exit code when the command ran out of its time.
constexpr int kTimedOut = 124;

// The snapshot command given an hour for the render and two minutes in all: one that waits for a
// render that cannot come fails the test by its time-out rather than by anything it prints.
std::string SnapshotCommand(const std::string& file, const std::string& out, const std::string& more = "") {
  return "timeout 120 " + std::string(ZEAPI_CLI_PATH) + " snapshot '" + file + "' " + more +
         " --wait-ms 3600000 --out '" + out + "' 2>&1";
}

void Write(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class BrokenPictures : public testing::TestWithParam<PngKind> {};

TEST_P(BrokenPictures, FailToOpenWithTheDecodersReasonWhereWholeOnesOpen) {
  const PngKind& kind = GetParam();
  tavtest::ScratchDir scratch;
  const std::string whole = (scratch / "whole.png").string(), broken = (scratch / "broken.png").string(),
                    shot = (scratch / "shot.png").string();
  Write(whole, tavtest::MakePng(kind));
  Write(broken, tavtest::DamageImageData(tavtest::MakePng(kind)));
  // The fixture is the kind it says, as ffprobe reads it.
  EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=pix_fmt -of default=nw=1:nk=1 '" + whole + "'")
                .output,
            std::string(kind.ffprobeFormat) + "\n");
  // libpng reads 8-bit colour and names the chunk it refused; FFmpeg reads the other kinds.
  const std::string playerReason =
      kind.depth == 8 && kind.colourType == 2 ? "IDAT" : "inflate returned error -3";

  const auto opened = RunCommand(std::string(ZEAPI_CLI_PATH) + " probe '" + whole + "' --json 2>&1");
  EXPECT_EQ(opened.exit_code, 0) << opened.output;
  EXPECT_NE(opened.output.find("{\"result\":0"), std::string::npos) << opened.output;
  EXPECT_NE(opened.output.find("\"width\":" + std::to_string(tavtest::kPngWidth) +
                               ",\"height\":" + std::to_string(tavtest::kPngHeight)),
            std::string::npos)
      << opened.output;

  const auto refused = RunCommand(std::string(ZEAPI_CLI_PATH) + " probe '" + broken + "' --json 2>&1");
  EXPECT_NE(refused.exit_code, 0) << refused.output;
  EXPECT_EQ(refused.output.find("{\"result\":0"), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find("Picture " + broken + " cannot be decoded"), std::string::npos)
      << refused.output;
  EXPECT_NE(refused.output.find(playerReason), std::string::npos) << refused.output;

  const auto taken = RunCommand(SnapshotCommand(whole, shot));
  EXPECT_EQ(taken.exit_code, 0) << taken.output;
  EXPECT_EQ(RunCommand("identify -format %wx%h '" + shot + "' 2>&1").output,
            std::to_string(tavtest::kPngWidth) + "x" + std::to_string(tavtest::kPngHeight));
  std::filesystem::remove(shot);

  const auto none = RunCommand(SnapshotCommand(broken, shot));
  EXPECT_NE(none.exit_code, kTimedOut) << "the snapshot waited for a picture that could not come";
  EXPECT_NE(none.exit_code, 0) << none.output;
  EXPECT_NE(none.output.find("Picture " + broken + " cannot be decoded"), std::string::npos) << none.output;
  EXPECT_NE(none.output.find("inflate returned error -3"), std::string::npos) << none.output;
  EXPECT_FALSE(std::filesystem::exists(shot));
}

INSTANTIATE_TEST_SUITE_P(Png, BrokenPictures, testing::ValuesIn(tavtest::kPngKinds),
                         [](const testing::TestParamInfo<PngKind>& info) {
                           return std::string(info.param.name);
                         });

// A moving file (PNG frames in AVI, which keeps no checksums) none of whose frames inflate: the
// snapshot fails once the decoder has been through the file, not when the wait for the render ends.
TEST(BrokenPicturesSnapshot, FailsAsSoonAsTheDecoderGivesUp) {
  tavtest::ScratchDir scratch;
  const std::string movie = (scratch / "moving.avi").string(), shot = (scratch / "shot.png").string();
  tavtest::RunChecked("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 1 -c:v png '" + movie +
                      "'");
  std::string bytes;
  {
    std::ifstream in(movie, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  int damaged = 0;
  for (size_t at = bytes.find("IDAT"); at != std::string::npos; at = bytes.find("IDAT", at + 4), ++damaged)
    bytes[at + 4 + 2] = 0x07;
  ASSERT_GE(damaged, 10);
  Write(movie, bytes);
  const auto none = RunCommand(SnapshotCommand(movie, shot, "--time 0.5"));
  EXPECT_NE(none.exit_code, kTimedOut) << "the snapshot waited for a picture that could not come";
  EXPECT_NE(none.exit_code, 0) << none.output;
  EXPECT_NE(none.output.find("No picture of " + movie + " at 0.500 s: the decoder gave none"),
            std::string::npos)
      << none.output;
  EXPECT_FALSE(std::filesystem::exists(shot));
}

// JPEGs libjpeg gives up on before it decodes anything (a scan header cut short, a scan of a
// component the frame lacks) fail on the player (play, as a media cue opens them), on the thumbnail
// renderer (snapshot) and on the still decoder alike, in djpeg's words, leaving no picture: FFmpeg's
// decoder opened each as a flat green one. Their neighbours open and show what a decoder reads: the
// file cut past that scan header's table selectors (the decode finds no data) or in its data, as the
// still decoder shows them, and kinds TurboJPEG does not read but FFmpeg's decoder does (lossless,
// luma sampled 3 x 1), as ffmpeg and djpeg read them.
TEST(BrokenJpegs, FailOnEveryRoadWhereNothingDecodesAndShowWhatDecodesElsewhere) {
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  struct Row {
    std::string name, file;
    bool refused;
    std::string referee;  // the picture the shown file's must equal (the still decoder's where empty)
  };
  std::vector<Row> rows;
  auto write = [&](const std::string& bytes) {
    const std::string file = dir + "/row" + std::to_string(rows.size()) + ".jpg";
    Write(file, bytes);
    return file;
  };
  const char* const gradient = "gradient:#3060C0-#C08020";
  for (const tavtest::JpegDamage& damage : tavtest::kJpegDamages) {
    if (damage.shown) continue;
    const std::string cut =
        tavtest::CutJpeg(damage, tavtest::MakeJpeg(damage, "21x37", gradient, dir + "/whole.jpg"));
    ASSERT_FALSE(cut.empty()) << damage.name;
    rows.push_back({damage.name, write(cut), true, ""});
  }
  for (const int into : {11, 20}) {
    const tavtest::JpegDamage damage{"", "ppm:- | cjpeg -sample 2x2", 1, into, true};
    const std::string cut =
        tavtest::CutJpeg(damage, tavtest::MakeJpeg(damage, "21x37", gradient, dir + "/whole.jpg"));
    ASSERT_FALSE(cut.empty());
    rows.push_back(
        {"sequential 4:2:0 cut " + std::to_string(into) + " bytes into its scan", write(cut), false, ""});
  }
  {
    const std::string file = dir + "/lossless.jpg", referee = dir + "/lossless-ffmpeg.png";
    tavtest::RunChecked(
        "convert -size 48x32 " + std::string(gradient) +
        " -depth 8 ppm:- | ffmpeg -v error -y -nostdin -f ppm_pipe -i - -c:v ljpeg -pix_fmt bgr24 '" + file +
        "' && ffmpeg -v error -y -nostdin -i '" + file + "' '" + referee + "'");
    rows.push_back({"lossless RGB", file, false, referee});
  }
  {
    const std::string file = dir + "/three.jpg", referee = dir + "/three-djpeg.ppm";
    tavtest::RunChecked("convert -size 48x32 " + std::string(gradient) +
                        " -depth 8 ppm:- | cjpeg -sample 3x1,1x1,1x1 > '" + file + "' && djpeg -ppm '" +
                        file + "' > '" + referee + "'");
    rows.push_back({"luma sampled 3 x 1", file, false, referee});
  }
  // Each road's run of each file in one batch, each with its own bound; the snapshot waits as long as
  // it may, so that one that waits for a picture that cannot come fails the row by its bound.
  const char* const roads[] = {"play", "snapshot", "still"};
  std::vector<std::string> commands;
  for (const Row& row : rows)
    for (const char* road : roads) {
      const std::string options = std::string(road) == "play"       ? " --frames 1"
                                  : std::string(road) == "snapshot" ? " --wait-ms 3600000"
                                                                    : "";
      commands.push_back(std::string(road) + " '" + row.file + "'" + options + " --out '" + row.file + "." +
                         road + ".png'");
    }
  const std::vector<tavtest::CommandResult> results =
      tavtest::RunToolBatch(ZEAPI_CLI_PATH, commands, {.folder = dir, .rowTimeout = 120});
  std::string pairs;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    // libjpeg's last words on the file, as djpeg prints them.
    std::string says;
    {
      std::istringstream lines(RunCommand("djpeg '" + row.file + "' 2>&1 >/dev/null").output);
      for (std::string line; std::getline(lines, line);)
        if (!line.empty()) says = line;
    }
    for (size_t j = 0; j < std::size(roads); ++j) {
      SCOPED_TRACE(roads[j]);
      const tavtest::CommandResult& run = results[i * std::size(roads) + j];
      const std::string picture = row.file + "." + roads[j] + ".png";
      EXPECT_NE(run.exit_code, kTimedOut) << run.output;
      const bool still = j == 2;
      // The still decoder is TurboJPEG alone: the kinds only FFmpeg reads are not its.
      if (row.refused || (still && !row.referee.empty())) {
        EXPECT_NE(run.exit_code, 0) << run.output;
        EXPECT_FALSE(std::filesystem::exists(picture));
        if (row.refused && !still) {
          ASSERT_FALSE(says.empty());
          EXPECT_NE(run.output.find("Picture " + row.file + " cannot be decoded: " + says), std::string::npos)
              << run.output;
        }
        continue;
      }
      EXPECT_EQ(run.exit_code, 0) << run.output;
      if (!still)
        pairs += " '" + picture + "' '" + (row.referee.empty() ? row.file + ".still.png" : row.referee) + "'";
    }
  }
  // Each shown picture against its referee, as Pillow reads both: the same size, and the still
  // decoder's picture exactly (the same planes through the same conversion), another decoder's closely.
  const std::vector<tavtest::StillComparison> compared = tavtest::CompareStills(pairs);
  size_t next = 0;
  for (const Row& row : rows) {
    if (row.refused) continue;
    for (const char* road : {"play", "snapshot"}) {
      SCOPED_TRACE(row.name + " through " + road);
      ASSERT_LT(next, compared.size());
      const tavtest::StillComparison& c = compared[next++];
      EXPECT_EQ(c.ourWidth, c.theirWidth);
      EXPECT_EQ(c.ourHeight, c.theirHeight);
      EXPECT_LE(c.mean, row.referee.empty() ? 0.0 : 3.0);
      EXPECT_LE(c.largest, row.referee.empty() ? 1 : 32);
    }
  }
}

}  // namespace
