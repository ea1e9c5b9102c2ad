// Media fills: one shared player shown by several fills, halved on the GPU against ImageMagick's
// -scale, masked against ImageMagick's DstIn, and only the first fill's transition starting playback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PlayerFixture.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeTexture.h"
#include "zeapi/gfx/fx/zeBasicRenderer.h"
#include "zeapi/player/zeMediaFill.h"

namespace {

using playertest::Media;
using playertest::PlayerTest;
using tavtest::RunCommand;

// The compositor's part a fill needs: private effects from the shipped folder.
class FillOwner : public zeBasicRenderer {
 public:
  explicit FillOwner(zeGfxDevice* device) : device_(device) {}
  zeBHFX* CreateTX(const zeTransition*) override { return nullptr; }
  zeBHFX* LoadPrivateFX(std::string_view name) override {
    zeBHFX* fx = zeBHFX::Alloc(device_, "test", 0);
    if (fx && fx->Load(std::filesystem::path(ZE_GLSL_DIR) / std::string(name)) != 0) {
      delete fx;
      return nullptr;
    }
    return fx;
  }

 private:
  zeGfxDevice* device_;
};

class MediaFills : public PlayerTest {
 protected:
  // A fill player showing the file's first frame.
  std::unique_ptr<zeMediaFillBasePlayer> OpenFillPlayer(const std::string& name) {
    auto player = std::make_unique<zeMediaFillBasePlayer>(device.get());
    player->handToGPU = false;
    player->seekWaitMs = 30000;
    EXPECT_EQ(player->Open(Media(name)), 0);
    player->forceSeek = true;
    player->Seek(0.0, true);
    player->forceSeek = false;
    return player;
  }
  // The texture's BGRA bytes as a PNG.
  static void WritePng(zeTexture* texture, const std::string& png) {
    ASSERT_NE(texture, nullptr);
    const std::string raw = png + ".bgra";
    const uint8_t* bytes = texture->ReadLock();
    ASSERT_NE(bytes, nullptr);
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(texture->desc.pitch) * texture->desc.height);
    texture->ReadUnlock();
    ASSERT_EQ(RunCommand("convert -size " + std::to_string(texture->desc.width) + "x" +
                         std::to_string(texture->desc.height) + " -depth 8 bgra:" + raw + " " + png)
                  .exit_code,
              0);
  }
  // ffmpeg's first frame with the input shader's matrices (BT.709, limited range).
  static void FirstFrame(const std::string& file, const std::string& png) {
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -nostdin -i '" + file +
                         "' -frames:v 1 -vf scale=in_color_matrix=bt709:in_range=tv:flags=accurate_rnd+full_chroma_int,"
                         "format=rgba " + png)
                  .exit_code,
              0);
  }
};

using tavtest::ComparePsnr;

// 3840x2160 shown 400 wide: levels of 1920, 960 and 480, equal to three 2:1 box reductions.
TEST_F(MediaFills, LargePicturesAreHalvedUntilAtMostTwiceTheShownSize) {
  FillOwner fxOwner(device.get());
  auto player = OpenFillPlayer("uhd.mkv");
  zeMediaFill fill(player.get());
  ASSERT_TRUE(fill.SetOwner(&fxOwner));
  fill.Create(0, 0, 400, 225, 0.0f, 0);
  EXPECT_EQ(fill.GetTextureWidth(), 3840);
  fill.RenderSetup(0.0, 0);
  ASSERT_EQ(fill.downsampleCount, 3);
  ASSERT_NE(fill.downsampler, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fill.downsampleTarget->GetTexture(i)->desc.width, 1920 >> i);
    EXPECT_EQ(fill.downsampleTarget->GetTexture(i)->desc.height, 1080 >> i);
  }
  fill.PreRender(0.0, 0);
  ASSERT_EQ(fill.baseTexture, fill.downsampleTarget->GetTexture(2));
  tavtest::ScratchDir scratch;
  const std::string ours = (scratch / "ours.png").string(), theirs = (scratch / "theirs.png").string();
  WritePng(fill.baseTexture, ours);
  FirstFrame(Media("uhd.mkv"), theirs);
  ASSERT_EQ(RunCommand("convert " + theirs + " -scale 50% -scale 50% -scale 50% " + theirs).exit_code, 0);
  EXPECT_GE(ComparePsnr(ours, theirs), 35.0);  // 50.7 dB measured; sampling one texel per block gives 25.6
}

