// Files made for streaming and sounds that end between frames: exact seeks in a fragmented MP4
// show the frame due (frame k a flat grey of 16 + 2k, its time from ffprobe), and the player's
// sound holds as many samples as ffmpeg's own decode of the file at 48 kHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "PlayerFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/device/zeTexture.h"

namespace {

using playertest::Media;
using playertest::PlayerTest;

// The presentation times of the file's pictures, in order, as ffprobe reads them.
std::vector<double> PictureTimes(const std::string& file) {
  std::istringstream lines(tavtest::RunCommand("ffprobe -v error -select_streams v -show_entries frame=pts_time -of "
                                               "csv=p=0 '" + file + "'")
                               .output);
  std::vector<double> times;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) times.push_back(std::stod(line));
  std::sort(times.begin(), times.end());
  return times;
}

struct FragmentSeek {
  double time;
  int frame;  // the picture whose time is due
};

void PrintTo(const FragmentSeek& c, std::ostream* out) { *out << c.time << " s: frame " << c.frame; }

class FragmentedSeek : public PlayerTest, public ::testing::WithParamInterface<FragmentSeek> {};

// The first fragment holds frames 0 to 14 (shown 0.067 to 0.533 s), the second begins with frame 15
// (0.567 s) and is decoded from 0.5 s on: a target from 0.5 s to 0.533 s lies in the first one.
TEST_P(FragmentedSeek, ShowsTheFrameDue) {
  const FragmentSeek c = GetParam();
  const std::string file = Media("numbered_frag.mp4");
  const std::vector<double> times = PictureTimes(file);
  ASSERT_EQ(times.size(), 90u);
  ASSERT_LT(std::fabs(times[static_cast<size_t>(c.frame)] - c.time), 1.0 / 60.0) << "the table's frame is due then";
  auto player = Open("numbered_frag.mp4");
  ASSERT_EQ(player->Seek(c.time, true), 0);
  ASSERT_EQ(player->UpdateShownFrame(false), 0);
  ASSERT_NE(player->ShownFrame(), nullptr);
  const zeTexture* luma = player->ShownFrame()->buffer->planeTextures[0];
  const int grey = luma->desc.buffer[60 * luma->desc.pitch + 80];
  EXPECT_EQ((grey - 16 + 1) / 2, c.frame) << "grey " << grey;
  EXPECT_NEAR(player->ShownFrame()->time, times[static_cast<size_t>(c.frame)], 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Times, FragmentedSeek,
                         ::testing::Values(FragmentSeek{0.067, 0}, FragmentSeek{0.467, 12}, FragmentSeek{0.5, 13},
                                           FragmentSeek{0.533, 14}, FragmentSeek{0.567, 15},
                                           FragmentSeek{1.0, 28}, FragmentSeek{1.5, 43}, FragmentSeek{2.5, 73},
                                           FragmentSeek{2.967, 87}),
                         [](const ::testing::TestParamInfo<FragmentSeek>& info) {
                           return "At" + std::to_string(static_cast<int>(std::lround(info.param.time * 1000))) + "ms";
                         });

class MediaAudioEnd : public ::testing::TestWithParam<const char*> {};

// Every sample to the end: the decoder drained at the end of the data (what it holds back), the
// resampler's filter flushed (17 samples of 44.1 kHz sound) and AAC running 60 ms past the last
// frame's start, against ffmpeg's decode resampled to 48 kHz, sample for sample; files without
// pictures through the audio player.
TEST_P(MediaAudioEnd, HoldsAsManySamplesAsFFmpegsDecode) {
  tavtest::ScratchDir scratch;
  const std::string file = Media(GetParam());
  const std::string ours = (scratch / "ours.f64").string();
  ASSERT_EQ(tavtest::RunCommand(std::string(ZEAPI_CLI_PATH) + " audio-dump '" + file + "' --out " + ours +
                                " 2>/dev/null")
                .exit_code,
            0);
  const size_t theirs =
      tavtest::RunCommand("ffmpeg -v error -i '" + file + "' -vn -ar 48000 -ac 1 -f s16le -").output.size() / 2;
  ASSERT_GT(theirs, 140000u);
  EXPECT_EQ(std::filesystem::file_size(ours) / 8, theirs);
}

INSTANTIATE_TEST_SUITE_P(Files, MediaAudioEnd,
                         ::testing::Values("numbered_frag.mp4", "end_flac.mkv", "end_mp3.mkv", "end_alac.mov",
                                           "end_audio.flac", "end_audio.mp3"));

}  // namespace
