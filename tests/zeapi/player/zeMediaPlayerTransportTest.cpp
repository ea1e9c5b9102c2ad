// Playback operations on the test clock: seeks over the frame grid and over a looping run, frame
// steps against ffmpeg's frames, loops and the end event, the end fade, scrubbing, the play rate,
// readiness, the statistics overlay and the release.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "PlayerFixture.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/device/zeGfxDevice.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/slide/FontDouble.h"

namespace {

using playertest::Media;
using playertest::PlayerTest;
using playertest::WaitFor;

// The clock position the render thread's frame selection would set, for the playback update.
class TransportPlayer : public zeMediaPlayer {
 public:
  using zeMediaPlayer::position;
  using zeMediaPlayer::zeMediaPlayer;
};

class MediaTransport : public PlayerTest {
 protected:
  std::unique_ptr<TransportPlayer> OpenTransport(const std::string& name = "transport20.mp4") {
    auto player = std::make_unique<TransportPlayer>(device.get());
    player->handToGPU = false;
    EXPECT_EQ(player->Open(Media(name)), 0);
    EXPECT_TRUE(WaitFor([&] { return player->demuxStarted.load(); }));
    return player;
  }
};

TEST_F(MediaTransport, SeeksSnapToTheFrameGrid) {
  auto player = OpenTransport();
  player->Seek(10.01, true);
  EXPECT_NEAR(player->GetPosition(), 10.0, 1e-9);
  const int seeks = Client()->timeSets.load();
  player->Seek(10.015, true);  // within half a frame: nothing
  EXPECT_EQ(Client()->timeSets.load(), seeks);
  EXPECT_NEAR(player->GetPosition(), 10.0, 1e-9);
}

// Times count from the in point over the whole run; modes that loop pick the pass. Counted loops
// (mode 2, three passes) keep a seek to or past the end of the run in the last pass, at its end.
TEST_F(MediaTransport, SeekToTimeFindsThePass) {
  struct Case {
    int mode;
    double x;
    int iteration;
    double position;
  } cases[] = {{3, 25.0, 2, 10.0}, {1, 25.0, 1, 5.0}, {0, 25.0, 0, 15.0}, {0, -3.0, 0, 5.0},
               {2, 19.0, 1, 14.0}, {2, 20.0, 2, 5.0},  {2, 30.0, 2, 15.0}, {2, 41.0, 2, 15.0}};
  auto player = OpenTransport();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.x);
    _playbackBehaviorProps behaviour;
    behaviour.behavior = c.mode;
    behaviour.loopDuration = 60.0f;
    behaviour.loopCount = 3;
    player->SetPlaybackBehavior(&behaviour);
    player->SetInOut(5.0, 15.0);
    player->loopIteration = 0;
    player->SeekToTime(c.x);
    EXPECT_EQ(player->loopIteration, c.iteration);
    EXPECT_NEAR(player->GetPosition(), c.position, 1e-9);
  }
}

// A step shows the frame one frame away: of ffmpeg's frames at t - 0.04, t and t + 0.04, the shown
// picture is the one expected.
TEST_F(MediaTransport, StepsShowTheNeighbouringFrames) {
  auto player = OpenTransport();
  player->Seek(10.0, true);
  ASSERT_EQ(player->UpdateShownFrame(false), 0);
  auto luma = [&] {
    std::string bytes;
    const zeTexture* plane = player->ShownFrame()->buffer->planeTextures[0];
    for (int y = 0; y < 120; ++y)
      bytes.append(reinterpret_cast<const char*>(plane->desc.buffer) + y * plane->desc.pitch, 160);
    return bytes;
  };
  auto closest = [&](const std::string& ours, double t) {
    double best = 0.0;
    long bestDiff = -1;
    for (double at : {t - 0.04, t, t + 0.04}) {
      const auto ref = tavtest::RunCommand("ffmpeg -v error -ss " + std::to_string(at) + " -i '" +
                                           Media("transport20.mp4") + "' -frames:v 1 -f rawvideo -pix_fmt gray -");
      long diff = 0;
      for (size_t i = 0; i < ours.size() && i < ref.output.size(); ++i)
        diff += std::abs(static_cast<int>(static_cast<uint8_t>(ours[i])) - static_cast<uint8_t>(ref.output[i]));
      if (bestDiff < 0 || diff < bestDiff) bestDiff = diff, best = at;
    }
    return best;
  };
  player->StepForward();
  ASSERT_EQ(player->UpdateShownFrame(false), 0);
  EXPECT_NEAR(player->ShownFrame()->time, 10.04, 1e-6);
  EXPECT_NEAR(closest(luma(), 10.04), 10.04, 1e-6);
  player->StepBackward();
  player->StepBackward();
  ASSERT_EQ(player->UpdateShownFrame(false), 0);
  EXPECT_NEAR(player->ShownFrame()->time, 9.96, 1e-6);
  EXPECT_NEAR(closest(luma(), 9.96), 9.96, 1e-6);
  EXPECT_FALSE(player->IsPlaying());
}