// Shown at its own size (r = 1) a picture gets no level; two fills share the player's one decode
// and conversion per frame; only the first fill's transition in starts the player.
TEST_F(MediaFills, FillsShareOneDecodeAndOnlyTheFirstStartsPlayback) {
  auto player = OpenFillPlayer("grad_yuv420p.mkv");
  player->triggerProps.autoPlay = true;
  zeMediaFill first(player.get()), second(player.get());
  EXPECT_EQ(player->GetFillUserCount(), 2);
  for (zeMediaFill* fill : {&first, &second}) fill->Create(0, 0, 160, 90, 0.0f, 0);
  for (long frame = 0; frame < 4; ++frame) {
    for (zeMediaFill* fill : {&first, &second}) fill->RenderSetup(frame / 25.0, frame);
    for (zeMediaFill* fill : {&first, &second}) fill->PreRender(frame / 25.0, frame);
  }
  EXPECT_EQ(first.downsampleCount, 0);
  EXPECT_EQ(player->renderSetupRuns, 4);
  EXPECT_EQ(player->preRenderRuns, 4);
  EXPECT_GE(player->conversionCount, 1);
  EXPECT_LE(player->conversionCount, 4);
  EXPECT_NE(first.baseTexture, nullptr);
  EXPECT_EQ(first.baseTexture, second.baseTexture);

  first.OnTransitionIn();
  EXPECT_EQ(player->IsPlaying(), 1);
  player->Pause();
  second.OnTransitionIn();
  EXPECT_EQ(player->IsPlaying(), 0);
}

// A mask written through LockBuffer cuts the player's picture as ImageMagick's DstIn does (the
// fill's output is premultiplied).
TEST_F(MediaFills, AWrittenMaskCutsThePictureLikeDstIn) {
  auto player = OpenFillPlayer("grad_yuv420p.mkv");
  zeMediaFill fill(player.get());
  fill.Create(0, 0, 160, 90, 0.0f, 0);
  fill.LockBuffer(0, 0, 160, 90, false, false, [](int w, int h, void* pixels) {
    auto* bytes = static_cast<uint8_t*>(pixels);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = bytes + (static_cast<size_t>(y) * w + x) * 4;
        p[0] = p[1] = p[2] = 255;
        p[3] = static_cast<uint8_t>((x * 255 / (w - 1) + (y < h / 2 ? 0 : 128)) % 256);
      }
  });
  fill.RenderSetup(0.0, 0);
  fill.PreRender(0.0, 0);
  ASSERT_NE(fill.maskTarget, nullptr);
  ASSERT_EQ(fill.baseTexture, fill.maskTarget->GetTexture(0));
  tavtest::ScratchDir scratch;
  const std::string ours = (scratch / "ours.png").string(), frame = (scratch / "frame.png").string();
  const std::string mask = (scratch / "mask.png").string(), theirs = (scratch / "theirs.rgba").string();
  WritePng(fill.baseTexture, ours);
  WritePng(fill.maskTexture, mask);
  WritePng(player->OutputTexture(), frame);  // the picture the mask cuts
  ASSERT_EQ(RunCommand("convert " + frame + " -alpha set " + mask + " -compose DstIn -composite -depth 8 rgba:" + theirs).exit_code, 0);
  ASSERT_EQ(RunCommand("convert " + ours + " -depth 8 rgba:" + ours + ".rgba").exit_code, 0);
  std::ifstream a(ours + ".rgba", std::ios::binary), b(theirs, std::ios::binary);
  const std::vector<char> mine{std::istreambuf_iterator<char>(a), {}}, reference{std::istreambuf_iterator<char>(b), {}};
  ASSERT_EQ(mine.size(), 160u * 90u * 4u);
  ASSERT_EQ(reference.size(), mine.size());
  int worst = 0;
  for (size_t i = 0; i < mine.size(); i += 4) {
    const double alpha = static_cast<uint8_t>(reference[i + 3]);
    for (int c = 0; c < 4; ++c) {
      const double straight = static_cast<uint8_t>(reference[i + c]);
      const double expected = c == 3 ? alpha : straight * alpha / 255.0;
      worst = std::max(worst, static_cast<int>(std::lround(std::fabs(static_cast<uint8_t>(mine[i + c]) - expected))));
    }
  }
  EXPECT_LE(worst, 1);
}

}  // namespace
