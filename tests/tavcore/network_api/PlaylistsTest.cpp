// Presentation playlists: the tree, one playlist's items, focus requests to the host and the streams.
#include "ApiFixture.h"
#include "playlist.pb.h"
#include "tavCore.pb.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"

namespace tav::test {
namespace {

void LibraryTree(const std::string& bandExtra = "") {
  DocumentStateStore::Instance().library_playlist.Set(FromText<bh::data::Playlist>(
      "uuid { string: 'root' } name: 'Library' playlists { "
      "playlists { uuid { string: 'sunday' } name: 'Sunday' playlists { playlists { uuid { string: 'bbbbbbbb-0000-0000-0000-00000000000b' } name: "
      "'Band' items { "
      "items { uuid { string: 'h' } name: 'Head' is_hidden: true header { color { red: 1 green: 0.5 alpha: 1 } } } "
      "items { uuid { string: 'p' } name: 'Song' presentation { } } "
      "items { uuid { string: 'v' } name: 'Clip' cue { actions { media { element { video { transport { out_point: "
      "12.7 } } } } } } } "
      "items { uuid { string: 'i' } name: 'Still' cue { actions { media { element { image { } } } } } } "
      "items { uuid { string: 'a' } name: 'Tune' cue { actions { media { element { audio { transport { in_point: 1.5 "
      "out_point: 61.9 } } } } } } } "
      "items { uuid { string: 'x' } name: 'Other' cue { actions { } } } "
      "items { uuid { string: 'q' } name: 'Hold' placeholder { } } " + bandExtra + " } } } } "
      "playlists { uuid { string: 'ann' } name: 'Announcements' items { } } }"));
  DocumentStateStore::Instance().library_playlist.changed.WaitForPendingRaise();
}

const std::string kTree =
    "playlists { id { uuid: \"sunday\" name: \"Sunday\" } children { id { uuid: \"bbbbbbbb-0000-0000-0000-00000000000b\" name: \"Band\" } type: "
    "playlist } } playlists { id { uuid: \"ann\" name: \"Announcements\" index: 1 } type: playlist }";

class PlaylistsTest : public ApiTest {};

TEST_F(PlaylistsTest, Requests) {
  const auto tree = [] { LibraryTree(); };
  RunRows({
      {"an empty library: only the update identifier", nullptr, "playlist_request { playlists {} }",
       "network_api_v1 { action { update_identifier: \"/v1/playlists\" } }"},
      {"the tree", tree, "playlist_request { playlists {} }",
       "network_api_v1 { action { playlist_response { playlists { " + kTree +
           " } } update_identifier: \"/v1/playlists\" } }"},
      {"one playlist by path with every kind of item", tree, "playlist_request { get_playlist { id: 'Sunday/Band' } }",
       "network_api_v1 { action { playlist_response { get_playlist { id { uuid: \"bbbbbbbb-0000-0000-0000-00000000000b\" name: \"Band\" } "
       "items { id { uuid: \"h\" name: \"Head\" } type: header is_hidden: true header_color { red: 1 green: 0.5 alpha: "
       "1 } } items { id { uuid: \"p\" name: \"Song\" index: 1 } presentation_info { presentation_uuid: \"p\" } } "
       "items { id { uuid: \"v\" name: \"Clip\" index: 2 } type: media duration { value: 12 } } "
       "items { id { uuid: \"i\" name: \"Still\" index: 3 } type: media } "
       "items { id { uuid: \"a\" name: \"Tune\" index: 4 } type: audio duration { value: 60 } } "
       "items { id { uuid: \"x\" name: \"Other\" index: 5 } } "
       "items { id { uuid: \"q\" name: \"Hold\" index: 6 } type: placeholder } } } } }"},
      {"a folder cannot be named", tree, "playlist_request { get_playlist { id: 'Sunday' } }",
       "network_api_v1 { action { error_response { } } }"},
      {"nothing live: both members, empty", tree, "playlist_request { get_active_playlist {} }",
       "network_api_v1 { action { playlist_response { get_active_playlist { presentation { } announcements { } } } "
       "update_identifier: \"/v1/playlist/active\" } }"},
      {"nothing focused", tree, "playlist_request { focused {} }",
       "network_api_v1 { action { playlist_response { focused { } } update_identifier: \"/v1/playlist/focused\" } }"},
      {"triggers go to the host", tree, "playlist_request { focused_trigger {} }", "host"},
  });
}

TEST_F(PlaylistsTest, ActiveAndFocusedName) {
  LibraryTree();
  RuntimeStateStore::Instance().presentation.Set(FromText<bh::data::TriggerTransferRenderState_SlideState>(
      "playlist { uuid { string: 'bbbbbbbb-0000-0000-0000-00000000000b' } items { items { uuid { string: 'h' } } items { uuid { string: 'p' } } } } "
      "current_playlist_index: 1"));
  RuntimeStateStore::Instance().announcement.Set(FromText<bh::data::TriggerTransferRenderState_SlideState>(
      "playlist { uuid { string: 'ann' } items { } } current_playlist_index: 4"));
  EXPECT_EQ(Answer("playlist_request { get_active_playlist {} }"),
            "network_api_v1 { action { playlist_response { get_active_playlist { presentation { playlist { uuid: "
            "\"bbbbbbbb-0000-0000-0000-00000000000b\" name: \"Band\" } item { uuid: \"p\" name: \"Song\" index: 1 } } announcements { playlist { uuid: "
            "\"ann\" name: \"Announcements\" index: 1 } } } } update_identifier: \"/v1/playlist/active\" } }");
  RuntimeStateStore::Instance().library_playlist_focus_uuid.Set(FromText<bh::data::UUID>("string: 'ann'"));
  RuntimeStateStore::Instance().library_playlist_item_focus_uuid.Set(FromText<bh::data::UUID>("string: 'v'"));
  EXPECT_EQ(Answer("playlist_request { focused {} }"),
            "network_api_v1 { action { playlist_response { focused { playlist { playlist { uuid: \"ann\" name: "
            "\"Announcements\" index: 1 } item { uuid: \"v\" name: \"Clip\" index: 2 } } } } update_identifier: "
            "\"/v1/playlist/focused\" } }");
}

TEST_F(PlaylistsTest, FocusMovesAreAskedOfTheHost) {
  LibraryTree();
  EXPECT_EQ(Answer("playlist_request { previous_focus {} }"),
            "network_api_v1 { action { playlist_response { previous_focus { } } } }");
  EXPECT_TRUE(HostMessages().empty());
  EXPECT_EQ(Answer("playlist_request { next_focus {} }"),
            "network_api_v1 { action { playlist_response { next_focus { } } } }");
  EXPECT_EQ(HostMessages(), (std::vector<std::string>{"library_playlist_focus_uuid { string: \"bbbbbbbb-0000-0000-0000-00000000000b\" }"}));
  // The answer changes only once the host reports the new focus.
  EXPECT_EQ(Answer("playlist_request { focused {} }"),
            "network_api_v1 { action { playlist_response { focused { } } update_identifier: \"/v1/playlist/focused\" } }");
  RuntimeStateStore::Instance().library_playlist_focus_uuid.Set(FromText<bh::data::UUID>("string: 'ann'"));
  Answer("playlist_request { next_focus {} }");  // the last: nothing
  Answer("playlist_request { id_focus { id: 'Band' } }");
  EXPECT_EQ(Answer("playlist_request { id_focus { id: 'nothing' } }"), "network_api_v1 { action { error_response { } } }");
  EXPECT_EQ(HostMessages(), (std::vector<std::string>{"library_playlist_focus_uuid { string: \"bbbbbbbb-0000-0000-0000-00000000000b\" }",
                                                      "library_playlist_focus_uuid { string: \"bbbbbbbb-0000-0000-0000-00000000000b\" }"}));
}

TEST_F(PlaylistsTest, FlagOffGoesToTheHost) {
  auto flags = DocumentStateStore::Instance().feature_flags.Get();
  flags.set_core_networkapi_playlist(false);
  DocumentStateStore::Instance().feature_flags.Set(flags);
  EXPECT_FALSE(Ask("playlist_request { playlists {} }"));
}

TEST_F(PlaylistsTest, StreamsOfTheTreeAndOfWatchedPlaylists) {
  LibraryTree();
  Answer("playlist_request { playlists {} }");
  EXPECT_EQ(Answer("playlist_request { id_updates { id: 'Band' } }"),
            "network_api_v1 { action { playlist_response { id_updates { } } update_identifier: "
            "\"/v1/playlist/bbbbbbbb-0000-0000-0000-00000000000b/updates\" } }");
  Answer("playlist_request { id_updates { id: 'Sunday/Band' } }");  // watched once
  Answer("playlist_request { id_updates { id: 'Announcements' } }");
  LibraryTree("items { uuid { string: 'new' } name: 'New' }");  // only Band changes
  clock->Advance(100 * kMs);
  ASSERT_TRUE(hub->AwaitPushes(1));
  hub->ApiMonitors()->Loop().WaitEvent([] {});
  std::vector<std::string> pushes;
  for (const auto& push : hub->Pushes()) pushes.push_back(Decoded(push));
  std::sort(pushes.begin(), pushes.end());
  // The tree itself is unchanged (only Band's items changed): no /v1/playlists push.
  EXPECT_EQ(pushes, (std::vector<std::string>{"network_api_v1 { action { playlist_response { id_updates { } } "
                                              "update_identifier: \"/v1/playlist/bbbbbbbb-0000-0000-0000-00000000000b/updates\" } }"}));
}

}  // namespace
}  // namespace tav::test
