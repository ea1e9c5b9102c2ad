// Presentation playlists: the tree, one playlist's items, focus requests to the host and the streams.
#include <atomic>
#include <thread>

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

// The bytes the listener sends, asked of the dispatcher the core registers.
class PlaylistAnswersTest : public ApiTest {
 protected:
  ipc_v1::AnswerBytes Bytes(const std::string& actionText) {
    bh::data::TavApiIn in;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(actionText,
                                                              in.mutable_network_api_v1()->mutable_action()));
    return dispatcher.Answer(in);
  }
  std::string Text(const std::string& actionText) {
    const ipc_v1::AnswerBytes bytes = Bytes(actionText);
    return bytes ? DecodeAs("bh.data.TavApiOut", *bytes) : "host";
  }
  ipc_v1::Dispatcher dispatcher;
};

const char* const kBand = "playlist_request { get_playlist { id: 'Sunday/Band' } }";

TEST_F(PlaylistAnswersTest, BytesAreTheAnswersOfTheHandlers) {
  LibraryTree();
  for (const std::string& request :
       {std::string(kBand),
        std::string("playlist_request { get_playlist { id: 'BBBBBBBB-0000-0000-0000-00000000000B' } }"),
        std::string("playlist_request { get_playlist { id: 'Sunday' } }"),
        std::string("playlist_request { get_playlist { id: 'Nowhere' } }"),
        std::string("playlist_request { playlists {} }"), std::string("masks_request { masks {} }"),
        std::string("playlist_request { focused_trigger {} }")}) {
    SCOPED_TRACE(request);
    std::string handled;
    EXPECT_EQ(Text(request), Ask(request, &handled) ? handled : "host");
    EXPECT_EQ(Text(request), Text(request));  // and again, from the kept bytes where kept
  }
}

TEST_F(PlaylistAnswersTest, AnUnchangedTreeIsAnsweredFromTheKeptBytes) {
  LibraryTree();
  const ipc_v1::AnswerBytes first = Bytes(kBand);
  ASSERT_TRUE(first);
  EXPECT_EQ(Bytes(kBand), first);
  LibraryTree();  // the same tree again is no change
  EXPECT_EQ(Bytes(kBand), first);
}

TEST_F(PlaylistAnswersTest, AChangeOfTheTreeGivesTheNewAnswerAtOnce) {
  LibraryTree();
  const ipc_v1::AnswerBytes before = Bytes(kBand);
  // Asked right after the store changed, before its change event is delivered.
  DocumentStateStore::Instance().library_playlist.Change([](bh::data::Playlist& root) {
    root.mutable_playlists()
        ->mutable_playlists(0)
        ->mutable_playlists()
        ->mutable_playlists(0)
        ->mutable_items()
        ->mutable_items(1)
        ->set_name("Hymn");
    return true;
  });
  const ipc_v1::AnswerBytes after = Bytes(kBand);
  ASSERT_TRUE(after);
  EXPECT_NE(*after, *before);
  EXPECT_NE(DecodeAs("bh.data.TavApiOut", *after).find("name: \"Hymn\" index: 1"), std::string::npos);
  std::string handled;
  ASSERT_TRUE(Ask(kBand, &handled));
  EXPECT_EQ(DecodeAs("bh.data.TavApiOut", *after), handled);
  // Gone from the tree: found no more, at once.
  DocumentStateStore::Instance().library_playlist.Set({});
  EXPECT_EQ(Text(kBand), "network_api_v1 { action { error_response { } } }");
}

TEST_F(PlaylistAnswersTest, DifferentRequestsNeverShareBytes) {
  LibraryTree();
  // The same playlist by path, by name, by UUID and by positions: equal answers, bytes of their own.
  const std::vector<std::string> requests{
      kBand, "playlist_request { get_playlist { id: 'Band' } }",
      "playlist_request { get_playlist { id: 'bbbbbbbb-0000-0000-0000-00000000000b' } }",
      "playlist_request { get_playlist { id: '0/0' } }"};
  std::vector<ipc_v1::AnswerBytes> kept;
  for (const auto& request : requests) kept.push_back(Bytes(request));
  for (size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(requests[i]);
    ASSERT_TRUE(kept[i]);
    EXPECT_EQ(*kept[i], *kept[0]);
    EXPECT_EQ(Bytes(requests[i]), kept[i]);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(kept[i], kept[j]);
  }
  // Other playlists, asked after Band, get their own answers.
  EXPECT_EQ(Text("playlist_request { get_playlist { id: 'Announcements' } }"),
            "network_api_v1 { action { playlist_response { get_playlist { id { uuid: \"ann\" name: "
            "\"Announcements\" "
            "index: 1 } } } } }");
  EXPECT_EQ(Text("playlist_request { get_playlist { id: 'Sunday/Band/' } }"),
            "network_api_v1 { action { error_response { } } }");
  EXPECT_NE(Text(kBand), "network_api_v1 { action { error_response { } } }");
}

