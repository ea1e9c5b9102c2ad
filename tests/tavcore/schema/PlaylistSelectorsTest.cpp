#include <gtest/gtest.h>

#include <vector>

#include "playlist.pb.h"
#include "tavcore/runtime/PlaylistSelectors.h"
#include "tavimo.pb.h"

namespace tav {
namespace {

using bh::data::PlaylistDocument;

struct Selection {
  const bh::data::Playlist* presentation;
  const bh::data::Playlist* media;
  const bh::data::Playlist* live_video;
  const bh::data::Playlist* audio;
};

Selection Select(const PlaylistDocument& document) {
  return {PresentationLibraryRoot(document), MediaLibraryRoot(document), LiveVideoPlaylist(document),
          AudioLibraryRoot(document)};
}

TEST(PlaylistSelectors, EachLibraryTypeYieldsOnlyItsOwnTrees) {
  struct Case {
    PlaylistDocument::Type type;
    bool presentation, media, live_video, audio;
  };
  const std::vector<Case> cases = {
      {PlaylistDocument::TYPE_UNKNOWN, false, false, false, false},
      {PlaylistDocument::TYPE_PRESENTATION, true, false, false, false},
      {PlaylistDocument::TYPE_MEDIA, false, true, true, false},
      {PlaylistDocument::TYPE_AUDIO, false, false, false, true},
      {static_cast<PlaylistDocument::Type>(7), false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    PlaylistDocument document;
    document.set_type(c.type);
    document.mutable_root_node()->set_name("root");
    document.mutable_live_video_playlist()->set_name("live");
    document.mutable_downloads_playlist()->set_name("downloads");
    const Selection s = Select(document);
    EXPECT_EQ(s.presentation, c.presentation ? &document.root_node() : nullptr);
    EXPECT_EQ(s.media, c.media ? &document.root_node() : nullptr);
    EXPECT_EQ(s.live_video, c.live_video ? &document.live_video_playlist() : nullptr);
    EXPECT_EQ(s.audio, c.audio ? &document.root_node() : nullptr);
  }
}

TEST(PlaylistSelectors, AnUnsetTreeYieldsNothingEvenForTheRightType) {
  PlaylistDocument media;
  media.set_type(PlaylistDocument::TYPE_MEDIA);
  media.mutable_root_node();  // set but empty still counts
  const Selection s = Select(media);
  EXPECT_EQ(s.media, &media.root_node());
  EXPECT_EQ(s.live_video, nullptr);

  PlaylistDocument audio;
  audio.set_type(PlaylistDocument::TYPE_AUDIO);
  EXPECT_EQ(AudioLibraryRoot(audio), nullptr);
}

}  // namespace
}  // namespace tav