// Mode 2, three passes of 10 s: two loop jumps back to the in point, then at the end of the third
// pass one end event and a pause (no jump after the end).
TEST_F(MediaTransport, CountedLoopsEndOnceAfterTheLastPass) {
  auto player = OpenTransport();
  _playbackBehaviorProps behaviour;
  behaviour.behavior = 2;
  behaviour.loopCount = 3;
  player->SetPlaybackBehavior(&behaviour);
  player->SetInOut(0.0, 10.0);
  EXPECT_NEAR(player->GetPlaybackDuration(), 30.0, 1e-9);
  player->Play();
  struct Pass {
    int iteration, endEvents;
    double position;
  } expected[] = {{1, 0, 0.0}, {2, 0, 0.0}, {2, 1, 10.0}};
  for (const Pass& pass : expected) {
    SCOPED_TRACE(pass.iteration);
    player->position = 9.96;
    player->UpdatePlayback();
    EXPECT_EQ(player->endEvents, 0);
    player->position = 10.0;
    player->UpdatePlayback();
    EXPECT_EQ(player->loopIteration, pass.iteration);
    EXPECT_EQ(player->endEvents, pass.endEvents);
    EXPECT_NEAR(player->GetPosition(), pass.position, 1e-9);
  }
  EXPECT_FALSE(player->IsPlaying());
  player->UpdatePlayback();
  EXPECT_EQ(player->endEvents, 1) << "the end event comes once";
}

// A 2 s fade at the end of a 10 s run at 25 fps: E = 9.9999.
TEST_F(MediaTransport, EndFadeFollowsTheRemainingTime) {
  auto player = OpenTransport();
  _endBehaviorProps end;
  end.mode = 1;
  end.duration = 2.0f;
  player->SetEndBehavior(&end);
  player->SetInOut(0.0, 10.0);
  player->Play();
  struct Case {
    double position;
    float level;
  } cases[] = {{7.9, 1.0f}, {7.9999, 1.0f}, {8.9999, 0.5f}, {9.7999, 0.1f}, {9.8, 0.0f}, {9.9, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    player->position = c.position;
    player->UpdatePlayback();
    EXPECT_NEAR(player->fadeLevel, c.level, 1e-4);
  }
  EXPECT_EQ(player->endEvents, 0);
  player->position = 9.9999;
  player->UpdatePlayback();
  EXPECT_EQ(player->endEvents, 1);
  EXPECT_EQ(player->fadeLevel, 0.0f);
}

TEST_F(MediaTransport, ScrubReferencesKeepTheScrubThread) {
  auto player = OpenTransport();
  player->BeginScrub(4.0);
  player->BeginScrub(6.0);
  player->EndScrub(6.0);
  EXPECT_TRUE(player->IsScrubbing());
  player->Play();
  EXPECT_FALSE(player->IsPlaying()) << "a live scrub ignores the transport";
  ASSERT_TRUE(WaitFor([&] { return std::fabs(player->GetPosition() - 6.0) < 1e-6; }));
  EXPECT_TRUE(player->IsScrubbing());
  player->EndScrub(6.0);
  ASSERT_TRUE(WaitFor([&] { return !player->IsScrubbing(); }, 5000)) << "the last reference ends the scrub";
  player->Play();
  EXPECT_TRUE(player->IsPlaying());
}

TEST_F(MediaTransport, PlayRatesAtOrBelowATenthBecomeOne) {
  auto player = OpenTransport();
  struct Case {
    float asked, rate;
  } cases[] = {{0.05f, 1.0f}, {0.1f, 1.0f}, {0.11f, 0.11f}, {2.0f, 2.0f}};
  for (const Case& c : cases) {
    player->SetPlayRate(c.asked);
    EXPECT_FLOAT_EQ(player->playRate.load(), c.rate) << c.asked;
  }
}

TEST_F(MediaTransport, StatisticsLinesAndRelease) {
  const int textures = device->GetTrackedTextureCount();
  auto player = OpenTransport();
  ASSERT_TRUE(player->WaitUntilReady());
  auto font = std::make_shared<FontDouble>(10);
  int x = 5, y = 7;
  player->ShowStats(x, y, font);
  ASSERT_EQ(font->lines.size(), 4u);
  const std::string texts[] = {"Video: " + Media("transport20.mp4"), "Drops: 0  Repeats: 0", "HW Decode: no",
                               "Fast path: yes"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(font->lines[i].text, texts[i]);
    EXPECT_EQ(font->lines[i].x, i == 0 ? 5 : 25);
    EXPECT_EQ(font->lines[i].y, 7 + 10 * i);
  }
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 7 + 50);
  player->Seek(1.0, true);
  ASSERT_EQ(player->UpdateShownFrame(false), 0);
  player->PreRender(0.0, 0);
  ASSERT_NE(player->OutputTexture(), nullptr);
  EXPECT_GT(device->GetTrackedTextureCount(), textures);
  player->ReleaseGfxResources();
  EXPECT_FALSE(player->NeedsGfxResourcesReleased());
  EXPECT_EQ(device->GetTrackedTextureCount(), textures) << "every texture of the player is given back";
  EXPECT_TRUE(player->IsReadyForRelease());
}

