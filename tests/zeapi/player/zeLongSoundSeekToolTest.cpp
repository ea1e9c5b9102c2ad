// Seeks into the last frames of clips whose sound runs on for seconds past the picture (a title over a
// music bed), through zeapi-cli's play, decode-frame and snapshot: the decoder hands out its last
// frames only at the end of the data, which lies behind the rest of the sound, and a streamed
// Matroska file may store the encoder's delayed frames behind all of it. Each picture is held against
// ffmpeg's decode of the file; each row has its own short bound against the wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PictureDifference.h"
#include "PlayerFixture.h"
#include "support/Command.h"
#include "support/Memcheck.h"
#include "support/ScratchDir.h"
#include "support/ToolBatch.h"

namespace {

using tavtest::RunCommand;

constexpr int kLongSoundWidth = 160, kLongSoundHeight = 90;

struct LongSoundClip {
  const char* name;
  double sound;  // seconds of sound under 2 s of picture
  // Written as a stream whose picture's encoder holds its frames until its input ends, which comes
  // after the sound is written: the delayed frames lie behind every sound packet.
  bool delayedFrames = false;
  // Written by ffmpeg as Matroska, not as MP4 (its muxer stores the picture up to 10 s behind the sound).
  bool matroska = false;
};

std::string MakeLongSoundClip(const tavtest::ScratchDir& scratch, const LongSoundClip& clip) {
  const std::string picture = "testsrc2=s=" + std::to_string(kLongSoundWidth) + "x" + std::to_string(kLongSoundHeight) + ":r=25:d=2";
  const std::string sound = "sine=f=440:d=" + std::to_string(clip.sound);
  if (!clip.delayedFrames) {
    const std::string file = (scratch / (std::string(clip.name) + (clip.matroska ? ".mkv" : ".mp4"))).string();
    const int made = RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i " + picture + " -f lavfi -i " + sound +
                                " -c:v libx264 -pix_fmt yuv420p -c:a aac '" + file + "'")
                         .exit_code;
    return made == 0 ? file : "";
  }
  const std::string file = (scratch / (std::string(clip.name) + ".mkv")).string();
  // The raw picture's pipe stays open a while after its last frame: the sound is encoded and written
  // meanwhile (the muxer waits for the picture no more than a tenth of a second).
  const int made =
      RunCommand("(ffmpeg -v error -nostdin -f lavfi -i " + picture +
                 " -f rawvideo -pix_fmt yuv420p -; sleep 4) | ffmpeg -v error -y -nostdin -f rawvideo -pix_fmt "
                 "yuv420p -s " + std::to_string(kLongSoundWidth) + "x" + std::to_string(kLongSoundHeight) +
                 " -r 25 -i - -f lavfi -i " + sound +
                 " -c:v libx264 -threads 1 -x264-params rc-lookahead=10 -c:a aac -max_interleave_delta 100000 "
                 "-f matroska - > '" + file + "'")
          .exit_code;
  return made == 0 ? file : "";
}

std::vector<double> ProbeColumn(const std::string& text) {
  std::vector<double> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line != "N/A") values.push_back(std::strtod(line.c_str(), nullptr));
  return values;
}

// Each frame's start in the player's media time (the container's start counts as 0), in display order.
std::vector<double> FrameStarts(const std::string& file) {
  const double start =
      std::strtod(RunCommand("ffprobe -v error -show_entries format=start_time -of csv=p=0 '" + file + "'")
                      .output.c_str(),
                  nullptr);
  std::vector<double> times = ProbeColumn(RunCommand("ffprobe -v error -select_streams v -show_entries "
                                                "frame=best_effort_timestamp_time -of csv=p=0 '" + file + "'")
                                         .output);
  for (double& t : times) t -= start;
  return times;
}

