// An MP3 with its cover art (an attached picture, as taggers write it) opened as media: the cover is a
// still shown for the sound's length, through zeapi-cli's play (from the start and after seeks),
// decode-frame and snapshot, each picture against ffmpeg's decode of the cover; the sound is ffmpeg's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/ScratchDir.h"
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

}  // namespace