// Animated GIFs, whose frames carry their own delays: a seek to t shows the frame whose display
// interval [start, start + delay) holds t; the last frame lasts to the end of the stream. Four
// frames of 0.5 s, and four of 0.2, 0.7, 0.3 and 1.0 s. Each picture is the one ffmpeg decodes at
// that frame's start (where its own -ss agrees: at t past a start it gives the next frame).
struct GifSeekCase {
  const char* name;
  const char* frames;  // ImageMagick arguments
  double at;
  double start;  // of the frame that holds `at`
};

class GifSeek : public PlayerTest, public testing::WithParamInterface<GifSeekCase> {};

TEST_P(GifSeek, ShowsTheFrameWhoseIntervalHoldsTheTime) {
  const GifSeekCase& c = GetParam();
  tavtest::ScratchDir scratch;
  const std::string file = (scratch / "animation.gif").string();
  ASSERT_EQ(tavtest::RunCommand("convert -size 32x24 " + std::string(c.frames) + " -loop 0 '" + file + "' 2>&1")
                .exit_code,
            0);
  auto player = std::make_unique<TransportPlayer>(device.get());
  player->handToGPU = false;
  ASSERT_EQ(player->Open(file), 0);
  ASSERT_TRUE(WaitFor([&] { return player->demuxStarted.load(); }));
  player->SeekToTime(c.at);
  // A seek to where the player stands already leaves it to show its first frame once decoded.
  ASSERT_TRUE(WaitFor([&] { return player->UpdateShownFrame(false) == 0; })) << "no frame shown";
  EXPECT_NEAR(player->ShownFrame()->time, c.start, 1e-6);
  const auto theirs = tavtest::RunCommand("ffmpeg -v error -ss " + std::to_string(c.start) + " -i '" + file +
                                          "' -frames:v 1 -f rawvideo -pix_fmt bgra -");
  ASSERT_EQ(theirs.output.size(), 32u * 24u * 4u);
  const zeTexture* plane = player->ShownFrame()->buffer->planeTextures[0];
  const std::string ours(reinterpret_cast<const char*>(plane->desc.buffer), 3);
  EXPECT_EQ(ours, theirs.output.substr(0, 3));
}

constexpr const char* kEven = "-delay 50 xc:red xc:lime xc:blue xc:yellow";
constexpr const char* kUneven = "-delay 20 xc:red -delay 70 xc:lime -delay 30 xc:blue -delay 100 xc:yellow";
constexpr const char* kUnevenLastTwoAlike = "-delay 20 xc:red -delay 70 xc:lime -delay 30 xc:blue xc:yellow";