// The sound's latest time among the packets stored before the picture's last one: how far the
// demuxer reads sound to reach the last frame.
double SoundBeforeLastPicture(const std::string& file) {
  const std::string packets = RunCommand("ffprobe -v error -show_entries packet=codec_type,pts_time -of csv=p=0 '" +
                                         file + "'")
                                  .output;
  double sound = 0.0, before = 0.0;
  std::istringstream lines(packets);
  for (std::string line; std::getline(lines, line);) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const double t = std::strtod(line.c_str() + comma + 1, nullptr);
    if (line.rfind("audio", 0) == 0) sound = std::max(sound, t);
    if (line.rfind("video", 0) == 0) before = sound;
  }
  return before;
}

std::string LongSoundPngPixels(const std::string& png) {
  return RunCommand("test -f '" + png + "' && ffmpeg -v error -nostdin -i '" + png + "' -f rawvideo -pix_fmt rgba -")
      .output;
}

// The sound's length about the queues' depth (some 6 s of packets and samples at 25 fps): its end
// within them, past them, far past them; the streamed file's delayed frames behind all of it.
TEST(LongSoundSeek, TheLastFramesComeAsAnEarlierOnesDo) {
  const LongSoundClip clips[] = {{"even", 2.0}, {"sound-6s", 6.0}, {"sound-10s", 10.0},
                                 {"sound-20s", 20.0}, {"delayed-frames", 10.0, true}};
  tavtest::ScratchDir scratch;
  struct Seek {
    size_t clip;
    int frame;
    double time;
    std::string out;
  };
  std::vector<std::string> files, references;
  std::vector<std::vector<double>> starts;
  std::vector<Seek> seeks;
  for (size_t n = 0; n < std::size(clips); ++n) {
    SCOPED_TRACE(clips[n].name);
    files.push_back(MakeLongSoundClip(scratch, clips[n]));
    ASSERT_FALSE(files.back().empty());
    starts.push_back(FrameStarts(files.back()));
    ASSERT_EQ(starts.back().size(), 50u);
    if (clips[n].delayedFrames) {
      ASSERT_GT(SoundBeforeLastPicture(files.back()), 8.0) << "the muxer wrote the delayed frames elsewhere";
    }
    references.push_back(RunCommand("ffmpeg -v error -nostdin -i '" + files.back() +
                                    "' -vsync passthrough -vf scale=flags=accurate_rnd+full_chroma_int,format=rgba -f rawvideo "
                                    "-pix_fmt rgba -")
                             .output);
    ASSERT_EQ(references.back().size(), static_cast<size_t>(kLongSoundWidth) * kLongSoundHeight * 4 * 50);
    // The last frame, the two before it (held by the decoder until the data ends) and an earlier one.
    for (int frame : {49, 48, 46, 12})
      seeks.push_back({n, frame, starts.back()[frame],
                       (scratch / (std::string(clips[n].name) + "-" + std::to_string(frame))).string()});
  }
  std::vector<std::string> rows;
  for (const Seek& s : seeks) {
    const std::string file = "'" + files[s.clip] + "'", t = std::to_string(s.time);
    rows.push_back("play " + file + " --seek " + t + " --frames 1 --out '" + s.out + ".play.png'");
    rows.push_back("play " + file + " --seek " + t + " --frames 2 --output-rate 25 --out '" + s.out + ".next.png'");
    rows.push_back("decode-frame " + file + " --time " + t + " --out '" + s.out + ".raw' --png '" + s.out +
                   ".decode.png'");
    rows.push_back("snapshot " + file + " --time " + t + " --size " + std::to_string(kLongSoundWidth) + "x" +
                   std::to_string(kLongSoundHeight) + " --out '" + s.out + ".snapshot.png'");
  }
  // A row takes a second or two on a loaded machine; waiting on the sound took a minute and more.
  const auto results =
      tavtest::RunToolBatch(ZEAPI_CLI_PATH, rows, {.folder = scratch.path().string(), .rowTimeout = 30});
  const struct {
    const char* path;
    int later;  // frames after the one sought
  } paths[] = {{"play", 0}, {"next", 1}, {"decode", 0}, {"snapshot", 0}};
  for (size_t i = 0; i < seeks.size(); ++i) {
    const Seek& s = seeks[i];
    for (size_t p = 0; p < std::size(paths); ++p) {
      const size_t row = i * std::size(paths) + p;
      SCOPED_TRACE(rows[row]);
      EXPECT_EQ(results[row].exit_code, 0) << results[row].output;
      const int due = std::min(49, s.frame + paths[p].later);
      EXPECT_EQ(playertest::NearestFrame(LongSoundPngPixels(s.out + "." + paths[p].path + ".png"),
                                         references[s.clip],
                                         static_cast<size_t>(kLongSoundWidth) * kLongSoundHeight * 4),
                due);
    }
  }
}

