// An animated WebP whose canvas is 4200 x 4200 (ten 16 x 16 frames placed along the diagonal by
// webpmux, each shown on its own), and an APNG of the same frames (ffmpeg's encoder), played on the
// player as the compositor plays it (each frame selected and converted on the render thread, on the
// manual clock): every frame is converted with its tile where libwebp's animation decoder (Pillow,
// of the APNG) puts it, through one RGBA buffer (the shown frame gives it back to the decoder once
// converted, and the frame decoded ahead waits in the decoder's canvas); a second pass after a seek
// back to the start shows the first frame again, and a turn asked for once paused is drawn though the
// shown frame's buffer went back. However slow the conversion (a pause longer than the decoder ever
// waited), and while nobody draws the player, one buffer serves, and a player nobody draws stops.
// A clip of that canvas in a crossfade loop (PNG pictures of a bit a pixel, which only the RGBA path
// reads), rendered on the clock a display gives it, each render once the other threads have settled:
// every frame due comes on time through the loop point, and the crossfade blends the pass's end into
// its start in the shares its factor gives.
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PlayerFixture.h"
#include "support/ClockStepper.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/device/zeTexture.h"

namespace canvasplayer {

using playertest::PlayerTest;

using HugeCanvasPlayer = PlayerTest;

constexpr int kSide = 4200, kFrames = 10, kTile = 16;

int TileAt(int frame) { return (kSide - kTile) * frame / (kFrames - 1) / 2 * 2; }

// The alpha at (x, y) of each frame as libwebp's animation decoder composes it, a frame at a time
// (the canvases of all ten would be 700 MB).
std::vector<std::vector<int>> TheirAlphas(const std::string& file, const std::vector<std::pair<int, int>>& spots) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  std::vector<std::vector<int>> alphas;
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  while (decoder && WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
    alphas.emplace_back();
    for (const auto& [x, y] : spots) alphas.back().push_back(canvas[(static_cast<size_t>(y) * kSide + x) * 4 + 3]);
  }
  WebPAnimDecoderDelete(decoder);
  return alphas;
}

// The spots of frame i: its tile's middle, and the middle of the tile before it (the canvas's middle,
// where no tile is, for the first).
std::vector<std::pair<int, int>> Spots(int i) {
  const int here = TileAt(i) + kTile / 2, before = i > 0 ? TileAt(i - 1) + kTile / 2 : kSide / 2;
  return {{here, here}, {before, before}};
}

// Every frame's spots, frame by frame.
std::vector<std::pair<int, int>> AllSpots() {
  std::vector<std::pair<int, int>> spots;
  for (int i = 0; i < kFrames; ++i)
    for (const auto& spot : Spots(i)) spots.push_back(spot);
  return spots;
}

// The converted picture's alpha at (x, y) (BGRA rows, read back).
int AlphaAt(zeTexture* texture, int x, int y) {
  const uint8_t* bgra = texture->ReadLock();
  const int alpha = bgra ? bgra[(static_cast<size_t>(y) * texture->desc.width + x) * 4 + 3] : -1;
  texture->ReadUnlock();
  return alpha;
}

// The alpha at each spot of each frame as Pillow composes the APNG (its frames' pixels are opaque or
// transparent, which Pillow blends as any reader does).
std::vector<std::vector<int>> PillowAlphas(const tavtest::ScratchDir& scratch, const std::string& file,
                                           const std::vector<std::pair<int, int>>& spots) {
  std::string points;
  for (const auto& [x, y] : spots) points += " " + std::to_string(x) + "," + std::to_string(y);
  const std::string script = scratch.Write("alphas.py",
                                           "import sys\n"
                                           "from PIL import Image\n"
                                           "im = Image.open(sys.argv[1])\n"
                                           "spots = [tuple(map(int, s.split(','))) for s in sys.argv[2:]]\n"
                                           "for i in range(im.n_frames):\n"
                                           "    im.seek(i)\n"
                                           "    rgba = im.convert('RGBA')\n"
                                           "    print(' '.join(str(rgba.getpixel(s)[3]) for s in spots))\n")
                                 .string();
  std::istringstream lines(tavtest::RunChecked("/usr/bin/python3 '" + script + "' '" + file + "'" + points));
  std::vector<std::vector<int>> alphas;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream values(line);
    alphas.emplace_back(std::istream_iterator<int>(values), std::istream_iterator<int>());
  }
  return alphas;
}