INSTANTIATE_TEST_SUITE_P(
    Frames, GifSeek,
    testing::Values(GifSeekCase{"EvenAtStart", kEven, 0.0, 0.0}, GifSeekCase{"EvenInFirst", kEven, 0.3, 0.0},
                    GifSeekCase{"EvenJustBeforeSecond", kEven, 0.49, 0.0},
                    GifSeekCase{"EvenAtSecond", kEven, 0.5, 0.5}, GifSeekCase{"EvenLateInSecond", kEven, 0.76, 0.5},
                    GifSeekCase{"EvenAtLast", kEven, 1.5, 1.5}, GifSeekCase{"EvenEndOfLast", kEven, 1.99, 1.5},
                    GifSeekCase{"EvenPastTheEnd", kEven, 2.5, 1.5}, GifSeekCase{"UnevenInSecond", kUneven, 0.3, 0.2},
                    GifSeekCase{"UnevenLateInSecond", kUneven, 0.85, 0.2},
                    GifSeekCase{"UnevenAtThird", kUneven, 0.9, 0.9}, GifSeekCase{"UnevenInThird", kUneven, 1.1, 0.9},
                    GifSeekCase{"UnevenInLast", kUneven, 1.5, 1.2}, GifSeekCase{"UnevenEndOfLast", kUneven, 2.1, 1.2}),
    [](const testing::TestParamInfo<GifSeekCase>& info) { return std::string(info.param.name); });

// Animated GIFs played on the test clock, a rendered frame every 20 ms: each frame shows from its
// own start until the next one's, and the last one until its own delay has run out, the end of the
// stream. There a run played once ends, and a loop takes the clock back to the first frame; a seek
// into the last frame shows it and leaves it its remaining time. Each picture shown is ffmpeg's
// decode of that frame.
// A player of a file made in the test's scratch folder, on the test clock.
class ScratchPlayer : public PlayerTest {
 protected:
  // The behaviour, if given, goes to the player before it opens the file, as the engine gives it.
  void OpenFile(const _playbackBehaviorProps* behaviour = nullptr) {
    player = std::make_unique<TransportPlayer>(device.get());
    player->handToGPU = false;
    if (behaviour) player->SetPlaybackBehavior(behaviour);
    ASSERT_EQ(player->Open(file), 0);
    ASSERT_TRUE(WaitFor([&] { return player->demuxStarted.load(); }));
  }
  void TearDown() override {
    player.reset();
    PlayerTest::TearDown();
  }
  double Clock() { return Client()->clock.load(); }

  tavtest::ScratchDir scratch;
  std::string file;
  std::unique_ptr<TransportPlayer> player;
};

struct AnimationCase {
  const char* name;
  const char* frames;  // ImageMagick arguments
  std::vector<double> starts;
  double end;
  // The GIF as it is, or turned by another program into an APNG (ffmpeg's muxer) or an animated WebP
  // (libwebp's gif2webp), times and pictures kept.
  const char* kind = "gif";
};

void PrintTo(const AnimationCase& c, std::ostream* out) { *out << c.name; }

class AnimationRun : public ScratchPlayer, public testing::WithParamInterface<AnimationCase> {
 protected:
  static constexpr double kStep = 0.02;

  void SetUp() override {
    PlayerTest::SetUp();
    gif = (scratch / "animation.gif").string();
    ASSERT_EQ(tavtest::RunCommand("convert -size 32x24 " + std::string(GetParam().frames) + " -loop 0 '" + gif +
                                  "' 2>&1")
                  .exit_code,
              0);
    const std::string kind = GetParam().kind;
    file = kind == "gif" ? gif : (scratch / ("animation." + kind)).string();
    if (kind == "png")
      tavtest::RunChecked("ffmpeg -v error -nostdin -i '" + gif + "' -fps_mode passthrough -plays 0 -f apng '" + file + "'");
    if (kind == "webp") tavtest::RunChecked("gif2webp -quiet '" + gif + "' -o '" + file + "'");
    ASSERT_NO_FATAL_FAILURE(OpenFile());
  }

