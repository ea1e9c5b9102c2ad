// A video made by ffmpeg played as presentation media on the engine library itself: its transport
// reaches the media object while it plays, and the layer's clear sends one zeroed status and
// empties the presentation media state. Pictures with alpha, as other programs write them, shown as
// presentation media over the screen's black.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "graphicsData.pb.h"
#include "tavCore.pb.h"
#include "tavcore/rendering/Media.h"
#include "tavcore/rendering/RenderEngineController.h"
#include "tavcore/runtime/CoreUrlResolver.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/support/ReportRecorder.h"
#include "tavcore/support/SlideOnEngine.h"
#include "tests/support/Command.h"
#include "tests/support/ScratchDir.h"

namespace {

using namespace std::chrono_literals;
using tav::test::SidebarPicture;

class MediaOnEngine : public testing::Test {
 protected:
  void SetUp() override {
    clip = (scratch.path() / "clip.mp4").string();
    tavtest::RunChecked("ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=1280x720:rate=30:duration=6 -f lavfi "
                        "-i sine=frequency=1000:sample_rate=48000:duration=6 -ac 2 -c:v libx264 -preset ultrafast "
                        "-pix_fmt yuv420p -c:a aac -shortest '" + clip + "'");
    ASSERT_TRUE(on.Start(ZE_GLSL_DIR));
    render.SetLayerTransportNotice([this](TavLayerIndex kind, const rendering::TavTransportStatus& status) {
      std::lock_guard lock(mutex);
      zeroed.emplace_back(kind, status);
    });
  }
  void TearDown() override {
    media.reset();
    if (view) render.DestroyRenderView(view);
    on.Stop();
  }

  // One screen on air, shown in a sidebar view that has drawn its first frame.
  void ShowTheScreen() {
    view = tav::test::ShowTheScreenInASidebarView(on, sidebar);
    ASSERT_NE(view, nullptr);
    ASSERT_GT(sidebar.Frames(), 0);
  }
  // `message` made, prerolled and triggered on the presentation media layer in place of what showed.
  void Show(const bh::data::Media& message) {
    const std::shared_ptr<rendering::IMedia> previous = std::move(media);
    media = render.CreateMedia(message, TavLayerIndexMedia, false);
    ASSERT_NE(media, nullptr);
    tav::url::CoreUrlResolver resolver(bh::data::URL::PLATFORM_MACOS);
    ASSERT_TRUE(media->Preroll(&resolver, 0.0));
    render.TriggerMedia(media, std::nullopt, {}, previous.get(), true, 0.0);
    ASSERT_TRUE(media->IsTriggered());
  }

  tavtest::ScratchDir scratch;
  std::string clip;
  tav::test::ReportRecorder reports;
  tav::test::EngineOnLlvmpipe on;
  rendering::RenderEngineController& render = *on.render;
  SidebarPicture sidebar{[this](void* record, int width, int height) {
    EXPECT_EQ(render.RenderPreview(0, record, width, height), 0);
  }};
  void* view = nullptr;
  std::shared_ptr<rendering::IMedia> media;
  std::mutex mutex;
  std::vector<std::pair<TavLayerIndex, rendering::TavTransportStatus>> zeroed;
};

TEST_F(MediaOnEngine, AVideoPlaysFromItsInPointAndItsClearSendsOneZeroedStatus) {
  ShowTheScreen();
  Show(tav::test::VideoOfFile("5E0C8A7B-9F61-4E0A-8D43-6A1E2B3C4D5E", clip, 1.0, 6.0));
  EXPECT_DOUBLE_EQ(media->GetDuration(), 5.0);
  EXPECT_TRUE(media->HasAudio());

  // The statuses while it plays: valid and playing, time rising from the in point, remaining falling.
  rendering::TavTransportStatus first{}, later{};
  ASSERT_TRUE(tav::test::Within(30s, [&] {
    media->GetTransportStatus(first);
    return first.isPlaying && first.currentTime > 1.5;
  })) << first.isPlaying << " " << first.currentTime;
  ASSERT_TRUE(tav::test::Within(30s, [&] {
    media->GetTransportStatus(later);
    return later.currentTime > first.currentTime + 0.5;
  }));
  EXPECT_EQ(later.valid, 1);
  EXPECT_LT(later.timeRemaining, first.timeRemaining);
  EXPECT_NEAR(later.frameRate, 30.0, 0.01);
  EXPECT_EQ(later.channelCount, 2);
  const auto state = RuntimeStateStore::Instance().presentation_media.Get();
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(state->is_playing());

  render.ClearLayer(TavLayerIndexMedia);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(zeroed.size(), 1u);
    EXPECT_EQ(zeroed[0].first, TavLayerIndexMedia);
    const rendering::TavTransportStatus zero{};
    EXPECT_EQ(std::memcmp(&zeroed[0].second, &zero, sizeof zero), 0);
  }
  EXPECT_FALSE(RuntimeStateStore::Instance().presentation_media.Get().has_value());
  for (const std::string& report : reports.Messages()) ADD_FAILURE() << report;
}

