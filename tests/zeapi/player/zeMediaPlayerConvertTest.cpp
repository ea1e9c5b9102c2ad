// The shown frame converted on the GPU: zeapi-cli play against ffmpeg's own conversion of the same
// frame (layouts, a stream tagged BT.601, display rotations, a crop, the fields of interlaced
// MPEG-2, frames asked for past the end of the data), measured with ImageMagick; the end fade
// in-process against the unfaded picture, and a crossfade loop's blend against ImageMagick's mean of
// ffmpeg's two frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "PlayerFixture.h"
#include "zeapi/gfx/device/zeTexture.h"

namespace {

using playertest::Media;
using playertest::NextPassGate;
using playertest::PlayerTest;
using playertest::WaitFor;
using tavtest::RunCommand;

// ffmpeg's conversion with the fixtures' matrix and range: these pictures are standard definition,
// untagged or tagged BT.601, both BT.601's (BT.709's is 29 dB away). Straight colour, as a PNG holds
// it; premultiplied, as the player's textures hold it.
const std::string kToStraightRGBA =
    "scale=in_color_matrix=bt601:in_range=tv:flags=accurate_rnd+full_chroma_int,format=rgba";
const std::string kToRGBA = kToStraightRGBA + ",premultiply=inplace=1";

using tavtest::ComparePsnr;

int Play(const std::string& file, const std::string& arguments, const std::string& out) {
  return RunCommand(std::string(ZEAPI_CLI_PATH) + " play '" + file + "' " + arguments + " --out " + out +
                    " 2>/dev/null")
      .exit_code;
}

int FFmpeg(const std::string& file, const std::string& filter, const std::string& out) {
  return RunCommand("ffmpeg -v error -y -nostdin -ss 4.0 -i '" + file + "' -frames:v 1 -vf '" + filter + "' " + out)
      .exit_code;
}

TEST(MediaPlay, ConvertedFramesEqualFFmpegs) {
  struct Case {
    const char* file;
    const char* arguments;
    std::string filter;
  } cases[] = {
      {"grad_yuv420p.mkv", "", kToStraightRGBA},
      {"grad_yuv422p10le.mkv", "", kToStraightRGBA},
      {"grad_yuva444p.mkv", "", kToStraightRGBA},
      {"grad_bt601.mkv", "", kToStraightRGBA},
      // ffmpeg turns the picture by the display matrix before the filter.
      {"grad_rotate90.mp4", "", kToStraightRGBA},
      {"grad_rotate180.mp4", "", kToStraightRGBA},
      {"grad_rotate270.mp4", "", kToStraightRGBA},
      {"grad_yuv420p.mkv", "--crop 16,10,112,74", "crop=96:64:16:10," + kToStraightRGBA},
  };
  tavtest::ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.arguments);
    const std::string ours = (scratch / "ours.png").string(), theirs = (scratch / "theirs.png").string();
    ASSERT_EQ(Play(Media(c.file), std::string("--seek 4 --frames 1 ") + c.arguments, ours), 0);
    ASSERT_EQ(FFmpeg(Media(c.file), c.filter, theirs), 0);
    const std::string ourSize = RunCommand("identify -format %wx%h " + ours).output;
    EXPECT_EQ(ourSize, RunCommand("identify -format %wx%h " + theirs).output);
    EXPECT_GE(ComparePsnr(ours, theirs), 40.0);
  }
}

// Top field first, even rows black and odd rows white: pass 0 shows the even field (black), pass 1
// the odd one (white), measured by ImageMagick's mean.
TEST(MediaPlay, InterlacedPassesShowOneFieldEach) {
  tavtest::ScratchDir scratch;
  const double expected[2] = {0.0, 1.0};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const std::string ours = (scratch / "ours.png").string();
    ASSERT_EQ(Play(Media("fields.mpg"), "--seek 1.0 --frames " + std::to_string(pass + 1), ours), 0);
    const double mean =
        std::atof(RunCommand("convert " + ours + " -colorspace gray -format '%[fx:mean]' info:").output.c_str());
    EXPECT_NEAR(mean, expected[pass], 0.02);
  }
}

