// The audio file player on the manual clock: opening (tags, streams, refusals), the in and out
// points, seeks, scrubbing, the play rate, the end modes with their events, the decoded samples
// against ffmpeg's decode, and the waveform capture. Fixtures are written by ffmpeg when the suite
// starts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FFprobe.h"
#include "PlayerFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/base/zeEventManager.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/player/zeAudioPlayer.h"
#include "zeapi/texobj/zeTexObjTargets.h"

namespace {

using playertest::LogCapture;
using playertest::WaitFor;

tavtest::ScratchDir* g_media = nullptr;

std::string AudioMedia(const std::string& name) { return (*g_media / name).string(); }

void MakeAudioMedia(const std::string& folder) {
  const std::string f = "cd '" + folder + "' && ffmpeg -v error -y -nostdin ";
  const char* commands[] = {
      "-f lavfi -i sine=f=440:sample_rate=44100 -t 5 -c:a libmp3lame -metadata artist=Ann -metadata title=Tone "
      "tagged.mp3",
      // Ogg Opus: the tags are the stream's.
      "-f lavfi -i sine=f=440:sample_rate=48000 -t 2 -c:a libopus -metadata artist=Ann -metadata title=Tone "
      "tagged.opus",
      "-f lavfi -i sine=f=1000:sample_rate=44100 -f lavfi -i sine=f=500:sample_rate=44100 -t 6 "
      "-filter_complex amerge=inputs=2 -c:a aac -b:a 192k aac44.m4a",
      "-f lavfi -i sine=f=300:sample_rate=48000 -t 3 -ac 6 -c:a flac surround.flac",
      "-f lavfi -i sine=f=600:sample_rate=48000 -t 3 -ac 2 -c:a pcm_s16le plain.wav",
      "-f lavfi -i sine=f=200 -f lavfi -i sine=f=400:sample_rate=22050 -f lavfi -i sine=f=800 -t 3 -map 0 -map 1 "
      "-map 2 -c:a flac -ac:a:0 1 -ac:a:1 2 -ac:a:2 2 three.mkv",
      "-f lavfi -i sine=f=200 -f lavfi -i sine=f=400 -f lavfi -i sine=f=800 -t 2 -map 0 -map 1 -map 2 -c:a flac "
      "-ac 6 eighteen.mkv",
      "-f lavfi -i testsrc2=size=64x48:rate=25 -t 1 -c:v libx264 -preset ultrafast video_only.mp4",
      "-f lavfi -i sine=f=600:sample_rate=48000 -t 0.3 -c:a pcm_s16le short.wav",
      // More records (1,024 samples each) than a sample queue has slots.
      "-f lavfi -i sine=f=440:sample_rate=44100 -t 50 -c:a aac -b:a 128k long.m4a",
      // Stereo: a sine on the left, silence on the right.
      "-f lavfi -i sine=f=250:sample_rate=48000 -f lavfi -i anullsrc=r=48000:cl=mono -t 3 "
      "-filter_complex \"[0:a][1:a]join=inputs=2:channel_layout=stereo\" -c:a pcm_s16le left_only.wav",
  };
  for (const char* command : commands) tavtest::RunCommand(f + command + " 2>&1");
  std::ofstream(folder + "/not_media.mp3") << "plain words, not sound";
  std::ofstream(folder + "/empty.wav");
}

// The events the player raises, counted.
struct Events {
  int ends = 0;
  std::vector<int> loops;
  static void OnEnd(const void* observer, const void*, int32_t, int32_t) {
    ++static_cast<Events*>(const_cast<void*>(observer))->ends;
  }
  static void OnLoop(const void* observer, const void*, int32_t, int32_t, int32_t value) {
    static_cast<Events*>(const_cast<void*>(observer))->loops.push_back(value);
  }
  // The end event is let go once it fires: it is armed again before every frame.
  void Arm(zeTexObj& object) {
    zeBaseEvent end;
    end.type = zeBaseEvent::kMediaDidEnd;
    end.observer = this;
    end.callback = reinterpret_cast<void*>(&OnEnd);
    if (!object.events->HasEvent(end)) object.events->AddEvent(end);
    zeBaseEvent loop;
    loop.type = zeBaseEvent::kMediaDidLoop;
    loop.observer = this;
    loop.callback = reinterpret_cast<void*>(&OnLoop);
    if (!object.events->HasEvent(loop)) object.events->AddEvent(loop);
  }
};

class AudioPlayer : public playertest::PlayerTest {
 protected:
  static void SetUpTestSuite() {
    g_media = new tavtest::ScratchDir();
    MakeAudioMedia(g_media->path().string());
  }
  static void TearDownTestSuite() {
    delete g_media;
    g_media = nullptr;
  }

