// Media objects on the mock engine: made by kind, prerolled once, triggered onto the shared layer
// of their kind, followed through the engine's observers while listed, and cleared with their
// layer's state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AdoptedMock.h"
#include "graphicsData.pb.h"
#include "tavCore.pb.h"
#include "tavcore/rendering/Media.h"
#include "tavcore/runtime/IURLResolver.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "zeapi/public/zePlayerRecords.h"

namespace rendering {
namespace {

using testing::_;
using testing::Return;

zeTexObj* Fake(uintptr_t n) { return reinterpret_cast<zeTexObj*>(n); }

class PathResolver final : public IURLResolver {
 public:
  bool Resolve(const bh::data::URL& url, std::string* path) const override {
    if (url.absolute_string().empty()) return false;
    *path = url.absolute_string();
    return true;
  }
};

bh::data::Media Video(int behavior = 0, double in = 0.0, double out = 6.0) {
  bh::data::Media media;
  media.mutable_uuid()->set_string("6C2F7E61-0F6B-4C43-9F0B-2A4C3E0B1D11");
  media.mutable_url()->set_absolute_string("/media/clip.mp4");
  auto* transport = media.mutable_video()->mutable_transport();
  transport->set_in_point(in), transport->set_out_point(out);
  transport->set_playback_behavior(static_cast<bh::data::Media_TransportProperties_PlaybackBehavior>(behavior));
  return media;
}

int32_t SharedLayer(TavLayerIndex kind) {
  int32_t engineLayer = -1;
  LayersWithoutScreens().Find(kind, {}, &engineLayer);
  return engineLayer;
}

class MediaOnMock : public ControllerOnMock {
 protected:
  void SetUp() override {
    Start();
    controller.SetLayerTransportNotice(
        [this](TavLayerIndex kind, const TavTransportStatus& status) { statuses.emplace_back(kind, status); });
  }
  std::shared_ptr<IMedia> Prerolled(const bh::data::Media& message, TavLayerIndex kind, uintptr_t player) {
    std::shared_ptr<IMedia> media = controller.CreateMedia(message, kind, true);
    EXPECT_NE(media, nullptr);
    EXPECT_CALL(engine, AllocVideoPlayer(_, _)).WillOnce([player](const _prerollVideoProps*, bool* audio) {
      *audio = true;
      return Fake(player);
    });
    EXPECT_TRUE(media->Preroll(&resolver, 0.0));
    return media;
  }