// The first `frames` frames played as the compositor plays them, on the manual clock from 0: each
// selected and converted on the render thread, its tile and the place of the one before as `theirs`
// reads them; `atEach` runs once each frame is shown.
void PlayFrames(zeMediaPlayer& player, zeManualAudioClient* client,
                const std::vector<std::vector<int>>& theirs, int frames,
                const std::function<void()>& atEach = {}) {
  double clock = 0.0, time = 0.0;
  const int converted = player.conversionCount;
  for (int i = 0; i < frames; ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    client->clock = clock;
    // Until the frame due is shown: the preroll's first frame may still be queued before it, and
    // the one after it is decoded into the buffer the shown frame gives back once converted.
    EXPECT_TRUE(playertest::WaitFor(
        [&] {
          player.RenderSetup(time, i);
          player.PreRender(time, i);
          return (player.conversionCount > converted + i && player.GetPosition() >= clock - 1e-6) ||
                 player.DecodeFailed();
        },
        60000))
        << "the player at " << player.GetPosition() << " after " << player.conversionCount - converted
        << " conversions";
    ASSERT_FALSE(player.DecodeFailed());
    player.UpdatePlayback();
    zeTexture* shown = player.OutputTexture();
    ASSERT_NE(shown, nullptr);
    // This frame's tile, and the place of the one before, as libwebp or Pillow composes the frame.
    const auto mine = Spots(i);
    for (size_t k = 0; k < mine.size(); ++k)
      EXPECT_EQ(AlphaAt(shown, mine[k].first, mine[k].second), theirs[static_cast<size_t>(i)][2 * i + k])
          << "at " << mine[k].first << ", the player at " << player.GetPosition();
    if (atEach) atEach();
    clock += 0.1;
    time += 0.1;
  }
}

class HugeCanvasAnimation : public HugeCanvasPlayer, public testing::WithParamInterface<const char*> {};

// The animation of ten tiles on the diagonal, made in `dir`: an animated WebP (webpmux) or an APNG
// (ffmpeg's encoder: each frame the region that changed, the tile's old place made transparent).
std::string MakeAnimation(const std::string& dir, bool apng) {
  const std::string file = dir + (apng ? "/anim.apng" : "/anim.webp");
  std::string command = "cd '" + dir +
                        "' && ffmpeg -v error -y -nostdin -f lavfi -i color=red:s=16x16 -frames:v 1 tile.png && "
                        "cwebp -quiet -lossless tile.png -o tile.webp && webpmux";
  for (int i = 0; i < kFrames; ++i)
    command += " -frame tile.webp +100+" + std::to_string(TileAt(i)) + "+" + std::to_string(TileAt(i)) + "+1-b";
  if (apng) {
    // The frame's number from its time: the overlay's own count starts a frame late here.
    const std::string side = std::to_string(kSide), at = "trunc(" + std::to_string(kSide - kTile) + "*round(t*10)/18)*2";
    command = "cd '" + dir + "' && ffmpeg -v error -y -nostdin -f lavfi -i color=black@0.0:s=" + side + "x" + side +
              ":r=10,format=rgba -f lavfi -i color=red:s=16x16:r=10 -filter_complex \"[0][1]overlay=x='" + at +
              "':y='" + at + "'\" -frames:v " + std::to_string(kFrames) + " -plays 0 -f apng anim.apng";
  } else {
    command += " -loop 0 -o anim.webp >/dev/null";
  }
  tavtest::RunChecked(command);
  return file;
}

