// Playlists found by identifier paths, neighbours, identifier path splitting.
#include "ApiFixture.h"
#include "playlist.pb.h"
#include "tavcore/netapi/Conversions.h"

namespace tav::test {
namespace {

// Root: folder Sunday (holding playlist Band, whose items are a cue, a header, a cue), playlist Announcements.
bh::data::Playlist Library() {
  return FromText<bh::data::Playlist>(
      "uuid { string: 'root' } name: 'Library' playlists { "
      "playlists { uuid { string: 'sunday' } name: 'Sunday' playlists { playlists { uuid { string: 'band' } name: "
      "'Band' items { items { uuid { string: 'i0' } cue { uuid { string: 'ab-CUE' } name: 'Intro' } } "
      "items { uuid { string: 'i1' } header { } } items { uuid { string: 'i2' } cue { uuid { string: 'c2' } name: "
      "'Song' } } } } } } "
      "playlists { uuid { string: 'ann' } name: 'Announcements' items { } } }");
}

TEST(Conversions, PlaylistsByPath) {
  const bh::data::Playlist root = Library();
  const auto& children = ipc_v1::ChildrenOf(root);
  const struct {
    const char* id;
    const char* expected;  // uuid and position, or "none"
  } rows[] = {
      {"Sunday/Band", "band 0"}, {"Band", "band 0"},   {"0/0", "band 0"},        {"1", "ann 1"},
      {"Sunday", "none"},        {"/Band", "none"},    {"Band/x", "none"},       {"Sunday/Band/", "none"},
      {"Sunday\\\\Band", "band 0"}, {"C:/Band", "none"}, {"AB-cue", "band 0"},  {"2", "none"},
      {"-1", "none"},            {"", "none"},
  };
  for (const auto& row : rows) {
    const ipc_v1::FoundPlaylist found = ipc_v1::FindPlaylistByPath(row.id, children);
    EXPECT_EQ(found.found ? found.playlist.uuid().string() + " " + std::to_string(found.index) : std::string("none"),
              row.expected)
        << row.id;
  }
  EXPECT_EQ(ipc_v1::FindPlaylist("0", root).playlist.uuid().string(), "root");
  EXPECT_EQ(ipc_v1::FindPlaylist("Library", root).playlist.uuid().string(), "root");
}

TEST(Conversions, SplittingIdentifierPaths) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(ipc_v1::SplitIdentifierPath("a//b"), (Parts{"a", "b"}));
  EXPECT_EQ(ipc_v1::SplitIdentifierPath("/a"), (Parts{"/", "a"}));
  EXPECT_EQ(ipc_v1::SplitIdentifierPath("a/"), (Parts{"a", ""}));
  EXPECT_EQ(ipc_v1::SplitIdentifierPath("C:\\a"), (Parts{"C:", "\\", "a"}));
  EXPECT_EQ(ipc_v1::SplitIdentifierPath("Grüße/2"), (Parts{"Grüße", "2"}));
}

TEST(Conversions, AdjacentItemsAndPlaylists) {
  const bh::data::Playlist root = Library();
  const bh::data::Playlist band = ipc_v1::FindPlaylistByPath("Band", ipc_v1::ChildrenOf(root)).playlist;
  const auto item = [&](const std::string& key, int32_t direction) {
    const auto found = ipc_v1::AdjacentPlaylistItem(band, key, direction);
    return found ? found->uuid().string() : std::string("none");
  };
  EXPECT_EQ(item("Song", ipc_v1::kNext), "i0");  // wraps after the last
  EXPECT_EQ(item("Intro", ipc_v1::kPrevious), "i0");  // the first stays the first
  EXPECT_EQ(item("c2", ipc_v1::kPrevious), "i1");  // a neighbour may be a header
  EXPECT_EQ(item("2", ipc_v1::kSame), "i2");
  EXPECT_EQ(item("1", ipc_v1::kSame), "none");  // a header is never matched
  EXPECT_EQ(item("Intro", 7), "none");
  const auto playlist = [&](const std::string& current, int32_t direction) {
    return ipc_v1::AdjacentPlaylistId(root, current, direction).value_or("none");
  };
  EXPECT_EQ(playlist("band", ipc_v1::kNext), "ann");
  EXPECT_EQ(playlist("ann", ipc_v1::kNext), "none");  // no wrap
  EXPECT_EQ(playlist("band", ipc_v1::kPrevious), "none");
  EXPECT_EQ(playlist("sunday", ipc_v1::kNext), "none");  // a folder is not listed
  const auto network = ipc_v1::FindItemNetworkIdentifier(root, "i2", {});
  ASSERT_TRUE(network);
  EXPECT_EQ(DecodeAs("bh.data.NetworkIdentifier", network->SerializeAsString()),
            "identifiers { index: 0 } identifiers { index: 0 } identifiers { index: 2 }");
  const auto active = ipc_v1::FindPlaylistAndItem(root, "c2", -1, true);
  ASSERT_TRUE(active.found);
  EXPECT_EQ(active.playlist.uuid() + " " + std::to_string(active.playlist.index()) + " " + active.item.name() + " " +
                std::to_string(active.item.index()),
            "band 0 Song 2");
}

TEST(Conversions, DurationsAreClamped) {
  EXPECT_EQ(ipc_v1::ClampedDuration(61.9 - 1.5), 60u);
  EXPECT_EQ(ipc_v1::ClampedDuration(-3), 0u);
  EXPECT_EQ(ipc_v1::ClampedDuration(4294967294.5), 4294967294u);
  EXPECT_EQ(ipc_v1::ClampedDuration(4294967295.0), 4294967295u);
  EXPECT_EQ(ipc_v1::ClampedDuration(4294967296.0), 4294967295u);
}

}  // namespace
}  // namespace tav::test