  // The start of the frame whose interval holds t; the last frame holds the end and beyond.
  double StartAt(double t) const {
    double start = GetParam().starts.front();
    for (double s : GetParam().starts)
      if (s <= t + 1e-9) start = s;
    return start;
  }
  double LastStart() const { return GetParam().starts.back(); }
  // A rendered frame's selection: the frame that starts at `start` is shown once the decoder has it,
  // and its picture is ffmpeg's.
  void ExpectShown(double start) {
    double shown = -1.0;
    const bool came = WaitFor([&] {
      player->UpdateShownFrame(false);
      std::lock_guard<zeCriticalSection> guard(player->ShownFrameLock());
      shown = player->ShownFrame() ? player->ShownFrame()->time : -1.0;
      return std::fabs(shown - start) < 1e-6;
    });
    ASSERT_TRUE(came) << "at clock " << Clock() << " the frame of " << shown << " is shown, not that of " << start;
    if (!compared.insert(start).second) return;
    // ffmpeg decodes the GIF and the APNG, not an animated WebP: its pictures are the GIF's. The
    // bytes in the order of the player's plane (FFmpeg's APNG decoder writes RGBA there).
    const bool webp = std::string(GetParam().kind) == "webp";
    const char* order = player->GetUploadFormat().formatCode == kUploadRGBA ? "rgba" : "bgra";
    const auto theirs = tavtest::RunCommand("ffmpeg -v error -ss " + std::to_string(start) + " -i '" +
                                            (webp ? gif : file) + "' -frames:v 1 -f rawvideo -pix_fmt " + order + " -");
    ASSERT_EQ(theirs.output.size(), 32u * 24u * 4u);
    std::lock_guard<zeCriticalSection> guard(player->ShownFrameLock());
    const zeTexture* plane = player->ShownFrame()->buffer->planeTextures[0];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plane->desc.buffer), 3), theirs.output.substr(0, 3))
        << "the frame of " << start;
  }
  // The clock moves on a step; the rendered frame shows the frame due then and updates the playback.
  void Step() {
    Client()->clock = Clock() + kStep;
    ExpectShown(StartAt(Clock()));
    player->UpdatePlayback();
  }
  // The run ended at the first rendered frame at or past the end.
  void ExpectEndedAt(double end) {
    EXPECT_EQ(player->endEvents, 1);
    EXPECT_GE(Clock(), end - 1e-4) << "the run ended early";
    EXPECT_LT(Clock(), end - 1e-4 + kStep) << "the run ended late";
    EXPECT_FALSE(player->IsPlaying());
  }
  void PlayIn(int mode, int loops = 0) {
    _playbackBehaviorProps behaviour;
    behaviour.behavior = mode;
    behaviour.loopCount = loops;
    player->SetPlaybackBehavior(&behaviour);
    player->Play();
    ASSERT_NO_FATAL_FAILURE(ExpectShown(0.0));
  }

  std::set<double> compared;
  std::string gif;
};

TEST_P(AnimationRun, PlayedOnceItEndsWhenTheLastFramesDelayHasRunOut) {
  const double end = GetParam().end;
  EXPECT_NEAR(player->GetPlaybackDuration(), end, 1e-9);
  ASSERT_NO_FATAL_FAILURE(PlayIn(0));
  while (player->endEvents == 0 && Clock() < end + 1.0) {
    ASSERT_TRUE(player->IsPlaying()) << "at clock " << Clock();
    ASSERT_NO_FATAL_FAILURE(Step());
  }
  ExpectEndedAt(end);
  EXPECT_NEAR(player->GetPosition(), end, 1e-9);
  std::lock_guard<zeCriticalSection> guard(player->ShownFrameLock());
  EXPECT_NEAR(player->ShownFrame()->time, LastStart(), 1e-6) << "the last frame stays";
}

// Three counted passes: at the end of each of the first two the clock goes back and the first frame
// shows; the third ends the run.
TEST_P(AnimationRun, ALoopWrapsToTheFirstFrameWhenTheLastFramesDelayHasRunOut) {
  const double end = GetParam().end;
  ASSERT_NO_FATAL_FAILURE(PlayIn(2, 3));
  double run = 0.0;
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(testing::Message() << "pass " << pass);
    while (player->loopIteration < pass && player->endEvents == 0 && run < 3 * end + 1.0) {
      ASSERT_NO_FATAL_FAILURE(Step());
      run += kStep;
    }
    EXPECT_NEAR(run, pass * end, kStep / 2) << "the pass ended after that much time";
    if (pass < 3) {
      ASSERT_EQ(player->loopIteration, pass);
      EXPECT_EQ(player->endEvents, 0);
      EXPECT_NEAR(Clock(), 0.0, kStep / 2) << "the clock went back to the in point";
      compared.clear();  // each pass's pictures are ffmpeg's too
      ASSERT_NO_FATAL_FAILURE(Step());
      run += kStep;
      EXPECT_NEAR(player->GetPosition(), 0.0, 1e-9);
    }
  }
  ExpectEndedAt(end);
  EXPECT_EQ(player->loopIteration, 2);
}