TEST_P(HugeCanvasAnimation, EveryFrameIsConvertedThroughOneBufferAndASeekBackShowsTheFirst) {
  tavtest::ScratchDir scratch;
  const bool apng = std::string(GetParam()) == "apng";
  const std::string file = MakeAnimation(scratch.path().string(), apng);
  // libwebp's, or Pillow's, own reading of every frame's spots.
  const std::vector<std::vector<int>> theirs =
      apng ? PillowAlphas(scratch, file, AllSpots()) : TheirAlphas(file, AllSpots());
  ASSERT_EQ(theirs.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) ASSERT_EQ(theirs[static_cast<size_t>(i)][2 * i], 255) << "no tile of frame " << i;

  zeMediaPlayer player(device.get());
  zeRendererProps output;
  output.frameRate = 10.0f;
  player.SetRendererProps(&output);
  player.seekWaitMs = 60000;
  ASSERT_EQ(player.Open(file), 0);
  zeManualAudioClient* client = Client();
  ASSERT_NE(client, nullptr);
  player.Play();
  PlayFrames(player, client, theirs, kFrames);
  EXPECT_EQ(player.conversionCount, kFrames);
  {
    std::lock_guard<std::recursive_mutex> guard(player.BufferLock());
    EXPECT_EQ(player.BufferGroup(2).buffers.size(), 1u);
  }
  player.forceSeek = true;
  player.Seek(0.0, true);
  player.forceSeek = false;
  PlayFrames(player, client, theirs, 2);
  // Paused on the second frame, whose buffer went back to the decoder: a turn of the picture is drawn
  // all the same (the frame is decoded again for it), its tile off the diagonal.
  player.Pause();
  const int converted = player.conversionCount;
  player.ChangeNativeRotation(90);
  const int here = TileAt(1) + kTile / 2, across = kSide - 1 - here;
  const auto turned = [&] {
    zeTexture* shown = player.OutputTexture();
    return shown && (AlphaAt(shown, across, here) == 255 || AlphaAt(shown, here, across) == 255);
  };
  EXPECT_TRUE(playertest::WaitFor(
      [&] {
        player.RenderSetup(0.2, 2);
        player.PreRender(0.2, 2);
        return player.conversionCount > converted && turned();
      },
      60000))
      << "the picture was not turned";
  EXPECT_NE(AlphaAt(player.OutputTexture(), here, here), 255);
}

INSTANTIATE_TEST_SUITE_P(Files, HugeCanvasAnimation, testing::Values("webp", "apng"));

size_t RGBABuffers(zeMediaPlayer& player) {
  std::lock_guard<std::recursive_mutex> guard(player.BufferLock());
  return player.BufferGroup(2).buffers.size();
}

// Stops the player and ends its workers on a thread of its own, as a close does; false when that did
// not end within the bound, or left a worker running (the player is then left to the process's end).
bool StopsInTime(std::unique_ptr<zeMediaPlayer>& player) {
  auto stopped = std::make_shared<std::promise<int>>();
  std::future<int> running = stopped->get_future();
  zeMediaPlayer* stopping = player.get();
  std::thread stopper([stopped, stopping] {
    stopping->Stop();
    stopped->set_value(stopping->StopWorkers());
  });
  if (running.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
    stopper.detach();
    (void)player.release();
    return false;
  }
  stopper.join();
  return running.get() == 0;
}

// Longer than the decoder ever waited for the shown frame's buffer (a second).
constexpr auto kSlow = std::chrono::milliseconds(2500);

std::unique_ptr<zeMediaPlayer> OpenAnimation(zeGfxDevice* device, const std::string& file) {
  auto player = std::make_unique<zeMediaPlayer>(device);
  zeRendererProps output;
  output.frameRate = 10.0f;
  player->SetRendererProps(&output);
  player->seekWaitMs = 60000;
  EXPECT_EQ(player->Open(file), 0);
  return player;
}

// The first conversions take longer than any wait of the decoder's, the rest the device's own time:
// the frame decoded ahead waits in the decoder's canvas for the shown frame's buffer all the same,
// and every frame, slow or not, is the one libwebp composes.
TEST_F(HugeCanvasPlayer, ConversionsSlowerThanAnyWaitPlayEveryFrameThroughOneBuffer) {
  tavtest::ScratchDir scratch;
  const std::string file = MakeAnimation(scratch.path().string(), false);
  const std::vector<std::vector<int>> theirs = TheirAlphas(file, AllSpots());
  ASSERT_EQ(theirs.size(), static_cast<size_t>(kFrames));
  auto player = OpenAnimation(device.get(), file);
  zeManualAudioClient* client = Client();
  ASSERT_NE(client, nullptr);
  int slowed = 0;
  player->afterConvertDraw = [&slowed] {
    if (slowed++ < 3) std::this_thread::sleep_for(kSlow);
  };
  player->Play();
  PlayFrames(*player, client, theirs, 5, [&] { EXPECT_EQ(RGBABuffers(*player), 1u); });
  EXPECT_EQ(slowed, 5);
  EXPECT_TRUE(StopsInTime(player)) << "the player did not stop";
}

