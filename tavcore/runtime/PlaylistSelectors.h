#pragma once

namespace bh::data {
class Playlist;
class PlaylistDocument;
}  // namespace bh::data
// The playlist trees the core takes from a playlist library document. Each selector yields the
// tree only when the document is of the matching library type and the field is set; a document of
// another (or an unknown) type yields nothing, so the tree kept before stays in place.

namespace tav {

// TYPE_PRESENTATION: root_node.
const bh::data::Playlist* PresentationLibraryRoot(const bh::data::PlaylistDocument& document);
// TYPE_MEDIA: root_node.
const bh::data::Playlist* MediaLibraryRoot(const bh::data::PlaylistDocument& document);
// TYPE_MEDIA: live_video_playlist.
const bh::data::Playlist* LiveVideoPlaylist(const bh::data::PlaylistDocument& document);
// TYPE_AUDIO: root_node.
const bh::data::Playlist* AudioLibraryRoot(const bh::data::PlaylistDocument& document);

}  // namespace tav