// A seek to the last frame's start and to a time inside it, playing and paused: the last frame
// shows; playing, the clock goes on from the time asked and the run ends when the frame's delay has
// run out.
TEST_P(AnimationRun, ASeekIntoTheLastFrameShowsIt) {
  const double end = GetParam().end;
  for (const double at : {LastStart(), (LastStart() + end) / 2}) {
    for (const bool playing : {true, false}) {
      SCOPED_TRACE(testing::Message() << "seek to " << at << (playing ? " playing" : " paused"));
      player->Seek(0.0, true);
      player->endEvents = 0;
      Client()->clock = 0.0;
      if (playing) player->Play();
      player->SeekToTime(at);
      ASSERT_NO_FATAL_FAILURE(ExpectShown(LastStart()));
      EXPECT_NEAR(Clock(), at, 1e-9);
      player->UpdatePlayback();
      EXPECT_EQ(player->endEvents, 0);
      EXPECT_EQ(player->IsPlaying() != 0, playing);
      if (!playing) continue;
      while (player->endEvents == 0 && Clock() < end + 1.0) ASSERT_NO_FATAL_FAILURE(Step());
      ExpectEndedAt(end);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Gifs, AnimationRun,
    testing::Values(AnimationCase{"Even", kEven, {0.0, 0.5, 1.0, 1.5}, 2.0},
                    AnimationCase{"Uneven", kUneven, {0.0, 0.2, 0.9, 1.2}, 2.2}),
    [](const testing::TestParamInfo<AnimationCase>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(
    Apngs, AnimationRun,
    testing::Values(AnimationCase{"Even", kEven, {0.0, 0.5, 1.0, 1.5}, 2.0, "png"},
                    // ffmpeg's APNG muxer gives the last frame the delay of the one before.
                    AnimationCase{"Uneven", kUnevenLastTwoAlike, {0.0, 0.2, 0.9, 1.2}, 1.5, "png"}),
    [](const testing::TestParamInfo<AnimationCase>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(
    WebPs, AnimationRun,
    testing::Values(AnimationCase{"Even", kEven, {0.0, 0.5, 1.0, 1.5}, 2.0, "webp"},
                    AnimationCase{"Uneven", kUneven, {0.0, 0.2, 0.9, 1.2}, 2.2, "webp"}),
    [](const testing::TestParamInfo<AnimationCase>& info) { return std::string(info.param.name); });

// A short video on the test clock in a plain endless loop, a rendered frame every 20 ms, falling
// between the frames' halfway marks: each rendered frame shows the frame nearest the clock, and at
// the last frame's start (the out point) the pass ends, a loop event is raised and the clock goes on
// from the first frame, whose picture is ffmpeg's. With sound the mixer's looping clock takes it
// back (the test clock does as the mixer's does); without, nothing but the player can.
struct VideoLoopCase {
  const char* name;
  const char* sound;  // ffmpeg arguments: a second input and its codec, or none
};

void PrintTo(const VideoLoopCase& c, std::ostream* out) { *out << c.name; }

class VideoLoop : public ScratchPlayer, public testing::WithParamInterface<VideoLoopCase> {
 protected:
  static constexpr double kStep = 0.02, kFrame = 0.04;
  static constexpr size_t kLuma = 160 * 120, kPicture = kLuma * 3 / 2;

  void SetUp() override {
    PlayerTest::SetUp();
    file = (scratch / "loop.mp4").string();
    ASSERT_EQ(tavtest::RunCommand("ffmpeg -v error -f lavfi -i testsrc=duration=1:size=160x120:rate=25 " +
                                  std::string(GetParam().sound) +
                                  " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -t 1 '" + file + "' 2>&1")
                  .exit_code,
              0);
    frames = tavtest::RunCommand("ffmpeg -v error -i '" + file + "' -f rawvideo -pix_fmt yuv420p -").output;
    ASSERT_EQ(frames.size(), 25 * kPicture);
    _playbackBehaviorProps behaviour;
    behaviour.behavior = 1;
    ASSERT_NO_FATAL_FAILURE(OpenFile(&behaviour));
  }

  double ShownTime() {
    std::lock_guard<zeCriticalSection> guard(player->ShownFrameLock());
    return player->ShownFrame() ? player->ShownFrame()->time : -1.0;
  }
  // A rendered frame's selection, once the decoder has the frame due: the frame nearest the clock,
  // with ffmpeg's picture of it.
  void ExpectShownNearTheClock() {
    double shown = -1.0;
    const bool came = WaitFor([&] {
      const int picked = player->UpdateShownFrame(false);
      shown = ShownTime();
      return picked == 0 || std::fabs(shown - Clock()) < kFrame / 2;
    });
    ASSERT_TRUE(came) << "at clock " << Clock() << " the frame of " << shown << " stays";
    ASSERT_LT(std::fabs(shown - Clock()), kFrame / 2) << "at clock " << Clock() << " the frame of " << shown
                                                      << " is shown";
    if (!compared.insert(std::lround(shown / kFrame)).second) return;
    std::string ours;
    {
      std::lock_guard<zeCriticalSection> guard(player->ShownFrameLock());
      const zeTexture* plane = player->ShownFrame()->buffer->planeTextures[0];
      for (int y = 0; y < 120; ++y)
        ours.append(reinterpret_cast<const char*>(plane->desc.buffer) + y * plane->desc.pitch, 160);
    }
    EXPECT_TRUE(ours == frames.substr(static_cast<size_t>(std::lround(shown / kFrame)) * kPicture, kLuma))
        << "the picture of the frame of " << shown << " is not ffmpeg's";
  }
  // The clock moves on a step (the mixer's clock, looping, goes back to the loop start at the loop
  // end, keeping what it ran past it); the rendered frame shows the frame due and updates the playback.
  void Step() {
    double next = Clock() + kStep;
    if (Client()->looping.load() != 0 && next >= Client()->endTime.load())
      next = Client()->startTime.load() + (next - Client()->endTime.load());
    Client()->clock = next;
    ExpectShownNearTheClock();
    player->UpdatePlayback();
  }

  std::string frames;  // ffmpeg's pictures, frame after frame
  std::set<long> compared;
};

TEST_P(VideoLoop, APlainLoopGoesBackToTheFirstFrameAfterEachPass) {
  const double out = 1.0 - kFrame;
  EXPECT_NEAR(player->GetPlaybackDuration(), out, 1e-9);
  player->Play();
  Client()->clock = kStep / 2;
  ASSERT_NO_FATAL_FAILURE(ExpectShownNearTheClock());
  player->UpdatePlayback();
  double run = kStep / 2;
  for (int pass = 1; pass <= 3; ++pass) {
    SCOPED_TRACE(testing::Message() << "pass " << pass);
    while (player->loopIteration < pass && run < 3 * out + 1.0) {
      ASSERT_NO_FATAL_FAILURE(Step());
      run += kStep;
    }
    ASSERT_EQ(player->loopIteration, pass) << "no loop event after " << run << " s";
    EXPECT_NEAR(run, pass * out, kStep) << "the pass ended after that much time";
    EXPECT_NEAR(ShownTime(), out, 1e-6) << "the pass ended on its last frame";
    compared.clear();  // each pass's pictures are ffmpeg's too
    ASSERT_NO_FATAL_FAILURE(Step());
    run += kStep;
    EXPECT_NEAR(ShownTime(), 0.0, 1e-6) << "the first frame shows again";
    EXPECT_NEAR(player->GetPosition(), 0.0, 1e-9);
  }
  EXPECT_EQ(player->endEvents, 0);
  EXPECT_TRUE(player->IsPlaying());
}

INSTANTIATE_TEST_SUITE_P(Videos, VideoLoop,
                         testing::Values(VideoLoopCase{"Silent", "-an"},
                                         VideoLoopCase{"WithSound",
                                                       "-f lavfi -i sine=frequency=440:duration=1 -c:a aac"}),
                         [](const testing::TestParamInfo<VideoLoopCase>& info) { return std::string(info.param.name); });

TEST_F(MediaTransport, ACorruptFileIsNotReady) {
  auto player = std::make_unique<zeMediaPlayer>(device.get());
  player->handToGPU = false;
  ASSERT_EQ(player->Open(Media("corrupt.mp4")), 0);
  EXPECT_FALSE(player->WaitUntilReady());
}

}  // namespace