// Nobody draws the player: its frame is taken from the queue as each render's setup takes it, but
// never converted, so its buffer never goes back. The next frame waits in the decoder's canvas longer
// than the decoder ever waited, and no second buffer is made; drawn then, the player plays from its
// first frame on, a seek while the decoder waits plays the first frames again, and left undrawn
// (its decoder waiting) it stops.
TEST_F(HugeCanvasPlayer, APlayerNobodyDrawsKeepsOneBufferAndStops) {
  tavtest::ScratchDir scratch;
  const std::string file = MakeAnimation(scratch.path().string(), false);
  const std::vector<std::vector<int>> theirs = TheirAlphas(file, AllSpots());
  ASSERT_EQ(theirs.size(), static_cast<size_t>(kFrames));
  auto player = OpenAnimation(device.get(), file);
  zeManualAudioClient* client = Client();
  ASSERT_NE(client, nullptr);
  player->Play();
  const auto undrawn = [&](double clock, long frame) {
    client->clock = clock;
    EXPECT_TRUE(playertest::WaitFor(
        [&] {
          player->RenderSetup(clock, frame);
          return player->ShownFrame() && player->ShownFrame()->time >= clock - 1e-6;
        },
        60000))
        << "no frame at " << clock;
    std::this_thread::sleep_for(kSlow);
    EXPECT_EQ(RGBABuffers(*player), 1u);
  };
  undrawn(0.0, 0);
  PlayFrames(*player, client, theirs, 3, [&] { EXPECT_EQ(RGBABuffers(*player), 1u); });
  undrawn(0.3, 3);
  // A seek ends the decoder's wait (the frame it waited with is dropped): the first frames play again
  // through the one buffer, and left undrawn the player stops.
  player->forceSeek = true;
  player->Seek(0.0, true);
  player->forceSeek = false;
  PlayFrames(*player, client, theirs, 2, [&] { EXPECT_EQ(RGBABuffers(*player), 1u); });
  undrawn(0.2, 2);
  EXPECT_TRUE(StopsInTime(player)) << "the player did not stop";
}

// A clip of the huge canvas, 5 frames a second for 26 frames, a white tile on black along the diagonal
// (frame n's at n x 160): PNG pictures of a bit a pixel, which the frame allocator's formats leave to
// the RGBA path.
constexpr int kClipFrames = 26, kClipPlace = 160;
constexpr double kClipStep = 0.2;