  std::unique_ptr<zeAudioPlayer> Make(int mode = 0) {
    auto player = std::make_unique<zeAudioPlayer>(device.get(), nullptr);
    player->SetAudioPlayerMode(mode);
    return player;
  }
  std::unique_ptr<zeAudioPlayer> OpenAudio(const std::string& name, int mode = 0) {
    auto player = Make(mode);
    EXPECT_EQ(player->Open(AudioMedia(name)), 0) << name;
    return player;
  }
  // One frame at clock time t.
  void Frame(zeAudioPlayer& player, double t, Events* events = nullptr) {
    if (events) events->Arm(player);
    Client()->clock = t;
    player.PreRender(t, ++frame_);
  }
  long frame_ = 0;
};

TEST_F(AudioPlayer, OpensEachKindWithItsFacts) {
  struct Case {
    const char* name;
    int channels;
    int streams;
    const char* codec;
    const char* title;
    const char* artist;
  } cases[] = {
      {"tagged.mp3", 1, 1, "mp3", "Tone", "Ann"},
      {"tagged.opus", 1, 1, "opus", "Tone", "Ann"},
      {"aac44.m4a", 2, 1, "aac", "aac44.m4a", "unknown"},
      {"surround.flac", 6, 1, "flac", "surround.flac", "unknown"},
      {"plain.wav", 2, 1, "pcm_s16le", "plain.wav", "unknown"},
      {"three.mkv", 5, 3, "flac", "three.mkv", "unknown"},
  };
  for (const Case& c : cases) {
    auto player = OpenAudio(c.name);
    const playertest::FFprobe probe(AudioMedia(c.name));
    EXPECT_NEAR(player->GetDuration(), std::stod(probe.Get("format.duration")), 1e-3) << c.name;
    EXPECT_EQ(player->GetAudioChannelCount(), c.channels) << c.name;
    EXPECT_EQ(player->StreamCount(), c.streams) << c.name;
    EXPECT_EQ(player->GetCodecName(), c.codec) << c.name;
    EXPECT_EQ(player->DisplayName(), c.title) << c.name;
    EXPECT_EQ(player->Artist(), c.artist) << c.name;
    EXPECT_EQ(player->GetName(), c.name) << "the audio object keeps the file name";
    EXPECT_EQ(player->objectKind, 3);
    EXPECT_EQ(Client()->SourceChannels(c.streams - 1) > 0, true) << c.name;
  }
}

TEST_F(AudioPlayer, RefusesWhatItCannotPlay) {
  struct Case {
    const char* name;
    bool expectLog;
  } cases[] = {{"video_only.mp4", false}, {"missing.wav", true}, {"not_media.mp3", true},
               {"empty.wav", true},       {"", true}};
  for (const Case& c : cases) {
    LogCapture log;
    auto player = Make();
    const std::string path = std::string(c.name).empty() ? g_media->path().string() : AudioMedia(c.name);
    const int result = player->Open(path);
    EXPECT_NE(result, 0) << c.name;
    if (!c.expectLog) {
      EXPECT_EQ(result, -1) << "a file without an audio stream";
      EXPECT_EQ(log.Count(""), 0) << "nothing is logged for it";
    }
  }
}

// The mixer takes 16 channels: of three six-channel streams the third is left out, with one line.
TEST_F(AudioPlayer, LimitsStreamsToSixteenChannels) {
  LogCapture log;
  auto player = OpenAudio("eighteen.mkv");
  EXPECT_EQ(player->StreamCount(), 2);
  EXPECT_EQ(player->GetAudioChannelCount(), 12);
  EXPECT_EQ(log.Count("ignored"), 1);
}

TEST_F(AudioPlayer, InAndOutPoints) {
  struct Case {
    double in, out;
    int result;
    double wantIn, wantOut;
  } cases[] = {
      {2.0, 2.0, 0, 0.0, 6.0},   // equal: nothing stored
      {7.0, 9.0, -1, 0.0, 6.0},  // nothing left after clamping
      {-1.0, 4.5, 0, 0.0, 6.0},  // less than 2 s before the end becomes the end
      {1.0, 3.0, 0, 1.0, 3.0},
  };
  for (const Case& c : cases) {
    auto player = OpenAudio("aac44.m4a");
    ASSERT_TRUE(WaitFor([&] { return player->GetDuration() > 5.9; }));
    EXPECT_EQ(player->SetInOut(c.in, c.out), c.result) << c.in << " " << c.out;
    EXPECT_DOUBLE_EQ(player->inPoint.load(), c.wantIn);
    EXPECT_DOUBLE_EQ(player->outPoint.load(), c.wantOut);
    EXPECT_DOUBLE_EQ(player->GetDuration(), c.wantOut) << "the duration follows the out point";
  }
  // Later out points can only shrink the range.
  auto player = OpenAudio("aac44.m4a");
  EXPECT_EQ(player->SetInOut(0.0, 3.0), 0);
  EXPECT_EQ(player->SetInOut(0.0, 3.5), 0);
  EXPECT_DOUBLE_EQ(player->outPoint.load(), 3.0);
}

TEST_F(AudioPlayer, PointsGivenBeforeOpenApplyWhenTheDemuxerStarts) {
  auto player = Make();
  EXPECT_EQ(player->SetInOut(1.5, 3.0), 0);
  ASSERT_EQ(player->Open(AudioMedia("aac44.m4a")), 0);
  ASSERT_TRUE(WaitFor([&] { return player->outPoint.load() == 3.0; }));
  EXPECT_DOUBLE_EQ(player->inPoint.load(), 1.5);
  EXPECT_DOUBLE_EQ(Client()->clock.load(), 1.5) << "the client starts at the in point";
  // The first samples decoded are those of the in point.
  double first = -1.0;
  ASSERT_TRUE(WaitFor([&] {
    Client()->Drain(0, [&](const double*, int, double time) {
      if (first < 0) first = time;
    });
    return first >= 0;
  }));
  EXPECT_NEAR(first, 1.5, 0.1);
}

TEST_F(AudioPlayer, SeeksAndScrubs) {
  auto player = OpenAudio("aac44.m4a");
  player->Seek(2.0, true);
  EXPECT_DOUBLE_EQ(Client()->clock.load(), 2.0);
  const int stops = Client()->stops.load();
  player->Seek(2.0, true);
  EXPECT_EQ(Client()->stops.load(), stops) << "a seek to the position returns at once";
  player->Seek(100.0, true);
  EXPECT_DOUBLE_EQ(Client()->clock.load(), player->GetDuration() - 0.5);

  // Play and Pause while scrubbing do nothing; the end of a scrub resumes only what played.
  player->Play();
  ASSERT_EQ(player->IsPlaying(), 1);
  player->BeginScrub(1.0);
  EXPECT_EQ(player->IsPlaying(), 0);
  EXPECT_TRUE(player->IsScrubbing());
  player->Pause();
  player->Play();
  EXPECT_EQ(player->IsPlaying(), 0);
  player->EndScrub(1.5);
  EXPECT_EQ(player->IsPlaying(), 1);
  EXPECT_DOUBLE_EQ(Client()->clock.load(), 1.5);
  player->Pause();
  player->BeginScrub(0.5);
  player->EndScrub(0.7);
  EXPECT_EQ(player->IsPlaying(), 0);

  player->SetPlayRate(0.05f);
  EXPECT_FLOAT_EQ(player->GetPlayRate(), 0.1f);
}

// A file shorter than the seek margin would aim before its start: the client never goes below 0.
TEST_F(AudioPlayer, SeekNeverAimsBeforeTheStart) {
  auto player = OpenAudio("short.wav");
  player->Seek(0.2, true);
  EXPECT_DOUBLE_EQ(Client()->clock.load(), 0.0);
  player->Seek(-4.0, true);
  EXPECT_GE(Client()->clock.load(), 0.0);
}

// End modes on the manual clock over the range 1 to 3 of a 6 s file: events 3 (end) and 4 (loop,
// with its count), where the player stands and whether it plays.
TEST_F(AudioPlayer, EndModes) {
  struct Case {
    int mode, repeat;
    float duration;
    std::vector<double> clock;
    int ends;
    std::vector<int> loops;
    bool playing;
  } cases[] = {
      {0, 0, 0.0f, {1.0, 2.0, 3.0, 3.1}, 1, {}, false},
      {1, 0, 0.0f, {1.0, 3.0, 1.5, 3.0, 1.2}, 2, {1, 2}, true},
      {2, 3, 0.0f, {1.0, 3.0, 2.0, 3.0, 2.0, 3.0, 1.0}, 4, {1, 2, 3}, false},
      {3, 0, 3.0f, {1.0, 3.0, 2.0, 2.5}, 2, {1}, false},
  };
  for (const Case& c : cases) {
    auto player = Make();
    _playbackBehaviorProps behaviour;
    behaviour.behavior = c.mode;
    behaviour.loopCount = c.repeat;
    behaviour.loopDuration = c.duration;
    player->SetPlaybackBehavior(&behaviour);
    player->SetInOut(1.0, 3.0);
    ASSERT_EQ(player->Open(AudioMedia("aac44.m4a")), 0);
    ASSERT_TRUE(WaitFor([&] { return player->outPoint.load() == 3.0; }));
    player->Play();
    Events events;
    for (double t : c.clock) {
      // A loop puts the clock back at the in point; the next frames go on from there.
      Frame(*player, t, &events);
    }
    EXPECT_EQ(events.ends, c.ends) << "mode " << c.mode;
    EXPECT_EQ(events.loops, c.loops) << "mode " << c.mode;
    EXPECT_EQ(player->IsPlaying() == 1, c.playing) << "mode " << c.mode;
    EXPECT_EQ(player->loopIteration, static_cast<int>(c.loops.size())) << "mode " << c.mode;
  }
}

// What the decoder hands the mixer, joined, equals ffmpeg's 48 kHz decode of the same range.
double SnrDb(const std::vector<double>& ours, const std::vector<double>& theirs, int* lagOut) {
  // The lag with the least difference (a tone correlates as well one period away).
  int bestLag = 0;
  double best = 1e300;
  const int window = 4000;
  for (int lag = -200; lag <= 200; ++lag) {
    double sum = 0.0;
    for (int i = 2000; i < 2000 + window; ++i) {
      const int j = i + lag;
      const double other = j >= 0 && j < static_cast<int>(theirs.size()) ? theirs[j] : 0.0;
      const double mine = i < static_cast<int>(ours.size()) ? ours[i] : 0.0;
      sum += (mine - other) * (mine - other);
    }
    if (sum < best) best = sum, bestLag = lag;
  }
  double signal = 0.0, noise = 0.0;
  for (size_t i = 2000; i + 2000 < ours.size(); ++i) {
    const long j = static_cast<long>(i) + bestLag;
    if (j < 0 || j >= static_cast<long>(theirs.size())) continue;
    signal += theirs[j] * theirs[j];
    noise += (ours[i] - theirs[j]) * (ours[i] - theirs[j]);
  }
  if (lagOut) *lagOut = bestLag;
  return 10.0 * std::log10(signal / std::max(noise, 1e-30));
}

std::vector<double> FFmpegDecode(const std::string& file, const std::string& channel, double from, double length) {
  tavtest::ScratchDir scratch;
  const std::string out = (scratch / "ref.f64").string();
  char range[64];
  std::snprintf(range, sizeof range, "-ss %.3f -t %.3f", from, length);
  tavtest::RunCommand("ffmpeg -v error -y -nostdin -i '" + file + "' " + range + " -af 'pan=mono|c0=" + channel + "'" +
                      " -ar 48000 -f f64le '" + out + "'");
  std::ifstream in(out, std::ios::binary);
  std::vector<double> samples;
  double value;
  while (in.read(reinterpret_cast<char*>(&value), sizeof value)) samples.push_back(value);
  return samples;
}

TEST_F(AudioPlayer, DecodesLikeFFmpeg) {
  struct Case {
    const char* name;
    int stream;
    int channel;
    const char* ffmpegChannel;
  } cases[] = {{"aac44.m4a", 0, 1, "c1"}, {"tagged.mp3", 0, 0, "c0"}, {"surround.flac", 0, 2, "c2"}};
  for (const Case& c : cases) {
    auto player = OpenAudio(c.name);
    player->Play();
    std::vector<double> ours;
    const int channels = Client()->SourceChannels(c.stream);
    ASSERT_GT(channels, c.channel);
    double clock = 0.0;
    ASSERT_TRUE(WaitFor(
        [&] {
          Client()->Drain(c.stream, [&](const double* samples, int bytes, double) {
            for (int f = 0; f < bytes / 8 / channels; ++f) ours.push_back(samples[f * channels + c.channel]);
          });
          // Keep the decoder less than its lead ahead of the clock.
          clock = ours.size() / 48000.0;
          Client()->clock = clock;
          return ours.size() >= 48000 * 2;
        },
        20000))
        << c.name;
    const std::vector<double> theirs = FFmpegDecode(AudioMedia(c.name), c.ffmpegChannel, 0.0, 2.5);
    int lag = 0;
    EXPECT_GE(SnrDb(ours, theirs, &lag), 60.0) << c.name << " lag " << lag;
  }
}

// Past the end of the sample queue's ring (2,048 records, 47.5 s here) the sound is still ffmpeg's,
// and the records share the buffers of records already read: about the decoder's lead of them
// (4 s, some 180 records), not one per slot.
TEST_F(AudioPlayer, RecordsReuseReadBuffersPastTheRing) {
  auto player = OpenAudio("long.m4a");
  player->Play();
  std::vector<double> ours;
  std::set<const double*> buffers;
  ASSERT_TRUE(WaitFor(
      [&] {
        Client()->Drain(0, [&](const double* samples, int bytes, double) {
          buffers.insert(samples);
          ours.insert(ours.end(), samples, samples + bytes / 8);
        });
        Client()->clock = ours.size() / 48000.0;
        return ours.size() >= 48000 * 49;
      },
      60000));
  EXPECT_LT(buffers.size(), 400u);
  const std::vector<double> theirs = FFmpegDecode(AudioMedia("long.m4a"), "c0", 0.0, 50.0);
  int lag = 0;
  EXPECT_GE(SnrDb(ours, theirs, &lag), 60.0) << "lag " << lag;
}

TEST_F(AudioPlayer, PlayRateTwoHalvesTheSamples) {
  size_t counts[2] = {};
  const float rates[2] = {1.0f, 2.0f};
  for (int r = 0; r < 2; ++r) {
    auto player = Make();
    player->SetPlayRate(rates[r]);
    ASSERT_EQ(player->Open(AudioMedia("plain.wav")), 0);
    double lastTime = 0.0;
    ASSERT_TRUE(WaitFor(
        [&] {
          // The same records (by their media time) at both rates.
          Client()->Drain(0, [&](const double*, int bytes, double time) {
            if (time < 2.5) counts[r] += bytes / 16;
            lastTime = time;
          });
          Client()->clock = lastTime;
          return lastTime >= 2.9;
        },
        20000));
  }
  EXPECT_NEAR(static_cast<double>(counts[1]) / counts[0], 0.5, 0.005);
}

// The decoder of a cued player runs ahead, here through the whole file: a rate set then finds all of
// the sound made at the old rate. None of it plays: what arrives after the rate is half as many
// samples for the same media time.
TEST_F(AudioPlayer, ARateSetOnceTheSoundIsDecodedReachesEverySampleAfterIt) {
  auto player = OpenAudio("plain.wav");
  ASSERT_TRUE(WaitFor([&] { return player->LastDecodedTime() >= 2.9; }, 20000));
  player->SetPlayRate(2.0f);
  player->Play();
  size_t count = 0;
  double lastTime = 0.0;
  ASSERT_TRUE(WaitFor(
      [&] {
        Client()->Drain(0, [&](const double*, int bytes, double time) {
          if (time < 2.5) count += bytes / 16;
          lastTime = time;
        });
        Client()->clock = lastTime;
        return lastTime >= 2.9;
      },
      20000));
  EXPECT_NEAR(static_cast<double>(count) / (2.5 * 48000), 0.5, 0.005);
}

TEST_F(AudioPlayer, VisualisationSetUp) {
  auto player = OpenAudio("plain.wav", 2);
  ASSERT_TRUE(WaitFor([&] { return player->LastDecodedTime() >= 2.9; }, 10000));
  EXPECT_EQ(player->PreviewWidth(), 640);
  EXPECT_EQ(player->PreviewHeight(), 480);
  EXPECT_DOUBLE_EQ(player->SamplesPerPoint(), 150.0) << "3.125 ms at 48 kHz";
  player->SetupVisualization(2000, 300, 2.0f);
  EXPECT_EQ(player->PreviewWidth(), 1280);
  EXPECT_EQ(player->PreviewHeight(), 1024);
  player->SetupVisualization(640, 480, 2.0f);
  EXPECT_EQ(player->FindWaveformBlock(-1.0), -1) << "a time outside every block";
}

// Sine on the left, silence on the right: channel 0 swings about y = -0.5, channel 1 lies flat at
// +0.5; a jump of more than 0.1 s starts again at block 0 and clears the rest of the rows.
TEST_F(AudioPlayer, WaveformCapture) {
  auto player = OpenAudio("left_only.wav", 2);
  ASSERT_TRUE(WaitFor([&] { return player->LastDecodedTime() >= 2.9; }, 10000));
  const float* left = player->WaveformRow(0, 0);
  const float* right = player->WaveformRow(0, 1);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  double leftMin = 9, leftMax = -9;
  for (int l = 0; l < 640; ++l) {
    leftMin = std::min<double>(leftMin, left[4 * l + 1]);
    leftMax = std::max<double>(leftMax, left[4 * l + 1]);
    EXPECT_FLOAT_EQ(right[4 * l + 1], 0.5f) << l;
    EXPECT_FLOAT_EQ(left[4 * l], -1.0f + l * 2.0f / 640) << l;
  }
  EXPECT_NEAR((leftMin + leftMax) / 2, -0.5, 0.03);
  EXPECT_GT(leftMax - leftMin, 0.1) << "lavfi's sine swings by 1/8, drawn at half scale";
  EXPECT_NEAR(player->BlockStart(1), 2.0, 0.01);

  // A jump: the samples of a later time start block 0 again.
  SAMPLE_HEADER block;
  std::vector<double> samples(2 * 300, 0.25);
  block.lpData = samples.data();
  block.dwBytes = static_cast<int32_t>(samples.size() * 8);
  block.time = 10.0;
  player->Pause();
  player->CaptureWaveform(0, 0, &block);
  EXPECT_EQ(player->CurrentBlock(), 0);
  EXPECT_DOUBLE_EQ(player->BlockStart(0), 10.0);
  EXPECT_EQ(player->WriteIndex(0), 2) << "a point per 150 frames";
}

// The waveform drawn: channel 1 (silent) a flat line a quarter from the top, channel 0 (the sine)
// swinging about the line a quarter from the bottom; the playing time outside every block draws
// nothing.
TEST_F(AudioPlayer, WaveformDrawsEachChannelInItsBand) {
  auto player = OpenAudio("left_only.wav", 2);
  ASSERT_TRUE(WaitFor([&] { return player->LastDecodedTime() >= 2.9; }, 10000));
  renderTextureDesc record = zeTexObjTargetRecord(640, 480, 1, false);
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device.get(), &record, "test", 0));
  ASSERT_NE(target, nullptr);
  auto draw = [&](double clock) {
    Client()->clock = clock;
    static const float kClear[4] = {0, 0, 0, 0};
    EXPECT_TRUE(target->BeginTargetIndex(0, kClear, true, 0, "test"));
    target->SetViewport(0, 0, 640, 480);
    player->DrawVisualization();
    target->EndTarget(true);
    zeTexture* texture = target->GetTexture(0);
    texture->StartReadback(texturePixelFormatRGBA, true);
    std::vector<int> litPerRow(480, 0);
    if (const uint8_t* pixels = texture->ReadLock()) {
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
          if (pixels[static_cast<size_t>(y) * texture->desc.pitch + 4 * x + 1] > 128) ++litPerRow[y];
      texture->ReadUnlock();
    }
    return litPerRow;
  };
  const std::vector<int> rows = draw(0.5);
  // Rows from the top of the picture (the texture's first row is its bottom).
  int flatRows = 0, flatLit = 0, swingLow = 480, swingHigh = -1, stray = 0;
  for (int r = 0; r < 480; ++r) {
    const int fromTop = 479 - r;
    if (rows[r] == 0) continue;
    if (std::abs(fromTop - 120) <= 1) {
      ++flatRows, flatLit += rows[r];
    } else if (std::abs(fromTop - 360) <= 20) {
      swingLow = std::min(swingLow, fromTop), swingHigh = std::max(swingHigh, fromTop);
    } else {
      ++stray;
    }
  }
  EXPECT_GE(flatLit, 600) << "the silent channel across the width";
  EXPECT_LE(flatRows, 2);
  EXPECT_NEAR((swingLow + swingHigh) / 2.0, 360.0, 3.0);
  EXPECT_GE(swingHigh - swingLow, 20) << "a swing of 1/16 of the height each way";
  EXPECT_EQ(stray, 0);
  const std::vector<int> none = draw(50.0);
  int lit = 0;
  for (int n : none) lit += n;
  EXPECT_EQ(lit, 0) << "a time outside every block";
}

}  // namespace