// `play` asked for far more frames than the data holds: an H.264 clip with B-frames (the decoder
// drains at the end), the animated WebP (the engine's own frame source) and an MKV cut at 40 % of its
// bytes (its data ends long before its duration). Each run finishes well inside its own time-out,
// where it waited 3 s for every frame asked for past the end, and writes the last frame; a run that
// stops before the end still shows the frame it reached. The references are ffmpeg's frames (the
// WebP's are ImageMagick's, as ffmpeg does not read it), numbered from 0.
TEST(MediaPlay, FramesPastTheEndOfTheDataEndWithTheLastFrame) {
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string();
  const auto made = RunCommand(
      "cd '" + dir +
      "' && ffmpeg -v error -nostdin -f lavfi -i gradients=s=160x90:r=10:d=2:speed=0.2:seed=3 "
      "-c:v libx264 -preset ultrafast -bf 2 -crf 10 -pix_fmt yuv420p clip.mp4 && ffmpeg -v error -nostdin "
      "-f lavfi -i gradients=s=160x90:r=10:d=4:speed=0.2:seed=3 -c:v libx264 -preset ultrafast -g 10 -bf 2 "
      "-crf 10 -pix_fmt yuv420p whole.mkv && /usr/bin/python3 -c \"d = open('whole.mkv', 'rb').read(); "
      "open('cut.mkv', 'wb').write(d[:len(d) * 4 // 10])\" 2>&1");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const struct Case {
    std::string file;
    int before;  // frames played to a picture before the end, the reference it shows
    int beforeShows;
    int frames;  // far past the end
  } cases[] = {
      {dir + "/clip.mp4", 5, 4, 60},
      // 100, 200 and 300 ms: the first and last frames are the same opaque picture, the second a
      // half-transparent one.
      {Media("animated.webp"), 1, 0, 40},
      {dir + "/cut.mkv", 5, 4, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string refs = (scratch / "ref").string();
    RunCommand("rm -rf '" + refs + "' && mkdir '" + refs + "'");
    const bool webp = c.file.size() > 5 && c.file.compare(c.file.size() - 5, 5, ".webp") == 0;
    ASSERT_EQ(RunCommand(webp ? "convert '" + c.file + "' -coalesce '" + refs + "/%02d.png'"
                              : "ffmpeg -v error -nostdin -i '" + c.file + "' -vf '" + kToRGBA +
                                    "' -start_number 0 '" + refs + "/%02d.png' 2>/dev/null")
                  .exit_code,
              0);
    const int count = std::atoi(RunCommand("ls '" + refs + "' | wc -l").output.c_str());
    ASSERT_GE(count, 3);
    auto reference = [&](int index) {
      return refs + (index < 10 ? "/0" : "/") + std::to_string(index) + ".png";
    };
    const std::string ours = (scratch / "ours.png").string();
    for (const auto& [frames, shows] : {std::pair{c.before, c.beforeShows}, std::pair{c.frames, count - 1}}) {
      SCOPED_TRACE(frames);
      const auto run =
          RunCommand("timeout 30 " + std::string(ZEAPI_CLI_PATH) + " play '" + c.file + "' --frames " +
                     std::to_string(frames) + " --output-rate 10 --out " + ours + " 2>&1 >/dev/null");
      ASSERT_EQ(run.exit_code, 0) << run.output;  // timeout's 124 is the old wait
      EXPECT_GE(ComparePsnr(ours, reference(shows)), 40.0);
      // The picture is that frame, not the one before (where the two differ: the cut file's last two
      // decode alike).
      if (shows > 0 && ComparePsnr(reference(shows), reference(shows - 1)) < 40.0) {
        EXPECT_LT(ComparePsnr(ours, reference(shows - 1)), 40.0);
      }
    }
  }
}

// ImageMagick's peak error between two pictures (colour only), in levels of 255; each picture is
// given as ImageMagick's arguments for reading it.
double PeakLevels(const std::string& a, const std::string& b) {
  const std::string text =
      RunCommand("compare -metric PAE " + a + " -alpha off " + b + " -alpha off null: 2>&1").output;
  const size_t open = text.find('(');
  return open == std::string::npos ? 1000.0 : 255.0 * std::atof(text.c_str() + open + 1);
}

std::vector<uint8_t> ReadPixels(zeTexture* texture) {
  std::vector<uint8_t> pixels;
  if (!texture) return pixels;
  const uint8_t* bytes = texture->ReadLock();
  if (bytes) pixels.assign(bytes, bytes + static_cast<size_t>(texture->desc.pitch) * texture->desc.height);
  texture->ReadUnlock();
  return pixels;
}

using MediaConvert = PlayerTest;

// A 1 s crossfade loop over a 6 s clip (at 20 fps, or the file's rate), its demuxer started and its
// run's points set; null when it did not open so. The hook is set before the demux thread starts; an
// `outputRate` is the display's frame rate the player is opened for.
std::unique_ptr<zeMediaPlayer> OpenCrossfadeLoop(zeGfxDevice* device,
                                                 std::function<void()> beforeNextPass = {},
                                                 const std::string& file = "loop20.mkv",
                                                 float outputRate = 0.0f) {
  auto player = std::make_unique<zeMediaPlayer>(device);
  if (outputRate > 0.0f) {
    zeRendererProps output;
    output.frameRate = outputRate;
    player->SetRendererProps(&output);
  }
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  player->seekWaitMs = 30000;
#endif
  player->beforeNextPass = std::move(beforeNextPass);
  _playbackBehaviorProps loop;
  loop.behavior = 1;
  loop.softLoop = 1;
  loop.softLoopDuration = 1.0f;
  player->SetPlaybackBehavior(&loop);
  if (player->Open(Media(file)) != 0 || !player->crossfadeLoop ||
      !playertest::WaitForRunPoints(*player))
    return nullptr;
  return player;
}

// Waits (bounded) for the frames a render of that loop at `clock` takes: two of the shown set's,
// while it blends one of the old pass's still in the file, and at the first loop point the next pass
// read into the other set. A display comes to the out point a second after the demuxer has read the
// next pass; these renders run faster than the clock, so they wait for that pass as for the frames.
void WaitForLoopFrames(zeMediaPlayer& player, double clock) {
  const double in = player.inPoint.load(), out = player.outPoint.load();
  const int set = player.currentSet.load();
  // The file's last frame starts a frame before its 6 s end.
  const bool oldNeeded = player.loopPhase.load() == 3 && clock - in + out < 6.0 - player.frameDuration;
  const bool loopPoint = player.loopIteration == 0 && clock >= out;
  WaitFor([&] {
    return player.FrameQueue(set)->GetCount() >= 2 &&
           (!oldNeeded || player.FrameQueue(set ^ 1)->GetCount() >= 1) &&
           (!loopPoint || (player.loopPhase.load() == 2 && player.FrameQueue(set ^ 1)->GetCount() >= 2));
  });
}

// Half way through the end fade the picture is the mean of the frame and the end colour (black).
TEST_F(MediaConvert, EndFadeOfAHalfIsTheMeanWithTheEndColour) {
  auto player = Open("grad_yuv420p.mkv");
  _endBehaviorProps end;
  end.mode = 1;
  player->SetEndBehavior(&end);
  player->Seek(2.0, true);
  ASSERT_EQ(player->UpdateShownFrame(false), 0);
  auto picture = [&](double time) {
    player->frameReady[0] = 1;
    player->PreRender(time, 0);
    return ReadPixels(player->OutputTexture());
  };
  const std::vector<uint8_t> whole = picture(1.0);
  player->fadeLevel = 0.5f;
  const std::vector<uint8_t> half = picture(2.0);
  ASSERT_EQ(whole.size(), 160u * 90u * 4u);
  ASSERT_EQ(half.size(), whole.size());
  int worst = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i % 4 == 3) continue;  // alpha stays
    worst = std::max(worst, std::abs(2 * half[i] - whole[i]));
  }
  EXPECT_LE(worst, 2) << "within one level of the mean";
}