// True once the other threads have stayed settled across a few of the workers' polls (a decoder
// asleep between them finds its buffer on waking).
bool WorkersSettle() {
  for (int i = 0; i < 3; ++i) {
    if (!tavtest::OtherThreadsSettle(std::chrono::seconds(20))) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  return tavtest::OtherThreadsSettle(std::chrono::seconds(20));
}

int GreenAt(zeTexture* texture, int x, int y) {
  const uint8_t* bgra = texture->ReadLock();
  const int green = bgra ? bgra[(static_cast<size_t>(y) * texture->desc.width + x) * 4 + 1] : -1;
  texture->ReadUnlock();
  return green;
}

TEST_F(HugeCanvasPlayer, ACrossfadeLoopShowsEveryFrameDueThroughTheLoopPoint) {
  tavtest::ScratchDir scratch;
  const std::string dir = scratch.path().string(), side = std::to_string(kSide);
  tavtest::RunChecked(
      "cd '" + dir + "' && ffmpeg -v error -y -nostdin -f lavfi -i color=black:s=" + side + "x" + side +
      ":r=5 -f lavfi -i color=white:s=16x16:r=5 -filter_complex \"[0][1]overlay=x='round(t*5)*" +
      std::to_string(kClipPlace) + "':y='round(t*5)*" + std::to_string(kClipPlace) +
      "',format=monob\" -frames:v " + std::to_string(kClipFrames) + " -c:v png clip.mov");
  const std::string file = dir + "/clip.mov";
  ASSERT_EQ(tavtest::RunCommand(
                "ffprobe -v error -count_frames -show_entries stream=width,height,pix_fmt,nb_read_frames "
                "-of csv=p=0 '" +
                file + "'")
                .output,
            side + "," + side + ",monob," + std::to_string(kClipFrames) + "\n");
  auto player = std::make_unique<zeMediaPlayer>(device.get());
  zeRendererProps output;
  output.frameRate = 5.0f;
  player->SetRendererProps(&output);
  player->seekWaitMs = 60000;
  _playbackBehaviorProps loop;
  loop.behavior = 1;
  loop.softLoop = 1;
  loop.softLoopDuration = 1.0f;
  player->SetPlaybackBehavior(&loop);
  ASSERT_EQ(player->Open(file), 0);
  ASSERT_TRUE(player->crossfadeLoop);
  ASSERT_TRUE(player->HugeCanvas());
  ASSERT_TRUE(playertest::WaitForRunPoints(*player, 60000));
  zeManualAudioClient* client = Client();
  ASSERT_NE(client, nullptr);
  const double in = player->inPoint.load(), out = player->outPoint.load();
  ASSERT_NEAR(out, (kClipFrames - 1) * kClipStep - 1.0, 1e-9);
  // Through the loop point each conversion is slower than any wait of the decoder's: the frames the
  // display keeps are let go as the next are shown, not once a conversion ends.
  player->afterConvertDraw = [&player, out] {
    if (player->loopPhase.load() != 0 || player->GetPosition() >= out - 2 * kClipStep)
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  player->Play();
  const int passFrames = static_cast<int>(std::lround((out - in) / kClipStep));
  const auto tile = [](double time) {
    return static_cast<int>(std::lround(time / kClipStep)) * kClipPlace + 8;
  };
  double before = -1.0;
  int blends = 0, after = 0, jumps = 0;
  for (int k = 0; after < 3; ++k) {
    ASSERT_LT(k, 3 * passFrames) << "the crossfade never ended";
    SCOPED_TRACE(testing::Message() << "render " << k);
    // One render a frame, the clock running back to the in point with the loop as a looping sound's
    // does; each render once the decoders have done what they can.
    const double clock = in + k * kClipStep - (out - in) * player->loopIteration + 1e-6;
    client->clock = clock;
    ASSERT_TRUE(WorkersSettle()) << "the workers kept running";
    player->RenderSetup(k * kClipStep, k);
    player->PreRender(k * kClipStep, k);
    // Two buffers a set: the frame shown (or blended) and the one queued.
    EXPECT_LE(RGBABuffers(*player), 4u);
    const videoFrameSlot* shown = player->ShownFrame();
    ASSERT_NE(shown, nullptr);
    // Each render shows the next frame: the pass's, then at the loop point the in point's (the new pass
    // starts a frame behind the clock after the jump).
    if (before >= 0.0 && shown->time < before) {
      ++jumps;
      EXPECT_NEAR(shown->time, in, 1e-6) << "the loop went back to " << shown->time;
    } else if (before >= 0.0) {
      EXPECT_NEAR(shown->time, before + kClipStep, 1e-6) << "the frame due is late";
    }
    before = shown->time;
    zeTexture* picture = player->OutputTexture();
    ASSERT_NE(picture, nullptr);
    if (player->loopPhase.load() == 3) {
      // The pass's end blended into its start: the old set's frame a pass and a frame on, each in
      // its part of the picture.
      ++blends;
      const videoFrameSlot* old = player->blendSourceFrame;
      ASSERT_NE(old, nullptr) << "no frame of the pass's end";
      EXPECT_NEAR(old->time, shown->time + (out - in) + kClipStep, 1e-6) << "the pass's end is late";
      const float factor = player->lastBlendFactor;
      EXPECT_NEAR(factor, (shown->time - in) / 1.0, 1e-4);
      EXPECT_NEAR(GreenAt(picture, tile(shown->time), tile(shown->time)), 255.0 * factor, 3.0);
      EXPECT_NEAR(GreenAt(picture, tile(old->time), tile(old->time)), 255.0 * (1.0 - factor), 3.0);
    } else {
      EXPECT_EQ(GreenAt(picture, tile(shown->time), tile(shown->time)), 255) << "at " << shown->time;
      if (blends > 0) ++after;
    }
    player->UpdatePlayback();
  }
  EXPECT_EQ(jumps, 1);
  EXPECT_EQ(blends, 5) << "a second of the pass's end at five frames a second";
}

}  // namespace canvasplayer
