// An MP3 with its cover art (an attached picture, as taggers write it) opened as media: the cover is a
// still shown for the sound's length, through zeapi-cli's play (from the start and after seeks),
// decode-frame and snapshot, each picture against ffmpeg's decode of the cover; the sound is ffmpeg's.
// A cover cut short shows the part its decode reaches and grey below it, as Pillow reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ScratchDir.h"
#include "support/StillComparison.h"
#include "support/ToolBatch.h"

namespace {

using tavtest::RunCommand;

std::string CoverRgba(const std::string& picture) {
  return RunCommand("test -f '" + picture + "' && ffmpeg -v error -nostdin -i '" + picture +
                    "' -f rawvideo -pix_fmt rgba -")
      .output;
}

// The largest difference of colour between two RGBA pictures of one size, 999 when they are not.
int CoverDifference(const std::string& ours, const std::string& theirs) {
  if (ours.size() != theirs.size() || ours.empty()) return 999;
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i)
    if (i % 4 != 3) worst = std::max(worst, std::abs(static_cast<uint8_t>(ours[i]) - static_cast<uint8_t>(theirs[i])));
  return worst;
}

TEST(CoverArt, AnMp3sCoverIsAStillForTheSoundsLength) {
  tavtest::ScratchDir scratch;
  const std::string cover = (scratch / "cover.png").string(), song = (scratch / "song.mp3").string();
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=s=320x240:d=1 -frames:v 1 '" + cover + "'")
                .exit_code,
            0);
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i sine=f=440:d=5 -i '" + cover +
                       "' -map 0 -map 1 -c:a libmp3lame -c:v png -disposition:v attached_pic -id3v2_version 3 '" +
                       song + "'")
                .exit_code,
            0);
  const std::string theirs = CoverRgba(cover);
  ASSERT_EQ(theirs.size(), 320u * 240 * 4);
  // From the start, after seeks (one near the sound's end), a render on, a thumbnail at several times.
  const std::vector<std::string> rows = {
      "play '" + song + "' --frames 3 --out start.png",
      "play '" + song + "' --seek 2 --frames 1 --out seek.png",
      "play '" + song + "' --seek 4.9 --frames 2 --output-rate 25 --out end.png",
      "decode-frame '" + song + "' --time 3 --out frame.raw --png frame.png",
      "snapshot '" + song + "' --time 0 --size 320x240 --out thumb0.png",
      "snapshot '" + song + "' --time 2.5 --size 320x240 --out thumb2.png"};
  const auto results = tavtest::RunToolBatch(ZEAPI_CLI_PATH, rows, {.folder = scratch.path().string(), .rowTimeout = 60});
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    EXPECT_EQ(results[i].exit_code, 0) << results[i].output;
  }
  for (const char* picture : {"start.png", "seek.png", "end.png", "frame.png", "thumb0.png", "thumb2.png"}) {
    SCOPED_TRACE(picture);
    EXPECT_LE(CoverDifference(CoverRgba((scratch / picture).string()), theirs), 3);
  }
  // The run is the sound's, its rate a video's, not the demuxer's clock.
  const std::string length =
      RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + song + "'").output;
  const std::string probe = RunCommand(std::string(ZEAPI_CLI_PATH) + " probe '" + song + "' --json 2>/dev/null").output;
  EXPECT_NE(probe.find("\"duration\":" + length.substr(0, length.find('.') + 4)), std::string::npos) << probe;
  EXPECT_EQ(probe.find("\"frameRate\":90000"), std::string::npos) << probe;
  // Every sample of ffmpeg's decode plays (48 kHz doubles, as the tool writes them).
  const auto played = RunCommand("cd '" + scratch.path().string() + "' && timeout 60 " + ZEAPI_CLI_PATH +
                                 " audio-dump song.mp3 --out song.raw >/dev/null 2>&1 && stat -c %s song.raw");
  const auto decoded =
      RunCommand("ffmpeg -v error -nostdin -i '" + song + "' -map 0:a -f f64le -ar 48000 - | wc -c");
  EXPECT_EQ(std::atol(played.output.c_str()), std::atol(decoded.output.c_str()));
}