// A 1 s crossfade loop over a 6 s clip at 20 fps, rendered on the manual clock. Half way in, the new
// pass shows its frame at in + 0.5 s and the old pass the frame one pass later (out + 0.5 s), and
// the picture is their mean as ImageMagick averages ffmpeg's two frames. The crossfade then reaches
// factor 1 and the old set's frames are flushed.
TEST_F(MediaConvert, CrossfadeLoopHalfWayIsTheMeanOfBothPasses) {
  auto player = OpenCrossfadeLoop(device.get());
  ASSERT_NE(player, nullptr);
  zeManualAudioClient* client = Client();
  ASSERT_NE(client, nullptr);
  const double step = 0.05, in = player->inPoint.load(), out = player->outPoint.load();
  // The crossfade is taken off the last frame's time (5.95 s).
  ASSERT_NEAR(out, 4.95, 1e-9);
  const int passFrames = static_cast<int>(std::lround((out - in) / step));
  player->Play();
  std::vector<uint8_t> halfWay;
  double newTime = -1.0, oldTime = -1.0, clockThen = -1.0;
  int blended = 0;
  for (int k = 0; k < 240 && (blended == 0 || player->loopPhase.load() == 3); ++k) {
    // The clock runs back to the in point with the loop, as the audio of the new pass does, and
    // stands a hair past the frame it reaches.
    const double clock = in + (k - passFrames * player->loopIteration) * step + 1e-6;
    client->clock = clock;
    WaitForLoopFrames(*player, clock);
    player->RenderSetup(k * step, k);
    player->PreRender(k * step, k);
    if (player->loopPhase.load() == 3) {
      blended = player->blendFrameCounter;
      if (std::fabs(player->lastBlendFactor - 0.5f) < 1e-4f) {
        halfWay = ReadPixels(player->OutputTexture());
        clockThen = clock;
        newTime = player->ShownFrame()->time;
        oldTime = player->blendSourceFrame ? player->blendSourceFrame->time : -1.0;
      }
    }
    player->UpdatePlayback();
  }
  ASSERT_EQ(halfWay.size(), 160u * 90u * 4u) << "no render half way into the crossfade";
  // The new pass's frame follows the shown position, the old pass's the clock carried one pass on;
  // the new pass starts a frame behind the clock after the jump, so the two lie a pass and a frame
  // apart.
  EXPECT_NEAR(newTime, in + 0.5, 1e-6);
  EXPECT_NEAR(oldTime, std::floor((clockThen - in + out) / step + 1e-6) * step, 1e-6);
  EXPECT_EQ(player->loopPhase.load(), 0) << "the crossfade ended";
  EXPECT_GE(player->lastBlendFactor, 1.0f);
  EXPECT_GE(blended, 19);
  EXPECT_TRUE(WaitFor([&] { return player->FrameQueue(player->currentSet.load() ^ 1)->GetCount() == 0; }))
      << "the old set is flushed";

  tavtest::ScratchDir scratch;
  const std::string ours = (scratch / "ours.bgra").string(), mean = (scratch / "mean.png").string();
  std::ofstream(ours, std::ios::binary)
      .write(reinterpret_cast<const char*>(halfWay.data()), static_cast<std::streamsize>(halfWay.size()));
  std::string frames;
  for (const double at : {newTime, oldTime}) {
    const std::string png = (scratch / (std::to_string(at) + ".png")).string();
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -ss " + std::to_string(at) + " -i '" +
                         Media("loop20.mkv") + "' -frames:v 1 -vf '" + kToRGBA + "' " + png)
                  .exit_code,
              0);
    frames += " " + png;
  }
  ASSERT_EQ(RunCommand("convert" + frames + " -evaluate-sequence mean " + mean).exit_code, 0);
  const std::string oursRaw = "-size 160x90 -depth 8 'bgra:" + ours + "'";
  EXPECT_LE(PeakLevels(oursRaw, "'" + mean + "'"), 2.0);
  // Either frame alone is far off: the picture really is a blend.
  EXPECT_GT(PeakLevels(oursRaw, "'" + (scratch / (std::to_string(newTime) + ".png")).string() + "'"), 10.0);
}