// A stepped player of a clip whose sound runs 8 s past its 2 s of picture, its clock standing (a
// seek's), its sound taken by the test.
class LongSoundPlayer : public playertest::PlayerTest {
 protected:
  // The last frame comes within a second or two: a demuxer that read no further than the full sound
  // queue would have the seek wait for it until its own bound and every retry ran out (110 s at a
  // tool's wait). The test bounds the answer itself, a few seconds, and then has the seek give up.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  static constexpr int kSeekBoundMs = 20000;
#else
  static constexpr int kSeekBoundMs = 5000;
#endif

  void SetUp() override {
    playertest::PlayerTest::SetUp();
    file = MakeLongSoundClip(scratch, {"sound-10s", 10.0});
    ASSERT_FALSE(file.empty());
    starts = FrameStarts(file);
    ASSERT_EQ(starts.size(), 50u);
    last = starts.back();
    player = std::make_unique<zeMediaPlayer>(device.get());
    player->handToGPU = false;
    player->seekWaitMs = kSeekBoundMs;
    ASSERT_EQ(player->Open(file), 0);
    ASSERT_TRUE(playertest::WaitFor([&] { return player->demuxStarted.load(); }));
    client = Client();
    ASSERT_NE(client, nullptr);
    channels = client->SourceChannels(0);
    ASSERT_GT(channels, 0);
  }
  void TearDown() override { player.reset(); }

  // An exact seek, answered within the test's bound: whether it reached its frame.
  void SeekInTime(double time) {
    std::atomic<bool> answered{false};
    int sought = -1;
    std::thread seek([&] {
      sought = player->Seek(time, true);
      answered = true;
    });
    const bool inTime = playertest::WaitFor([&] { return answered.load(); }, kSeekBoundMs + 3000);
    // A seek still waiting stops at its next retry.
    if (!inTime) player->scrubStop = 1;
    seek.join();
    ASSERT_TRUE(inTime) << "the seek to " << time << " did not answer within " << kSeekBoundMs + 3000
                        << " ms";
    ASSERT_EQ(sought, 0) << "the seek to " << time << " found no frame";
    EXPECT_NEAR(player->GetPosition(), time, 1e-6);
  }

  // The sound the client takes up to `until`: every buffer should start where the one before ended (a
  // buffer's bytes are 48 kHz doubles).
  void ExpectSoundInOrder(double from, double until) {
    double first = -1.0, reach = -1.0, worstGap = 0.0;
    ASSERT_TRUE(playertest::WaitFor(
        [&] {
          client->Drain(0, [&](const double*, int bytes, double time) {
            if (first < 0.0) first = time;
            if (reach >= 0.0) worstGap = std::max(worstGap, std::abs(time - reach));
            reach = time + bytes / (8.0 * channels * 48000.0);
          });
          return reach >= until;
        },
        30000))
        << "the sound reached " << reach;
    EXPECT_NEAR(first, from, 0.03);
    EXPECT_LT(worstGap, 0.001);
  }

  tavtest::ScratchDir scratch;
  std::string file;
  std::vector<double> starts;  // the frames' times
  double last = 0.0;
  std::unique_ptr<zeMediaPlayer> player;
  zeManualAudioClient* client = nullptr;
  int channels = 0;
};

