// A video made by ffmpeg played as presentation media on the engine library itself: its transport
// reaches the media object while it plays, and the layer's clear sends one zeroed status and
// empties the presentation media state.
#include <gtest/gtest.h>

#include <chrono>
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
  render.ApplyWorkspace(tav::test::OneScreenWorkspace());
  bh::data::TavAudienceLook look;
  auto* screenLook = look.add_screen_looks();
  screenLook->mutable_tav_screen_uuid()->set_string(tav::test::kScreenUuid);
  screenLook->set_presentation_background_enabled(true);
  render.SetAudienceLook(&look);
  ASSERT_TRUE(on.ShowTheScreenInSidebar());
  view = render.CreateRenderView(0, sidebar.Window(), nullptr);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(tav::test::Within(20s, [&] { return sidebar.Frames() > 0; }));

  bh::data::Media message;
  message.mutable_uuid()->set_string("5E0C8A7B-9F61-4E0A-8D43-6A1E2B3C4D5E");
  message.mutable_url()->set_absolute_string("file://" + clip);
  message.mutable_url()->set_platform(bh::data::URL::PLATFORM_MACOS);
  auto* transport = message.mutable_video()->mutable_transport();
  transport->set_in_point(1.0);
  transport->set_out_point(6.0);
  transport->set_play_rate(1.0);
  media = render.CreateMedia(message, TavLayerIndexMedia, false);
  ASSERT_NE(media, nullptr);
  tav::url::CoreUrlResolver resolver(bh::data::URL::PLATFORM_MACOS);
  ASSERT_TRUE(media->Preroll(&resolver, 0.0));
  EXPECT_DOUBLE_EQ(media->GetDuration(), 5.0);
  EXPECT_TRUE(media->HasAudio());
  render.TriggerMedia(media, std::nullopt, {}, nullptr, true, 0.0);
  ASSERT_TRUE(media->IsTriggered());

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

}  // namespace