// ffmpeg's frame of `file` at `at` through `filter` and the fixtures' conversion, as premultiplied
// RGBA bytes (empty when ffmpeg fails).
std::vector<uint8_t> FFmpegFrame(const std::string& file, double at, const std::string& filter,
                                 const tavtest::ScratchDir& scratch) {
  const std::string raw = (scratch / (file + std::to_string(at) + ".rgba")).string();
  if (RunCommand("ffmpeg -v error -y -nostdin -ss " + std::to_string(at) + " -i '" + Media(file) +
                 "' -frames:v 1 -vf '" + filter + kToRGBA + "' -f rawvideo -pix_fmt rgba " + raw)
          .exit_code != 0)
    return {};
  std::ifstream bytes(raw, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(bytes), std::istreambuf_iterator<char>());
}

// The largest difference in colour (levels of 255) between our BGRA picture and the mix of ffmpeg's
// two RGBA frames by `factor` (factor of `to`); 1000 when the sizes differ.
int PeakOffMix(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& from,
               const std::vector<uint8_t>& to, float factor) {
  if (ours.empty() || ours.size() != from.size() || ours.size() != to.size()) return 1000;
  int worst = 0;
  for (size_t i = 0; i < ours.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      const double mixed = (1.0 - factor) * from[i + c] + factor * to[i + c];
      worst = std::max(worst, static_cast<int>(std::lround(std::fabs(ours[i + 2 - c] - mixed))));
    }
  }
  return worst;
}

