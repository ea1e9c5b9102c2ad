// What a media cue is known by while it plays: the bin playlist it was triggered from (its owner,
// which decides whether triggering it again restarts it), the playback markers the sequence engine
// follows while it is on air, and the engine's current cue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "action.pb.h"
#include "cue.pb.h"
#include "playlist.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "tavcore/runtime/Uuid.h"
#include "tavcore/support/FakeMediaFaces.h"
#include "tavcore/triggering/sequence/SequenceEngine.h"

// Named, not anonymous: the media cue tests share this file's batch.
namespace tav::media_owner_test {

using test::Request;
using MediaAction = bh::data::Action_MediaType;
using namespace std::chrono_literals;

constexpr const char* kBinClip = "b1b1b1b1-0000-4000-8000-000000000001";
constexpr const char* kBinCue = "CDCDCDCD-0000-4000-8000-000000000001";
constexpr const char* kLooseCue = "CDCDCDCD-0000-4000-8000-0000000000FF";
constexpr const char* kBinPlaylist = "9a9a9a9a-0000-4000-8000-000000000001";
constexpr const char* kAudioBinPlaylist = "9b9b9b9b-0000-4000-8000-000000000001";
constexpr const char* kServicePlaylist = "9c9c9c9c-0000-4000-8000-000000000001";

bh::data::Action BinMediaAction(bool tune) {
  bh::data::Action action;
  action.set_isenabled(true);
  action.set_type(bh::data::Action::ACTION_TYPE_MEDIA);
  action.mutable_uuid()->set_string("acacacac-0000-4000-8000-0000000000b1");
  MediaAction* type = action.mutable_media();
  bh::data::Media* element = type->mutable_element();
  element->mutable_uuid()->set_string(kBinClip);
  element->mutable_url()->set_absolute_string(std::string("file:///bin/") + kBinClip + ".mp4");
  if (tune) {
    element->mutable_audio();
    type->mutable_audio()->set_audio_type(MediaAction::Audio::MEDIA_ACTION_AUDIO_TYPE_TUNE);
  } else {
    element->mutable_video()->mutable_transport()->set_play_rate(1.0);
  }
  return action;
}

// A bin whose root holds a folder (a playlist of playlists, which never counts itself) holding a
// playlist of items; the cue item's UUID is written in lower case.
bh::data::Playlist BinHoldingTheCue(const char* playlist, const char* name) {
  bh::data::Playlist root;
  auto* folder = root.mutable_playlists()->add_playlists();
  folder->mutable_uuid()->set_string(kBinCue);  // a folder named like the cue is no match
  folder->set_name("folder");
  auto* empty = folder->mutable_playlists()->add_playlists();
  empty->mutable_uuid()->set_string("9d9d9d9d-0000-4000-8000-000000000001");
  empty->mutable_items();
  auto* items = folder->mutable_playlists()->add_playlists();
  items->mutable_uuid()->set_string(playlist);
  items->set_name(name);
  std::string lower = kBinCue;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  items->mutable_items()->add_items()->mutable_cue()->mutable_uuid()->set_string(lower);
  return root;
}

class MediaOwnerTest : public test::MediaTriggerFixture {
 protected:
  MediaOwnerTest() {
    auto& documents = DocumentStateStore::Instance();
    documents.media_playlist.Set(BinHoldingTheCue(kBinPlaylist, "Visual bin"));
    documents.audio_playlist.Set(BinHoldingTheCue(kAudioBinPlaylist, "Audio bin"));
    auto& runtime = RuntimeStateStore::Instance();
    runtime.presentation_media.Set(bh::data::TriggerTransferRenderState_MediaState{});
    runtime.audio_media.Set(bh::data::TriggerTransferRenderState_MediaState{});
  }
  ~MediaOwnerTest() override {
    auto& documents = DocumentStateStore::Instance();
    documents.media_playlist.Set({});
    documents.audio_playlist.Set({});
    auto& runtime = RuntimeStateStore::Instance();
    runtime.presentation_media.Set(std::nullopt);
    runtime.audio_media.Set(std::nullopt);
  }
  static triggering::PrerollCue CueHolding(uint64_t handle, const char* cue, bh::data::Action action) {
    triggering::PrerollCue request;
    request.handle = handle;
    request.cue.mutable_uuid()->set_string(cue);
    *request.cue.add_actions() = std::move(action);
    return request;
  }
  // Submitted; true when it became ready, false when it failed.
  bool Ready(triggering::PrerollCue cue) {
    const uint64_t number = cue.handle;
    const std::string handle = std::to_string(number);
    controller.EnqueueRequest(Request(std::move(cue)));
    for (int i = 0; i < 2000; ++i) {
      for (const std::string& line : host->LinesOf(number)) {
        if (line == "op " + handle + " 1") return true;
        if (line == "op " + handle + " 4") return false;
      }
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "neither ready nor failed: " << handle;
    return false;
  }
  void ClearLayer(uint64_t handle, int32_t layer) {
    triggering::Clear clear;
    clear.handle = handle;
    clear.layer = layer;
    controller.EnqueueRequest(Request(clear));
    Activate(handle);
  }
};

// Where the playlist of a media state comes from, and how a second trigger of the same cue meets
// the first while it plays (retrigger automatic: a media of the same owner keeps playing and the
// new step fails; without an owner it starts again).
TEST_F(MediaOwnerTest, ACueOfABinPlaysForItsBinPlaylistUnlessATriggerCueNamesOne) {
  struct Case {
    const char* name;
    const char* cue;
    bool tune;
    bool triggerCue;
    const char* playlist;  // in the media state; null for none
    const char* playlistName;
    bool againStarts;
  } const cases[] = {
      {"a video of the media bin", kBinCue, false, false, kBinPlaylist, "Visual bin", false},
      {"a tune of the audio bin", kBinCue, true, false, kAudioBinPlaylist, "Audio bin", false},
      {"a bin cue from a playlist's trigger cue", kBinCue, false, true, kServicePlaylist, "Service", true},
      {"a cue in no bin", kLooseCue, false, false, nullptr, "", true},
  };
  Start();
  uint64_t handle = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto make = [&](uint64_t at) {
      auto cue = CueHolding(at, c.cue, BinMediaAction(c.tune));
      if (c.triggerCue) {
        cue.shared = std::make_shared<bh::data::TriggerCue>();
        cue.shared->mutable_playlist()->mutable_uuid()->set_string(kServicePlaylist);
        cue.shared->mutable_playlist()->set_name("Service");
      }
      return cue;
    };
    ASSERT_TRUE(Ready(make(handle)));
    Activate(handle);
    auto& property = c.tune ? RuntimeStateStore::Instance().audio_media : RuntimeStateStore::Instance().presentation_media;
    const auto state = property.Get();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->playlist_uuid().string(), c.playlist ? c.playlist : "");
    EXPECT_EQ(state->playlist_name(), c.playlistName);