// Music whose cover JPEG is cut at half, as a tagger that ran out of room leaves it: the thumbnail,
// the player and the frame decode show the picture down to where its data ends and grey below, as
// Pillow (libjpeg) reads the same bytes, never the zero samples' flat green. The 4:1:1 cover takes the
// player's other buffers (FFmpeg's, not the player's own planes).
TEST(CoverArt, ACoverCutShortIsGreyWhereItsDataEnds) {
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  const std::string shapes = "/usr/bin/python3 " + std::string(TAV_SOURCE_DIR) + "/tests/tools/still_shapes.py";
  tavtest::RunChecked(shapes + " make '" + dir + "' jpeg420 320x240 && /usr/bin/python3 -c \"from PIL import Image; "
                      "Image.open('" + dir + "/320x240.jpg').save('" + dir + "/ramps.ppm')\" && cjpeg -sample 4x1 '" +
                      dir + "/ramps.ppm' > '" + dir + "/411.jpg'");
  struct Row {
    const char *name, *cover, *sound;
  };
  const Row table[] = {{"song.mp3", "320x240", "-c:a libmp3lame -id3v2_version 3"},
                       {"song.m4a", "320x240", "-c:a aac"},
                       {"song.flac", "320x240", "-c:a flac"},
                       {"sampled411.m4a", "411", "-c:a aac"}};
  const char* const roads[] = {"snapshot", "play", "decode-frame"};
  std::vector<std::string> commands;
  std::string pairs;
  for (const Row& row : table) {
    const std::string whole = dir + "/" + row.cover + ".jpg", cut = dir + "/" + row.name + ".cut.jpg",
                      referee = dir + "/" + row.name + ".pillow.png", song = dir + "/" + row.name;
    std::string bytes;
    {
      std::ifstream in(whole, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 1000u) << whole;
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    tavtest::RunChecked("/usr/bin/python3 -c \"from PIL import Image, ImageFile; ImageFile.LOAD_TRUNCATED_IMAGES = True; "
                        "Image.open('" + cut + "').convert('RGB').save('" + referee + "')\"");
    tavtest::RunChecked("ffmpeg -v error -y -nostdin -f lavfi -i sine=f=440:d=3 -i '" + cut + "' -map 0 -map 1 " +
                        row.sound + " -c:v copy -disposition:v attached_pic '" + song + "'");
    commands.push_back("snapshot '" + song + "' --time 1 --size 320x240 --out '" + song + ".snapshot.png'");
    commands.push_back("play '" + song + "' --frames 1 --out '" + song + ".play.png'");
    commands.push_back("decode-frame '" + song + "' --time 1 --out '" + song + ".raw' --png '" + song +
                       ".decode-frame.png'");
    for (const char* road : roads) pairs += " '" + song + "." + road + ".png' '" + referee + "'";
  }
  const auto results = tavtest::RunToolBatch(ZEAPI_CLI_PATH, commands, {.folder = dir, .rowTimeout = 60});
  for (size_t i = 0; i < commands.size(); ++i) EXPECT_EQ(results[i].exit_code, 0) << commands[i] << results[i].output;
  // Each picture against Pillow's: the same size, the colours close everywhere (the green half of a
  // flat-green miss differs by some 50 on the mean, 128 at most).
  const std::vector<tavtest::StillComparison> compared = tavtest::CompareStills(pairs);
  ASSERT_EQ(compared.size(), std::size(table) * std::size(roads));
  for (size_t i = 0; i < compared.size(); ++i) {
    const tavtest::StillComparison& c = compared[i];
    SCOPED_TRACE(std::string(table[i / std::size(roads)].name) + " through " + roads[i % std::size(roads)]);
    EXPECT_EQ(c.ourWidth, c.theirWidth);
    EXPECT_EQ(c.ourHeight, c.theirHeight);
    EXPECT_LE(c.mean, 1.0);
    EXPECT_LE(c.largest, 24);
  }
}

}  // namespace