  PathResolver resolver;
  std::vector<std::pair<TavLayerIndex, TavTransportStatus>> statuses;
};

TEST_F(MediaOnMock, TheKindOfTheDocumentChoosesTheObject) {
  bh::data::Media audio, image, live, web, none;
  audio.mutable_audio()->mutable_transport()->set_out_point(3.0);
  audio.mutable_audio()->mutable_transport()->set_playback_behavior(
      bh::data::Media_TransportProperties_PlaybackBehavior_PLAYBACK_BEHAVIOR_LOOP);
  image.mutable_image();
  live.mutable_live_video()->mutable_live_video()->set_live_video_index(2);
  web.mutable_web_content();
  const struct {
    const char* name;
    bh::data::Media media;
    bool timeBased, still, video, input, repeating, looping;
    double duration;
  } cases[] = {
      {"audio", audio, true, false, false, false, true, false, 3.0},
      {"image", image, false, true, true, false, false, false, 0.0},
      {"looping video", Video(1, 1.5, 4.0), true, false, true, false, true, true, 2.5},
      {"video three times", [] { auto m = Video(2, 1.5, 4.0); m.mutable_video()->mutable_transport()->set_times_to_loop(3); return m; }(),
       true, false, true, false, true, false, 7.5},
      {"video for a time", [] { auto m = Video(3); m.mutable_video()->mutable_transport()->set_loop_time(20); return m; }(),
       true, false, true, false, true, false, 20.0},
      {"live video", live, false, false, false, true, false, false, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto media = controller.CreateMedia(c.media, TavLayerIndexMedia, false);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->IsTimeBased(), c.timeBased);
    EXPECT_EQ(media->IsStill(), c.still);
    EXPECT_EQ(media->IsVideo(), c.video);
    EXPECT_EQ(media->IsVideoInput(), c.input);
    EXPECT_EQ(media->IsRepeating(), c.repeating);
    EXPECT_EQ(media->IsLooping(), c.looping);
    EXPECT_DOUBLE_EQ(media->GetDuration(), c.duration);
    EXPECT_EQ(media->GetLiveVideoIndex(), c.input ? 2 : -1);
    EXPECT_FALSE(media->IsFinished());
  }
  EXPECT_TRUE(Handled().empty());
  EXPECT_NE(controller.CreateMedia(web, TavLayerIndexMedia, false), nullptr);
  EXPECT_EQ(controller.CreateMedia(none, TavLayerIndexMedia, false), nullptr);
  EXPECT_EQ(Handled(), (std::vector<std::string>{"not implemented!", "CreateMedia -- unknown type"}));
}

TEST_F(MediaOnMock, PrerolledOnceReleasedUntriggeredAndPrerolledAgain) {
  auto media = Prerolled(Video(), TavLayerIndexMedia, 0x10);
  EXPECT_CALL(engine, AllocVideoPlayer(_, _)).Times(0);
  EXPECT_FALSE(media->Preroll(&resolver, 0.0));
  EXPECT_EQ(Handled(), std::vector<std::string>{"attempted to preroll an object multiple times"});
  testing::Mock::VerifyAndClearExpectations(&engine);

  EXPECT_CALL(engine, ReleaseObject(Fake(0x10)));
  media->ReleaseUntriggered();
  EXPECT_TRUE(media->IsFinished()) << "released";
  EXPECT_EQ(media->GetEngineObject(), nullptr);
  testing::Mock::VerifyAndClearExpectations(&engine);

  EXPECT_CALL(engine, AllocVideoPlayer(_, _)).WillOnce(Return(Fake(0x11)));
  EXPECT_TRUE(media->Preroll(&resolver, 0.0));
  EXPECT_EQ(Handled().size(), 2u);
  EXPECT_CALL(engine, ReleaseObject(Fake(0x11)));  // a prerolled media frees its player
  media.reset();

  auto unresolved = Video();
  unresolved.clear_url();
  const auto missing = controller.CreateMedia(unresolved, TavLayerIndexMedia, false);
  EXPECT_FALSE(missing->Preroll(&resolver, 0.0));
  EXPECT_FALSE(missing->IsFinished()) << "still created";
}

TEST_F(MediaOnMock, TriggeredMediaIsFollowedUntilItsLayerIsCleared) {
  RuntimeStateStore::Instance().presentation_media.Set(std::nullopt);
  const int32_t layer = SharedLayer(TavLayerIndexMedia);
  auto media = Prerolled(Video(1), TavLayerIndexMedia, 0x20);
  EXPECT_CALL(engine, TriggerObject(Fake(0x20), layer, 0, _, _, _))
      .WillOnce([](zeTexObj*, int, int, const _triggerProps* props, const std::optional<zeTransition>&,
                   const std::vector<zeEffect>&) {
        EXPECT_EQ(props->slot, 0);
        EXPECT_TRUE(props->autoPlay);
        return 0;
      });
  EXPECT_CALL(engine, SetVideoTransitionAudioMultiplier(Fake(0x20), 1.0));
  EXPECT_CALL(engine, SetForegroundVideoActive(true));
  EXPECT_CALL(engine, AddTransportStatusObserverForLayer(layer, 0, Fake(0x20), media.get(), _));
  EXPECT_CALL(engine, AddMediaDidEndObserverForLayer(layer, 0, Fake(0x20), media.get(), _));
  controller.TriggerMedia(media, std::nullopt, {}, nullptr, true, 0.0);
  testing::Mock::VerifyAndClearExpectations(&engine);
  EXPECT_TRUE(media->IsTriggered());
  EXPECT_TRUE(media->TakeOver());
  EXPECT_EQ(controller.ActiveMediaCount(), 1u);
  auto state = RuntimeStateStore::Instance().presentation_media.Get();
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(state->is_playing());
  EXPECT_TRUE(state->is_looping());
  EXPECT_EQ(state->time_remaining(), 6.0f);

  _transportStatus status;
  status.playing = 1, status.position = 1.25, status.remaining = 4.75, status.frameRate = 30;
  RenderEngineController::OnMediaTransportStatus(Fake(0x20), media.get(), layer, 0, &status);
  TavTransportStatus copied;
  media->GetTransportStatus(copied);
  EXPECT_EQ(copied.valid, 1);
  EXPECT_EQ(copied.currentTime, 1.25);
  EXPECT_EQ(copied.timeRemaining, 4.75);
  EXPECT_EQ(RuntimeStateStore::Instance().presentation_media.Get()->current_time(), 1.25f);
  EXPECT_FALSE(media->IsFinished());
  RenderEngineController::OnMediaDidEnd(Fake(0x20), media.get(), layer, 0);
  EXPECT_TRUE(media->IsFinished());
  EXPECT_FALSE(media->TakeOver());

  EXPECT_CALL(engine, ClearLayer(layer, 0, _, _));
  controller.ClearMedia(media.get());
  EXPECT_FALSE(RuntimeStateStore::Instance().presentation_media.Get().has_value());
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].first, TavLayerIndexMedia);
  const TavTransportStatus zero{};
  EXPECT_EQ(std::memcmp(&statuses[0].second, &zero, sizeof zero), 0);

