// Audio and media playlists: pages, items, focus requests, triggers, and the trigger family's steps.
#include "ApiFixture.h"
#include "playlist.pb.h"
#include "tavCore.pb.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/RuntimeStateStore.h"

namespace tav::test {
namespace {

std::string CueUuid(int i) {
  char text[40];
  std::snprintf(text, sizeof text, "cccccccc-0000-0000-0000-%012d", i);
  return text;
}

// A playlist "Songs" of `count` cues (audio 1.5 to 61.9 s) whose position 1 is a header; then "Other" of two.
bh::data::Playlist Tree(int count, const std::string& media = "audio { transport { in_point: 1.5 out_point: 61.9 } }") {
  std::string songs;
  for (int i = 0; i < count; ++i)
    songs += i == 1 ? "items { uuid { string: 'h' } header { } } "
                    : "items { uuid { string: 'item" + std::to_string(i) + "' } cue { uuid { string: '" + CueUuid(i) +
                          "' } name: 'Song " + std::to_string(i) + "' actions { uuid { string: '" + CueUuid(9000 + i) +
                          "' } media { element { metadata { artist: 'Band' } " + media + " } } } } } ";
  return FromText<bh::data::Playlist>(
      "uuid { string: 'root' } playlists { playlists { uuid { string: 'folder' } name: 'Folder' playlists { "
      "playlists { uuid { string: 'songs' } name: 'Songs' items { " + songs + " } } } } "
      "playlists { uuid { string: 'other' } name: 'Other' items { items { uuid { string: 'o0' } cue { uuid { string: '" +
      CueUuid(500) + "' } name: 'First' actions { media { } } } } items { uuid { string: 'o1' } cue { uuid { string: '" +
      CueUuid(501) + "' } name: 'Second' actions { media { } } } } } } }");
}

std::string Item(int i, const std::string& rest = "artist: \"Band\" duration: 60") {
  return "items { id { uuid: \"" + CueUuid(i) + "\" name: \"Song " + std::to_string(i) + "\"" +
         (i ? " index: " + std::to_string(i) : "") + " } " + rest + " } ";
}

std::string Items(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i)
    if (i != 1) text += Item(i);
  return text;
}

class MediaAudio : public ApiTest {
 protected:
  // The cue of the one TriggerCue queued, with its playlist's UUID, options and handle checked.
  std::string QueuedCue(size_t i = 0) {
    if (trigger->cues.size() <= i) return "nothing queued";
    const auto& cue = *trigger->cues[i];
    EXPECT_NE(cue.trigger_handle(), 0u);
    bh::data::TriggerOptions options = cue.trigger_options();
    return cue.cue().name() + " in " + cue.playlist().name() + " | " +
           DecodeAs("bh.data.TriggerOptions", options.SerializeAsString());
  }
};

TEST_F(MediaAudio, AudioPlaylistPages) {
  const auto big = [] { DocumentStateStore::Instance().audio_playlist.Set(Tree(250)); };
  const std::string head = "network_api_v1 { action { audio_response { playlist { id { uuid: \"songs\" name: \"Songs\" } ";
  RunRows({
      {"0 to 99, the header's position missing", big, "audio_request { playlist { id: 'Folder/Songs' } }",
       head + Items(0, 99) + "} } } }"},
      {"200 to 249", big, "audio_request { playlist { id: 'Songs' start: 200 } }", head + Items(200, 249) + "} } } }"},
      {"beyond the end", big, "audio_request { playlist { id: 'Songs' start: 250 } }", head + "} } } }"},
      {"unknown", big, "audio_request { playlist { id: 'Nope' } }", "network_api_v1 { action { error_response { } } }"},
      {"nothing active: an audio answer without member", big, "audio_request { playlist_active {} }",
       "network_api_v1 { action { audio_response { } update_identifier: \"/v1/audio/playlist/active\" } }"},
      {"nothing focused", big, "audio_request { playlist_focused {} }",
       "network_api_v1 { action { audio_response { playlist_focused { } } update_identifier: "
       "\"/v1/audio/playlist/focused\" } }"},
      {"an empty library", nullptr, "audio_request { playlists {} }",
       "network_api_v1 { action { update_identifier: \"/v1/audio/playlists\" } }"},
      {"no member goes to the host", nullptr, "audio_request { }", "host"},
  });
}

TEST_F(MediaAudio, MediaItemTypes) {
  DocumentStateStore::Instance().media_playlist.Set(Tree(3, "video { transport { in_point: 10.5 out_point: 70.9 } }"));
  EXPECT_EQ(Answer("media_request { get_playlist { id: 'Songs' } }"),
            "network_api_v1 { action { media_response { get_playlist { id { uuid: \"songs\" name: \"Songs\" } " +
                Item(0, "type: video artist: \"Band\" duration: 60") + Item(2, "type: video artist: \"Band\" duration: 60") +
                "} } } }");
  DocumentStateStore::Instance().media_playlist.Set(Tree(3));
  EXPECT_EQ(Answer("media_request { get_playlist { id: 'Songs' } }"),
            "network_api_v1 { action { media_response { get_playlist { id { uuid: \"songs\" name: \"Songs\" } " +
                Item(0, "artist: \"Band\"") + Item(2, "artist: \"Band\"") + "} } } }");
}

TEST_F(MediaAudio, ActiveAudioAndItsTriggers) {
  DocumentStateStore::Instance().audio_playlist.Set(Tree(4));
  RuntimeStateStore::Instance().active_audio_item_uuid.Set(FromText<bh::data::UUID>("string: '" + CueUuid(3) + "'"));
  EXPECT_EQ(Answer("audio_request { playlist_active {} }"),
            "network_api_v1 { action { audio_response { playlist_active { playlist { uuid: \"songs\" name: \"Songs\" } "
            "item { uuid: \"" + CueUuid(3) + "\" name: \"Song 3\" index: 3 } } } update_identifier: "
            "\"/v1/audio/playlist/active\" } }");
  // Next of the last wraps to the first.
  EXPECT_EQ(Answer("audio_request { playlist_active_next_trigger {} }"),
            "network_api_v1 { action { audio_response { playlist_active_next_trigger { } } } }");
  EXPECT_EQ(QueuedCue(0), "Song 0 in Songs | trigger_source { audio_playlist_location { identifier { string: \"songs\" } "
                          "item_identifier { string: \"" + CueUuid(0) + "\" } } } network_identifier { identifiers { "
                          "index: 0 } identifiers { index: 0 } identifiers { index: 0 } }");
  // The previous of Song 3 is Song 2; of Song 2 the header: refused.
  RuntimeStateStore::Instance().active_audio_item_uuid.Set(FromText<bh::data::UUID>("string: '" + CueUuid(2) + "'"));
  EXPECT_EQ(Answer("audio_request { playlist_active_previous_trigger {} }"),
            "network_api_v1 { action { error_response { error: INTERNAL_ERROR } } }");
  EXPECT_EQ(Answer("audio_request { playlist_id_trigger { id: 'Folder/Songs/2' } }"),
            "network_api_v1 { action { audio_response { playlist_id_trigger { } } } }");
  EXPECT_EQ(trigger->cues.size(), 2u);
  EXPECT_EQ(trigger->cues[1]->cue().name(), "Song 2");
  EXPECT_EQ(Answer("audio_request { playlist_id_next_trigger { id: 'Nope' } }"), "network_api_v1 { action { error_response { } } }");
}

TEST_F(MediaAudio, FocusIsAskedOfTheHost) {
  DocumentStateStore::Instance().media_playlist.Set(Tree(3));
  RuntimeStateStore::Instance().media_playlist_focus_uuid.Set(FromText<bh::data::UUID>("string: 'songs'"));
  EXPECT_EQ(Answer("media_request { focus { next {} } }"), "network_api_v1 { action { media_response { focus { } } } }");
  EXPECT_EQ(HostMessages(), (std::vector<std::string>{"media_playlist_focus_uuid { string: \"other\" }"}));
  RuntimeStateStore::Instance().media_playlist_focus_uuid.Set(FromText<bh::data::UUID>("string: 'other'"));
  EXPECT_EQ(Answer("media_request { focus { next {} } }"), "network_api_v1 { action { error_response { } } }");
  EXPECT_EQ(Answer("media_request { focus { active {} } }"), "network_api_v1 { action { media_response { focus { } } } }");
  EXPECT_EQ(HostMessages().size(), 1u);
  EXPECT_FALSE(Ask("media_request { focus { } }"));
}

TEST_F(MediaAudio, MediaTriggers) {
  DocumentStateStore::Instance().media_playlist.Set(Tree(3));
  EXPECT_FALSE(Ask("media_request { trigger { active {} } }"));
  EXPECT_EQ(Answer("media_request { trigger { playlist_id { value: 'Songs' } media_id { value: 'x' } } }"),
            "network_api_v1 { action { error_response { error: INTERNAL_ERROR } } }");
  EXPECT_EQ(Answer("media_request { trigger { playlist_id { value: 'Songs/2' } start {} } }"),
            "network_api_v1 { action { media_response { trigger { } } } }");
  EXPECT_EQ(QueuedCue(0), "Song 2 in Songs | force_retrigger: true trigger_source { media_playlist_location { identifier { "
                          "string: \"songs\" } item_identifier { string: \"" + CueUuid(2) + "\" } } } network_identifier "
                          "{ identifiers { index: 0 } identifiers { index: 0 } identifiers { index: 2 } }");
  // Nothing plays: the trigger family starts the focused playlist, here the first of the document (a folder): not found.
  EXPECT_EQ(Answer("trigger_request { media_next {} }"), "network_api_v1 { action { error_response { } } }");
  RuntimeStateStore::Instance().media_playlist_focus_uuid.Set(FromText<bh::data::UUID>("string: 'other'"));
  EXPECT_EQ(Answer("trigger_request { media_next {} }"),
            "network_api_v1 { action { trigger_response { media_next { } } } }");
  EXPECT_EQ(trigger->cues.back()->cue().name(), "First");
  EXPECT_FALSE(Ask("trigger_request { next {} }"));
  trigger->refuseCues = true;
  EXPECT_EQ(Answer("media_request { trigger { focused {} start {} } }"), "network_api_v1 { action { error_response { } } }");
}

TEST_F(MediaAudio, TriggerFamilyStepsFromTheActiveItems) {
  struct Row {
    const char* request;
    const char* member;
    const char* cue;
  };
  // Song 3 plays in both playlists; position 1 is a header.
  for (const Row& row : {Row{"media_next", "media_next", "Song 0"}, Row{"media_previous", "media_previous", "Song 2"},
                         Row{"audio_next", "audio_next", "Song 0"}, Row{"audio_previous", "audio_previous", "Song 2"}}) {
    SCOPED_TRACE(row.request);
    trigger->cues.clear();
    DocumentStateStore::Instance().media_playlist.Set(Tree(4));
    DocumentStateStore::Instance().audio_playlist.Set(Tree(4));
    RuntimeStateStore::Instance().active_media_item_uuid.Set(FromText<bh::data::UUID>("string: '" + CueUuid(3) + "'"));
    RuntimeStateStore::Instance().active_audio_item_uuid.Set(FromText<bh::data::UUID>("string: '" + CueUuid(3) + "'"));
    EXPECT_EQ(Answer(std::string("trigger_request { ") + row.request + " {} }"),
              std::string("network_api_v1 { action { trigger_response { ") + row.member + " { } } } }");
    ASSERT_EQ(trigger->cues.size(), 1u);
    EXPECT_EQ(trigger->cues[0]->cue().name(), row.cue);
    EXPECT_EQ(trigger->cues[0]->playlist().name(), "Songs");
  }
}

}  // namespace
}  // namespace tav::test
