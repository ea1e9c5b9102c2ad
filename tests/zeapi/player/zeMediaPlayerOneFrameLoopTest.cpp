// A file of one picture under a loop a cue sets (crossfaded or not): it shows its picture on every
// render, never loops, and its player is destroyed cleanly (the converter's targets and the second
// decoder set made, or not made, once).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "PlayerFixture.h"
#include "zeapi/gfx/device/zeRenderTexture.h"

namespace {

using OneFrameLoop = playertest::PlayerTest;
using playertest::WaitFor;
using tavtest::RunCommand;

// One 64 x 36 picture of testsrc2, written by ffmpeg with the arguments given.
std::string OnePicture(const std::string& name, const std::string& arguments) {
  static tavtest::ScratchDir folder;
  static std::map<std::string, std::string> made;
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  auto found = made.find(name);
  if (found != made.end()) return found->second;
  const std::string path = (folder / name).string();
  const auto result =
      RunCommand("ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=s=64x36:r=20 -frames:v 1 " + arguments +
                 " '" + path + "' 2>&1");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  made[name] = path;
  return path;
}

// The mean of the picture's red, green and blue levels, as ffmpeg decodes it.
double MeanLevel(const std::string& path) {
  const auto result = RunCommand("ffmpeg -v error -nostdin -i '" + path +
                                 "' -frames:v 1 -f rawvideo -pix_fmt rgb24 pipe: | od -An -v -tu1 -w3");
  double sum = 0.0, n = 0.0;
  for (size_t at = 0; at < result.output.size();) {
    char* end = nullptr;
    const long v = std::strtol(result.output.c_str() + at, &end, 10);
    if (end == result.output.c_str() + at) break;
    sum += static_cast<double>(v);
    n += 1.0;
    at = static_cast<size_t>(end - result.output.c_str());
  }
  return n > 0.0 ? sum / n : -1.0;
}

// The same of what the player drew (RGBA or BGRA: the mean takes no order), -1 without a picture.
double MeanLevel(zeTexture* texture) {
  if (!texture) return -1.0;
  const uint8_t* bytes = texture->ReadLock();
  double sum = 0.0, n = 0.0;
  for (int y = 0; bytes && y < texture->desc.height; ++y)
    for (int x = 0; x < texture->desc.width; ++x)
      for (int c = 0; c < 3; ++c) {
        sum += bytes[static_cast<size_t>(y) * texture->desc.pitch + 4 * x + c];
        n += 1.0;
      }
  texture->ReadUnlock();
  return n > 0.0 ? sum / n : -1.0;
}

struct Picture {
  const char* name;
  const char* arguments;  // ffmpeg's output options
  bool single;            // the open takes it as one frame without length (else a still or a clip)
};

const Picture kPictures[] = {
    // A live encoder's Matroska of one frame: no length in its header, its frame's read from its end.
    {"stream.mkv", "-c:v mjpeg -f matroska pipe: >", false},
    // A 16-bit PNG, which the engine's own PNG reader leaves to FFmpeg.
    {"deep.png", "-pix_fmt rgb48be", true},
    {"plain.png", "", false},
    {"photo.jpg", "", false},
    // One frame with a length of its own: a clip of one frame.
    {"one.mp4", "-c:v mjpeg", false},
};

// Renders at 20 fps on the player's clock, each once the demuxer has read what it can (a crossfade
// loop's next pass into the other set, bounded); the renders that found a blend under way.
int Render(zeMediaPlayer& player, zeManualAudioClient* client, long first, long count) {
  int blends = 0;
  for (long k = first; k < first + count; ++k) {
    if (player.crossfadeLoop.load() && !player.IsStillImage())
      WaitFor([&] { return player.loopPhase.load() == 2; }, k == first ? 1000 : 20);
    blends += player.loopPhase.load() == 3 ? 1 : 0;
    const double t = static_cast<double>(k) / 20.0;
    if (client) client->clock = t;
    player.RenderSetup(t, k);
    player.PreRender(t, k);
    player.UpdatePlayback();
  }
  return blends;
}

TEST_F(OneFrameLoop, ShowsItsPictureLoopsNothingAndIsDestroyedCleanly) {
  for (const Picture& picture : kPictures) {
    for (const bool crossfade : {true, false}) {
      // A cue gives its loop before the open, or to a player it opened already.
      for (const bool afterOpen : {false, true}) {
        SCOPED_TRACE(std::string(picture.name) + (crossfade ? ", crossfade loop" : ", plain loop") +
                     (afterOpen ? " set after the open" : " set before the open"));
        const std::string path = OnePicture(picture.name, picture.arguments);
        auto player = std::make_unique<zeMediaPlayer>(device.get());
        player->handToGPU = false;
        _playbackBehaviorProps loop;
        loop.behavior = 1;
        loop.softLoop = crossfade ? 1 : 0;
        loop.softLoopDuration = 0.5f;
        if (!afterOpen) player->SetPlaybackBehavior(&loop);
        clients.last = nullptr;
        ASSERT_EQ(player->Open(path), 0);
        // A player of one frame makes no audio client; a silent clip's clock is the client's.
        zeManualAudioClient* client = clients.last.load();
        // A clip of one frame becomes one once its demuxer sets its run's points (in and out alike).
        EXPECT_TRUE(!picture.single || player->singleFrame.load());
        if (afterOpen) player->SetPlaybackBehavior(&loop);
        // Its first frame decoded (bounded): a clip of one frame never has the two a ready player waits for.
        if (!player->IsStillImage()) {
          ASSERT_TRUE(playertest::WaitForRunPoints(*player));
        }
        player->Play();
        EXPECT_EQ(Render(*player, client, 0, 30), 0) << "one frame blended into itself";
        // The picture is shown (its levels as ffmpeg decodes them), and a one-frame file never
        // turned a pass.
        EXPECT_NEAR(MeanLevel(player->OutputTexture()), MeanLevel(path), 6.0);
        EXPECT_EQ(player->loopIteration, 0);
        if (picture.single) {
          EXPECT_FALSE(player->crossfadeLoop.load());
          std::lock_guard<zeCriticalSection> guard(player->ShownFrameLock());
          ASSERT_NE(player->ShownFrame(), nullptr);
          EXPECT_EQ(player->ShownFrame()->time, 0.0);
        }
        // What an operator does next: back to the start and play again, then stop the cue.
        player->SeekToTime(0.0);
        player->Play();
        EXPECT_EQ(Render(*player, client, 30, 5), 0);
        EXPECT_NEAR(MeanLevel(player->OutputTexture()), MeanLevel(path), 6.0);
        EXPECT_EQ(player->loopIteration, 0);
        player->Stop();
        player.reset();
      }
    }
  }
}

}  // namespace