// The exact seek to the last frame shows it, and the sound from there to the end of the file comes
// whole and in order, the part the demuxer held while it read on for the last frames among it.
TEST_F(LongSoundPlayer, ASeekToTheLastFrameShowsItAndTheHeldSoundFollowsInOrder) {
  SeekInTime(last);
  ExpectSoundInOrder(last, 9.9);
}

// A jump back while the demuxer holds the sound it read on past for the last frames (the client took
// none of it): the sound after the jump is its time's, none of the sound held before it.
TEST_F(LongSoundPlayer, AJumpBackFromTheLastFramePlaysTheSoundOfItsOwnTime) {
  SeekInTime(last);
  SeekInTime(starts[12]);
  ExpectSoundInOrder(starts[12], 4.0);
}

// A seek in a Matroska file ffmpeg wrote of a 2 s picture under 20 or 60 s of sound, whose muxer stores
// the picture's packets seconds behind the sound's: the demuxer reads through that sound, held, to the
// frame sought without standing still between the video decoder's packets (it stood a round of the two
// threads' waits a packet, some 40 ms a frame: a second and more for a seek an MP4 answers at once).
// Counted, not timed: the rounds the demuxer stood while the seek waited; an MP4, read by time, too.
TEST_F(LongSoundPlayer, ASeekReadsThroughTheSoundStoredBeforeThePictureWithoutStanding) {
  const LongSoundClip clips[] = {{"mkv-20s", 20.0, false, true}, {"mkv-60s", 60.0, false, true}, {"mp4-20s", 20.0}};
  tavtest::ScratchDir scratch;
  for (const LongSoundClip& clip : clips) {
    SCOPED_TRACE(clip.name);
    const std::string file = MakeLongSoundClip(scratch, clip);
    ASSERT_FALSE(file.empty());
    const std::vector<double> starts = FrameStarts(file);
    ASSERT_EQ(starts.size(), 50u);
    if (clip.matroska) {
      ASSERT_GT(SoundBeforeLastPicture(file), 8.0) << "the muxer stored the picture by its sound";
    }
    for (const int frame : {25, 49}) {
      SCOPED_TRACE(frame);
      auto player = std::make_unique<zeMediaPlayer>(device.get());
      player->handToGPU = false;
      player->seekWaitMs = 60000;
      ASSERT_EQ(player->Open(file), 0);
      ASSERT_TRUE(playertest::WaitFor([&] { return player->demuxStarted.load(); }));
      player->seekStandingRounds = 0;
      player->Seek(starts[frame], true);
      EXPECT_NEAR(player->GetPosition(), starts[frame], 1e-6);
      EXPECT_LE(player->seekStandingRounds.load(), 2);
    }
  }
}

// The sound the demuxer holds while it reads on for the last frames, under memcheck: a seek to the last
// frame played a frame on, and one in the file whose delayed frames lie behind the sound.
TEST(LongSoundSeekMemcheck, TheHeldSoundIsWrittenAndLetGoInsideItsPackets) {
  TAV_SKIP_WITHOUT_MEMCHECK();
  tavtest::ScratchDir scratch;
  std::vector<std::string> rows;
  for (const LongSoundClip& clip : {LongSoundClip{"sound-10s", 10.0}, LongSoundClip{"delayed-frames", 10.0, true}}) {
    const std::string file = MakeLongSoundClip(scratch, clip);
    ASSERT_FALSE(file.empty());
    const std::string last = std::to_string(FrameStarts(file).back());
    rows.push_back("play '" + file + "' --seek " + last + " --frames 2 --out '" + file + ".png'");
    rows.push_back("decode-frame '" + file + "' --time " + last + " --out '" + file + ".raw'");
  }
  const auto results = tavtest::RunToolBatch(ZEAPI_CLI_PATH, rows,
                                             {.folder = scratch.path().string(), .rowTimeout = 400, .memcheck = true});
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    EXPECT_EQ(results[i].exit_code, 0) << results[i].output;
  }
}

}  // namespace