  // A triggered player is the engine's; the controller stops following the media.
  EXPECT_CALL(engine, ReleaseObject(_)).Times(0);
  EXPECT_CALL(engine, RemoveAllObserversForObject(Fake(0x20)));
  media->Detach();
  testing::Mock::VerifyAndClearExpectations(&engine);
  EXPECT_EQ(controller.ActiveMediaCount(), 0u);
  RenderEngineController::OnMediaDidEnd(Fake(0x20), media.get(), layer, 0);  // no longer listed: ignored
}

// A media let go before it went on air has no player: its trigger fails before anything of the slot
// changes, so the media on air there keeps its observers (its statuses) and its picture.
TEST_F(MediaOnMock, AMediaLetGoFailsItsTriggerAndLeavesWhatIsOnAirAlone) {
  const int32_t layer = SharedLayer(TavLayerIndexMedia);
  auto onAir = Prerolled(Video(), TavLayerIndexMedia, 0x40);
  controller.TriggerMedia(onAir, std::nullopt, {}, nullptr, true, 0.0);
  ASSERT_TRUE(onAir->IsTriggered());
  auto letGo = Prerolled(Video(), TavLayerIndexMedia, 0x41);
  letGo->ReleaseUntriggered();
  ASSERT_EQ(letGo->GetEngineObject(), nullptr);
  testing::Mock::VerifyAndClearExpectations(&engine);

  EXPECT_CALL(engine, RemoveAllObserversForLayer(_, _)).Times(0);
  EXPECT_CALL(engine, TriggerObject(_, _, _, _, _, _)).Times(0);
  EXPECT_CALL(engine, AddTransportStatusObserverForLayer(_, _, _, _, _)).Times(0);
  controller.TriggerMedia(letGo, std::nullopt, {}, onAir.get(), true, 0.0);
  testing::Mock::VerifyAndClearExpectations(&engine);
  EXPECT_FALSE(letGo->IsTriggered());
  EXPECT_EQ(controller.ActiveMediaCount(), 1u) << "only the media on air is followed";
  EXPECT_EQ(Handled(), std::vector<std::string>{
                           "Assuming that if we've done everything right, a trigger will never fail here."});

  _transportStatus status;
  status.playing = 1, status.position = 2.5, status.remaining = 3.5;
  RenderEngineController::OnMediaTransportStatus(Fake(0x40), onAir.get(), layer, 0, &status);
  TavTransportStatus copied;
  onAir->GetTransportStatus(copied);
  EXPECT_EQ(copied.currentTime, 2.5) << "the media on air still hears its statuses";
}

