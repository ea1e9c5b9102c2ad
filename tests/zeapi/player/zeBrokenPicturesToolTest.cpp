// PNGs of every kind, whole and with image data that no longer inflates, through zeapi-cli's probe
// (the media player's open, as a picture cue opens) and snapshot (the thumbnail renderer's open and
// picture): a whole one opens at its size, a broken one fails with the decoder's reason. A snapshot
// of a file whose decoder gives no picture fails as soon as it has given up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "PlayerFixture.h"
#include "support/PngKinds.h"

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

}  // namespace