// A silent video in an endless loop: at the end of each pass its time goes back to the in point and
// it plays on, pass after pass. No sound carries a silent file's clock back; the player must.
TEST_F(MediaOnEngine, ASilentVideoInALoopPlaysOnPassAfterPass) {
  ShowTheScreen();
  const std::string silent = (scratch.path() / "silent.mp4").string();
  tavtest::RunChecked("ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=320x180:rate=30:duration=1 -an "
                      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + silent + "'");
  bh::data::Media message = tav::test::VideoOfFile("5E0C8A7B-9F61-4E0A-8D43-6A1E2B3C4D70", silent, 0.0, 1.0);
  message.mutable_video()->mutable_transport()->set_playback_behavior(
      bh::data::Media_TransportProperties_PlaybackBehavior_PLAYBACK_BEHAVIOR_LOOP);
  Show(message);
  EXPECT_FALSE(media->HasAudio());
  rendering::TavTransportStatus status{};
  for (int pass = 1; pass <= 3; ++pass) {
    ASSERT_TRUE(tav::test::Within(30s, [&] {
      media->GetTransportStatus(status);
      return status.loopCount >= pass;
    })) << "pass " << pass << ": " << status.loopCount << " loops, at " << status.currentTime;
  }
  EXPECT_TRUE(status.isPlaying);
  for (const std::string& report : reports.Messages()) ADD_FAILURE() << report;
}

// Each decoder hands its alpha over in its own way (straight from PNG, BMP, WebP and palettes, straight
// or premultiplied from HEIF); each picture is composed as ImageMagick composes the file over black.
// The colours and alphas differ per file, so a picture left from the row before cannot pass.
TEST_F(MediaOnEngine, PicturesWithAlphaOfEveryKindAreComposedAsImageMagickComposesThem) {
  ShowTheScreen();
  struct Row {
    const char* file;
    const char* colour;  // ImageMagick's, of the source picture
    std::string make;    // from source.png to the file
  } rows[] = {
      {"rgba.png", "rgba(255,128,0,0.5)", "cp source.png"},
      {"bgra.bmp", "rgba(0,200,100,0.25)", "convert source.png -define bmp:format=bmp4"},
      {"argb.webp", "rgba(40,80,255,0.75)", "convert source.png -define webp:lossless=true"},
      {"palette.png", "rgba(200,0,200,0.6)",
       "/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open('source.png').quantize(4, "
       "method=Image.Quantize.FASTOCTREE).save(sys.argv[1])\""},
      {"alpha.heic", "rgba(255,255,0,0.4)", "heif-enc -q 100 source.png -o"},
  };
  int at = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string folder = "cd '" + scratch.path().string() + "' && ";
    tavtest::RunChecked(folder + "convert -size 320x180 'xc:" + row.colour + "' PNG32:source.png && " + row.make +
                        " " + row.file);
    // The source stands in for the HEIF file, which ImageMagick may not read; the encoder keeps a flat colour.
    const std::string hex = tavtest::RunChecked(folder + "convert source.png -background black -flatten -depth 8 " +
                                                "-format '%[hex:p{160,90}]' info:");
    const uint32_t expected = static_cast<uint32_t>(std::stoul(hex.substr(0, 6), nullptr, 16));
    bh::data::Media message;
    message.mutable_uuid()->set_string("5E0C8A7B-9F61-4E0A-8D43-6A1E2B3C4D6" + std::to_string(at++));
    message.mutable_url()->set_absolute_string("file://" + (scratch.path() / row.file).string());
    message.mutable_url()->set_platform(bh::data::URL::PLATFORM_MACOS);
    message.mutable_image();
    Show(message);
    uint32_t shown = 0;
    const auto near = [&] {
      for (int shift : {0, 8, 16}) {
        if (std::abs(int(shown >> shift & 255) - int(expected >> shift & 255)) > 3) return false;
      }
      return true;
    };
    EXPECT_TRUE(tav::test::Within(20s, [&] {
      shown = SidebarPicture::Middle(sidebar.Take());
      return near();
    })) << std::hex << "shown " << shown << ", ImageMagick " << expected;
  }
  for (const std::string& report : reports.Messages()) ADD_FAILURE() << report;
}

}  // namespace