TEST_F(MediaOnMock, AStillEndsAtItsTriggerAndTheNextTakesTheFollowingSlot) {
  bh::data::Media image;
  image.mutable_url()->set_absolute_string("/media/still.png");
  image.mutable_image();
  const int32_t layer = SharedLayer(TavLayerIndexAnnouncementMedia);
  auto first = Prerolled(image, TavLayerIndexAnnouncementMedia, 0x30);
  auto second = Prerolled(image, TavLayerIndexAnnouncementMedia, 0x31);
  zeTransition fade;
  fade.duration = 0.5f;
  EXPECT_CALL(engine, SetVideoTransitionAudioMultiplier(Fake(0x30), 1.0));
  EXPECT_CALL(engine, SetVideoTransitionAudioMultiplier(Fake(0x31), 0.0));
  EXPECT_CALL(engine, TriggerObject(Fake(0x30), layer, 0, _, _, _)).WillOnce(Return(0));
  EXPECT_CALL(engine, TriggerObject(Fake(0x31), layer, 0, _, _, _)).WillOnce(Return(0));
  EXPECT_CALL(engine, AddTransportStatusObserverForLayer(_, _, _, _, _)).Times(0);
  controller.TriggerMedia(first, std::nullopt, {}, nullptr, true, 0.0);
  controller.TriggerMedia(second, fade, {}, nullptr, true, 0.0);
  EXPECT_TRUE(first->IsFinished());
  EXPECT_EQ(first->GetObjectIndex(), 0);
  EXPECT_EQ(second->GetObjectIndex(), 1);
  EXPECT_TRUE(Handled().empty());
}

TEST_F(MediaOnMock, EachClearOfAMediaLayerSendsOneZeroedStatus) {
  auto& store = RuntimeStateStore::Instance();
  bh::data::TriggerTransferRenderState_MediaState playing;
  playing.set_is_playing(true);
  for (const TavLayerIndex kind : {TavLayerIndexLiveVideo, TavLayerIndexMedia, TavLayerIndexAnnouncementMedia,
                                   TavLayerIndexAudio, TavLayerIndexInspector}) {
    SCOPED_TRACE(static_cast<int>(kind));
    store.presentation_media.Set(playing);
    store.announcement_media.Set(playing);
    store.audio_media.Set(playing);
    store.live_video_media.Set(bh::data::Media{});
    statuses.clear();
    controller.ClearLayer(kind);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].first, kind);
    EXPECT_EQ(statuses[0].second.valid, 0);
    EXPECT_EQ(store.live_video_media.Get().has_value(), kind != TavLayerIndexLiveVideo);
    EXPECT_EQ(store.presentation_media.Get().has_value(), kind != TavLayerIndexMedia);
    EXPECT_EQ(store.announcement_media.Get().has_value(), kind != TavLayerIndexAnnouncementMedia);
    EXPECT_EQ(store.audio_media.Get().has_value(), kind != TavLayerIndexAudio);
  }
  store.presentation_media.Set(std::nullopt);
  store.announcement_media.Set(std::nullopt);
  store.audio_media.Set(std::nullopt);
  store.live_video_media.Set(std::nullopt);
}

TEST_F(MediaOnMock, GroupsReachTheEngine) {
  testing::InSequence order;
  EXPECT_CALL(engine, GroupBegin());
  EXPECT_CALL(engine, GroupEnd());
  controller.GroupBegin();
  controller.GroupEnd();
}

// A group closed inside a render group whose time was given (a linked activation's moment) carries
// that time to the engine; inside one timed from the engine's now, or outside any, it carries none.
TEST_F(MediaOnMock, AGroupInsideAGivenRenderTimeCarriesIt) {
  ON_CALL(engine, GetCurrentRenderTime()).WillByDefault(testing::Return(4.0));
  testing::InSequence order;
  EXPECT_CALL(engine, GroupEndAt(2.5));
  EXPECT_CALL(engine, GroupEnd()).Times(2);
  controller.BeginRenderGroup(2.5);
  controller.BeginRenderGroup(7.0);  // nested: the outer time holds
  controller.GroupEnd();
  controller.EndRenderGroup();
  controller.EndRenderGroup();
  controller.BeginRenderGroup(0.0);
  controller.GroupEnd();
  controller.EndRenderGroup();
  controller.GroupEnd();
}

}  // namespace
}  // namespace rendering