    // The same cue again while the first plays.
    EXPECT_EQ(Ready(make(handle + 1)), c.againStarts);
    if (c.againStarts) Activate(handle + 1);
    ClearLayer(handle + 2, c.tune ? 7 : 1);
    property.Set(bh::data::TriggerTransferRenderState_MediaState{});
    handle += 3;
  }
  EXPECT_EQ(Stop(), 0);
}

// The sequence engine hears of a media action with playback markers when its resource is made,
// follows it from when it goes on air and lets it go when it leaves; one without markers is never
// registered.
TEST_F(MediaOwnerTest, PlaybackMarkersAreFollowedWhileTheirMediaIsOnAir) {
  Start();
  auto* sequences = controller.Sequences();
  ASSERT_NE(sequences, nullptr);
  auto handlerOf = [&](uint64_t handle) {
    return controller.Loop()->WaitEvent([&]() -> std::optional<bool> {
      auto* handler = sequences->Find(handle, 1);
      return handler ? std::optional<bool>(handler->IsActive()) : std::nullopt;
    });
  };

  ASSERT_TRUE(Ready(CueHolding(2, kLooseCue, BinMediaAction(false))));
  EXPECT_EQ(handlerOf(2), std::nullopt) << "no markers, no sequence";
  Activate(2);
  ClearLayer(3, 1);

  auto marked = BinMediaAction(false);
  auto* marker = marked.mutable_media()->add_markers();
  marker->mutable_uuid()->set_string("ababab00-0000-4000-8000-000000000001");
  marker->set_time(2.0);
  ASSERT_TRUE(Ready(CueHolding(4, kLooseCue, marked)));
  EXPECT_EQ(handlerOf(4), std::optional<bool>(false)) << "registered, not yet on air";
  Activate(4);
  EXPECT_EQ(handlerOf(4), std::optional<bool>(true));
  ClearLayer(5, 1);
  EXPECT_EQ(handlerOf(4), std::nullopt) << "let go with its media";
  EXPECT_EQ(Stop(), 0);
}

// The engine's current cue: none before a cue went on air, then the last cue that did.
TEST_F(MediaOwnerTest, TheCurrentCueIsTheLastCueThatWentOnAir) {
  Start();
  auto current = [&] {
    return controller.Loop()->WaitEvent([&]() -> std::optional<ResourceHostRecord> {
      const ResourceHostRecord* record = controller.Engine()->GetCurrentCueIdentity();
      return record ? std::optional<ResourceHostRecord>(*record) : std::nullopt;
    });
  };
  EXPECT_FALSE(current().has_value());
  ASSERT_TRUE(Ready(CueHolding(2, kBinCue, BinMediaAction(false))));
  EXPECT_FALSE(current().has_value()) << "prerolled is not on air";
  Activate(2);
  ASSERT_TRUE(current().has_value());
  EXPECT_TRUE(uuid::TextEquals(uuid::ToString(current()->owner.cueId), kBinCue));
  EXPECT_EQ(current()->owner.triggerHandle, 2u);

  ASSERT_TRUE(Ready(CueHolding(3, kLooseCue, BinMediaAction(false))));
  Activate(3);
  EXPECT_TRUE(uuid::TextEquals(uuid::ToString(current()->owner.cueId), kLooseCue));
  EXPECT_TRUE(uuid::TextEquals(uuid::ToString(current()->resource), kLooseCue));
  EXPECT_EQ(current()->owner.triggerHandle, 3u);
  ClearLayer(4, 1);
  EXPECT_EQ(current()->owner.triggerHandle, 3u) << "a clear is no cue";
  EXPECT_EQ(Stop(), 0);
}

}  // namespace tav::media_owner_test
