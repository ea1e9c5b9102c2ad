#include "tavcore/runtime/PlaylistSelectors.h"

#include "playlist.pb.h"
#include "tavimo.pb.h"

namespace tav {
namespace {

using bh::data::PlaylistDocument;

const bh::data::Playlist* RootOf(const PlaylistDocument& document, PlaylistDocument::Type type) {
  return document.type() == type && document.has_root_node() ? &document.root_node() : nullptr;
}

}  // namespace

const bh::data::Playlist* PresentationLibraryRoot(const PlaylistDocument& document) {
  return RootOf(document, PlaylistDocument::TYPE_PRESENTATION);
}

const bh::data::Playlist* MediaLibraryRoot(const PlaylistDocument& document) {
  return RootOf(document, PlaylistDocument::TYPE_MEDIA);
}

const bh::data::Playlist* LiveVideoPlaylist(const PlaylistDocument& document) {
  return document.type() == PlaylistDocument::TYPE_MEDIA && document.has_live_video_playlist()
             ? &document.live_video_playlist()
             : nullptr;
}

const bh::data::Playlist* AudioLibraryRoot(const PlaylistDocument& document) {
  return RootOf(document, PlaylistDocument::TYPE_AUDIO);
}

}  // namespace tav