// The same loop on a display faster than the clip: a 20 fps clip, opaque and with partial alpha
// (whose premultiplied pictures mix as they are), three renders a frame on even passes, and a 25 fps
// clip on a 60 Hz display, each frame doubled (its second render on an odd pass, which keeps the
// shown frame). Over the blend each pass's picture is converted once, when its frame changes (the
// old pass's into its set's texture, the new pass's into the blend), and a render where neither
// changes converts nothing, a doubled frame's second render too. A crop set half way in, at a render
// where no frame is new, converts both again there; the picture read back then and at the next new
// frame is ffmpeg's two frames due, cropped, mixed by the blend's factor. The blend's end draws the
// new pass's frame into its own texture: the picture after it is ffmpeg's frame, cropped.
struct BlendRoad {
  const char* name;
  const char* file;
  float outputRate;  // the display's, 0 for none given
  int rendersAFrame;
  int passStep;  // 2: every render an even pass; 1: passes alternate, as a doubled frame's do
};

void PrintTo(const BlendRoad& road, std::ostream* os) { *os << road.name; }

class CrossfadeClip : public PlayerTest, public testing::WithParamInterface<BlendRoad> {};

TEST_P(CrossfadeClip, ConvertsEachPassOncePerFrameAndBothAgainOnACrop) {
  const BlendRoad road = GetParam();
  const std::string file = road.file;
  auto player = OpenCrossfadeLoop(device.get(), {}, file, road.outputRate);
  ASSERT_NE(player, nullptr);
  ASSERT_EQ(player->frameDoubling, road.passStep == 1);
  zeManualAudioClient* client = Client();
  ASSERT_NE(client, nullptr);
  const double step = player->frameDuration, in = player->inPoint.load(), out = player->outPoint.load();
  // The crossfade is taken off the last frame's time.
  ASSERT_NEAR(out, 6.0 - step - 1.0, 1e-6);
  const int passFrames = static_cast<int>(std::lround((out - in) / step));
  const int blendFrames = static_cast<int>(std::lround(1.0 / step));
  const int kRendersAFrame = road.rendersAFrame;
  const zeRect<float> crop{16.0f, 10.0f, 112.0f, 74.0f};
  const std::string cropFilter = "crop=96:64:16:10,";
  struct Seen {
    std::vector<uint8_t> pixels;
    double newTime = -1.0, oldTime = -1.0;
    float factor = 0.0f;
  };
  Seen atCrop, nextFrame, afterBlend;
  int renders = 0, idle = 0, newFrames = 0, oldFrames = 0, cropConversions = -1, endConversions = -1;
  std::vector<std::string> wrong;
  double shownBefore = -1.0, oldBefore = -1.0, clockBefore = 0.0;
  bool blendSeen = false, newBefore = false;
  player->Play();
  for (int r = 0; r < 240 * kRendersAFrame && afterBlend.pixels.empty(); ++r) {
    // The crop comes at a render on the clock of the one before, which took a new frame of each pass:
    // nothing new is due there.
    const bool cropHere =
        player->loopPhase.load() == 3 && cropConversions < 0 && newBefore && player->lastBlendFactor >= 0.4f;
    const double clock =
        cropHere
            ? clockBefore
            : in + (static_cast<double>(r) / kRendersAFrame - passFrames * player->loopIteration) * step +
                  1e-6;
    client->clock = clock;
    clockBefore = clock;
    WaitForLoopFrames(*player, clock);
    const bool blending = player->loopPhase.load() == 3;
    player->RenderSetup(r * step, road.passStep * r);
    const double shown = player->ShownFrame() ? player->ShownFrame()->time : -1.0;
    const bool newFrame = shown != shownBefore;
    if (cropHere) player->SetSrcRect(&crop);
    const int before = player->conversionCount;
    player->PreRender(r * step, road.passStep * r);
    const int conversions = player->conversionCount - before;
    const double old = player->blendSourceFrame ? player->blendSourceFrame->time : -1.0;
    if (blending && player->loopPhase.load() == 3) {
      blendSeen = true;
      ++renders;
      const bool oldFrame = old != oldBefore;
      newFrames += newFrame ? 1 : 0;
      oldFrames += oldFrame ? 1 : 0;
      Seen seen{ReadPixels(player->OutputTexture()), shown, old, player->lastBlendFactor};
      if (cropHere) {
        cropConversions = conversions;
        atCrop = seen;
        EXPECT_FALSE(newFrame || oldFrame) << "nothing new at the crop";
      } else {
        // The blend's first render draws the new pass's picture into the blend, new or not (a doubled
        // frame's second render may be the first).
        const bool first = renders == 1;
        if (!newFrame && !oldFrame && !first) ++idle;
        if (conversions != (newFrame || first ? 1 : 0) + (oldFrame ? 1 : 0))
          wrong.push_back("render " + std::to_string(r) + ": " + std::to_string(conversions) +
                          " conversions, new frame " + std::to_string(newFrame) + ", old frame " +
                          std::to_string(oldFrame));
        if (cropConversions >= 0 && newFrame && nextFrame.pixels.empty()) nextFrame = seen;
      }
    } else if (blendSeen && endConversions < 0) {
      endConversions = conversions;
      afterBlend = Seen{ReadPixels(player->OutputTexture()), shown, -1.0, 1.0f};
    }
    shownBefore = shown;
    oldBefore = old;
    newBefore = newFrame && old != -1.0;
    player->UpdatePlayback();
  }
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
  // A second of blend: about a second's new frames of each pass, the rest of the renders idle.
  EXPECT_GE(renders, (blendFrames - 3) * kRendersAFrame);
  EXPECT_GE(newFrames, blendFrames - 2);
  EXPECT_GE(oldFrames, blendFrames - 2);
  EXPECT_GE(idle, (blendFrames - 5) * (kRendersAFrame - 1)) << "renders with neither frame new";
  EXPECT_EQ(cropConversions, 2) << "the crop converts both pictures again";
  EXPECT_EQ(endConversions, 1) << "the blend's end draws the new pass's own picture";

  tavtest::ScratchDir scratch;
  for (const Seen* seen : {&atCrop, &nextFrame}) {
    SCOPED_TRACE(seen == &atCrop ? "at the crop" : "at the next frame");
    ASSERT_EQ(seen->pixels.size(), 96u * 64u * 4u);
    ASSERT_GE(seen->oldTime, out);
    EXPECT_GT(seen->factor, 0.3f);
    EXPECT_LT(seen->factor, 0.9f);
    const std::vector<uint8_t> from = FFmpegFrame(file, seen->oldTime, cropFilter, scratch);
    const std::vector<uint8_t> to = FFmpegFrame(file, seen->newTime, cropFilter, scratch);
    EXPECT_LE(PeakOffMix(seen->pixels, from, to, seen->factor), 3);
    // Either frame alone is far off: the picture really is a blend.
    EXPECT_GT(PeakOffMix(seen->pixels, from, to, 1.0f), 10);
    EXPECT_GT(PeakOffMix(seen->pixels, from, to, 0.0f), 10);
  }
  ASSERT_EQ(afterBlend.pixels.size(), 96u * 64u * 4u);
  const std::vector<uint8_t> frame = FFmpegFrame(file, afterBlend.newTime, cropFilter, scratch);
  EXPECT_LE(PeakOffMix(afterBlend.pixels, frame, frame, 1.0f), 3);
}
INSTANTIATE_TEST_SUITE_P(Clips, CrossfadeClip,
                         testing::Values(BlendRoad{"Opaque", "loop20.mkv", 0.0f, 3, 2},
                                         BlendRoad{"PartlyTransparent", "loop20a.mkv", 0.0f, 3, 2},
                                         BlendRoad{"DoubledOn60Hz", "loop25.mkv", 60.0f, 2, 1}),
                         [](const testing::TestParamInfo<BlendRoad>& info) {
                           return std::string(info.param.name);
                         });