TEST_F(PlaylistAnswersTest, FlagOffGoesToTheHostThoughBytesAreKept) {
  LibraryTree();
  ASSERT_TRUE(Bytes(kBand));
  auto flags = DocumentStateStore::Instance().feature_flags.Get();
  flags.set_core_networkapi_playlist(false);
  DocumentStateStore::Instance().feature_flags.Set(flags);
  EXPECT_FALSE(Bytes(kBand));
}

// Askers while the tree changes: every answer is one of the trees, and the last tree's answer is the one
// given once the changes end.
TEST_F(PlaylistAnswersTest, AskersWhileTheTreeChanges) {
  LibraryTree();
  const std::string first = Text(kBand);
  LibraryTree("items { uuid { string: 'new' } name: 'New' }");
  const std::string second = Text(kBand);
  std::atomic<bool> done{false};
  std::atomic<int> strange{0};
  std::vector<std::thread> askers;
  for (int i = 0; i < 4; ++i)
    askers.emplace_back([&] {
      while (!done.load()) {
        bh::data::TavApiIn in;
        in.mutable_network_api_v1()
            ->mutable_action()
            ->mutable_playlist_request()
            ->mutable_get_playlist()
            ->set_id("Sunday/Band");
        const ipc_v1::AnswerBytes bytes = dispatcher.Answer(in);
        bh::data::TavApiOut out;
        if (!bytes || !out.ParseFromString(*bytes)) ++strange;
        const int items = out.network_api_v1().action().playlist_response().get_playlist().items_size();
        if (items != 7 && items != 8) ++strange;
      }
    });
  for (int i = 0; i < 50; ++i) LibraryTree(i % 2 == 0 ? "" : "items { uuid { string: 'new' } name: 'New' }");
  done = true;
  for (auto& asker : askers) asker.join();
  EXPECT_EQ(strange.load(), 0);
  EXPECT_EQ(Text(kBand), second);
  LibraryTree();
  EXPECT_EQ(Text(kBand), first);
}

// The kept bytes: only the newest version's, within a bound on their size.
TEST(AnswerCache, KeepsOnlyTheNewestVersion) {
  ipc_v1::AnswerCache cache;
  const auto a = std::make_shared<const std::string>("a");
  const auto b = std::make_shared<const std::string>("b");
  cache.Store("r", 2, a);
  EXPECT_EQ(cache.Find("r", 2), a);
  EXPECT_FALSE(cache.Find("r", 1));
  EXPECT_FALSE(cache.Find("s", 2));
  cache.Store("r", 1, b);  // older: dropped
  EXPECT_EQ(cache.Find("r", 2), a);
  cache.Store("s", 3, b);  // newer: the version-2 bytes go
  EXPECT_FALSE(cache.Find("r", 2));
  EXPECT_FALSE(cache.Find("r", 3));
  EXPECT_EQ(cache.Find("s", 3), b);
}

TEST(AnswerCache, SizeBound) {
  const size_t limit = ipc_v1::AnswerCache::kMaxBytes;
  struct Row {
    size_t size;  // the request "r" and its answer together
    bool kept;
  };
  for (const Row row : {Row{limit - 1, true}, Row{limit, true}, Row{limit + 1, false}}) {
    SCOPED_TRACE(row.size);
    ipc_v1::AnswerCache cache;
    const auto small = std::make_shared<const std::string>("small");
    cache.Store("s", 1, small);
    const auto big = std::make_shared<const std::string>(row.size - 1, 'x');
    cache.Store("r", 1, big);
    EXPECT_EQ(cache.Find("r", 1) == big, row.kept);
    // Room is made by letting the others go; one that can never fit leaves them.
    EXPECT_EQ(cache.Find("s", 1) == small, !row.kept);
  }
}

// The bound on all the entries together: at the limit both stay; one byte more lets the held one go
// to make room for the new.
TEST(AnswerCache, EntriesTogetherUpToTheBound) {
  const size_t limit = ipc_v1::AnswerCache::kMaxBytes;
  const auto small = std::make_shared<const std::string>("small");  // with its request "s": 6 bytes
  for (const auto& [total, both] : {std::pair{limit - 1, true}, {limit, true}, {limit + 1, false}}) {
    SCOPED_TRACE(total);
    ipc_v1::AnswerCache cache;
    cache.Store("s", 1, small);
    const auto big = std::make_shared<const std::string>(total - 6 - 1, 'x');  // and its request "r"
    cache.Store("r", 1, big);
    EXPECT_EQ(cache.Find("r", 1), big);
    EXPECT_EQ(cache.Find("s", 1) == small, both);
  }
}

}  // namespace
}  // namespace tav::test