// The same loop with the demuxer late at the out point, as on a loaded machine: held where it turns
// to the next pass until the display has shown the out point's frame and three of the pass's tail.
// The pass plays on into its tail and loops once, at the first render that finds the next pass, into
// one crossfade whose blend rises from 0 to 1; the clock goes back to the in point with that loop.
// After the crossfade the new pass plays on frame by frame, each picture ffmpeg's frame of its time.
TEST_F(MediaConvert, CrossfadeLoopWithTheDemuxerLateAtTheOutPointCrossfadesOnce) {
  NextPassGate gate;
  auto player = OpenCrossfadeLoop(device.get(), [&gate] { gate.Hold(); });
  // Opened before the player stops, whatever ends the test.
  struct Opener {
    NextPassGate& gate;
    ~Opener() { gate.Open(); }
  } opener{gate};
  ASSERT_NE(player, nullptr);
  zeManualAudioClient* client = Client();
  ASSERT_NE(client, nullptr);
  const double step = 0.05, in = player->inPoint.load(), out = player->outPoint.load();
  ASSERT_NEAR(out, 4.95, 1e-9);
  const int passFrames = static_cast<int>(std::lround((out - in) / step));
  // The render that finds the demuxer read on: the out point's render and three in the tail before it.
  const int late = 4;
  player->Play();
  int loopedAt = -1, loops = 0, loopsIntoCrossfade = 0;
  double lastBeforeLoop = -1.0;
  std::vector<float> factors;
  std::vector<double> after, clocksAfter;
  std::vector<uint8_t> firstAfter;
  for (int k = 0; k < 240 && after.size() < 5; ++k) {
    const double clock = in + (loopedAt < 0 ? k : k - loopedAt) * step + 1e-6;
    client->clock = clock;
    const int set = player->currentSet.load();
    if (k >= passFrames && k < passFrames + late) {
      ASSERT_TRUE(WaitFor([&] { return gate.Held(); }, 30000)) << "the demuxer never came to the pass's end";
    }
    if (k == passFrames + late) gate.Open();
    const bool oldNeeded = player->loopPhase.load() == 3 && clock - in + out < 5.95;
    const bool nextPassDue = loopedAt < 0 && k >= passFrames + late;
    const bool ready = WaitFor([&] {
      return player->FrameQueue(set)->GetCount() >= 2 &&
             (!oldNeeded || player->FrameQueue(set ^ 1)->GetCount() >= 1) &&
             (!nextPassDue ||
              (player->loopPhase.load() == 2 && player->FrameQueue(set ^ 1)->GetCount() >= 2));
    });
    ASSERT_TRUE(ready) << "no frames for render " << k;
    const bool blending = player->loopPhase.load() == 3;
    player->RenderSetup(k * step, k);
    player->PreRender(k * step, k);
    if (blending) factors.push_back(player->lastBlendFactor);
    if (loopedAt >= 0 && !blending && !factors.empty()) {
      after.push_back(player->ShownFrame()->time);
      clocksAfter.push_back(clock);
      if (firstAfter.empty()) firstAfter = ReadPixels(player->OutputTexture());
    }
    const int iteration = player->loopIteration;
    if (loopedAt < 0) lastBeforeLoop = player->ShownFrame()->time;
    player->UpdatePlayback();
    if (player->loopIteration != iteration) {
      ++loops;
      if (player->loopPhase.load() == 3) ++loopsIntoCrossfade;
      if (loopedAt < 0) loopedAt = k;
    }
  }
  EXPECT_EQ(loops, 1);
  EXPECT_EQ(loopsIntoCrossfade, 1);
  EXPECT_EQ(loopedAt, passFrames + late) << "looped at the first render that found the next pass";
  EXPECT_NEAR(lastBeforeLoop, out + late * step, 1e-6) << "the pass played on into its tail";
  ASSERT_GE(factors.size(), 19u);
  EXPECT_LT(factors.front(), 0.1f);
  EXPECT_GE(factors.back(), 1.0f);
  for (size_t i = 1; i < factors.size(); ++i) EXPECT_GT(factors[i], factors[i - 1]) << "render " << i;
  // The new pass plays on, each frame the one the clock stands on.
  ASSERT_EQ(after.size(), 5u);
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(after[i], after[0] + static_cast<double>(i) * step, 1e-6);
    EXPECT_NEAR(after[i], std::floor((clocksAfter[i] - in) / step) * step + in - step, 1e-6);
  }
  ASSERT_EQ(firstAfter.size(), 160u * 90u * 4u);
  tavtest::ScratchDir scratch;
  const std::string ours = (scratch / "ours.bgra").string(), theirs = (scratch / "theirs.png").string();
  std::ofstream(ours, std::ios::binary)
      .write(reinterpret_cast<const char*>(firstAfter.data()),
             static_cast<std::streamsize>(firstAfter.size()));
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -ss " + std::to_string(after[0]) + " -i '" +
                       Media("loop20.mkv") + "' -frames:v 1 -vf '" + kToRGBA + "' " + theirs)
                .exit_code,
            0);
  EXPECT_LE(PeakLevels("-size 160x90 -depth 8 'bgra:" + ours + "'", "'" + theirs + "'"), 2.0);
}

}  // namespace
