#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ccli.pb.h"
#include "preferences.pb.h"
#include "tavCoreFeatureFlags.pb.h"
#include "tavcore/datalinks/DataLinkResolver.h"
#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/runtime/DocumentStateStore.h"
#include "tavcore/runtime/InterfaceRegistry.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "PresentationBuilder.h"

namespace {

using tav::DataLink;
using namespace linktest;
using SlideState = bh::data::TriggerTransferRenderState_SlideState;

// Sets the presentation layer's state and waits until every resolver has taken it.
void ShowPresentation(const std::optional<SlideState>& state) {
  auto& store = RuntimeStateStore::Instance().presentation;
  store.Set(state);
  Settle(store.changed);
}
void ShowAnnouncement(const std::optional<SlideState>& state) {
  auto& store = RuntimeStateStore::Instance().announcement;
  store.Set(state);
  Settle(store.changed);
}

std::string Resolve(tav::IDataLinkResolver& resolver, const DataLink& link, const tav::DataLinkContext& context = {},
                    bool* result = nullptr) {
  auto document = Document();
  const bool r = resolver.ResolveTextInContext(link, document, context);
  if (result) *result = r;
  return PlainText(*document);
}

class DocumentResolvers : public ::testing::Test {
 protected:
  void TearDown() override {
    ShowPresentation(std::nullopt);
    ShowAnnouncement(std::nullopt);
    auto& documents = DocumentStateStore::Instance();
    documents.ccli_document.Set(bh::data::CCLIDocument());
    Settle(documents.ccli_document.changed);
    documents.copyright_layout.Set(bh::data::CopyrightLayout());
    Settle(documents.copyright_layout.changed);
    documents.preferences.Set(bh::data::Preferences());
  }
};

// Verse (v1 disabled, v2, v3), Chorus (c1), Bridge (b1 disabled); "all": every group in order.
struct Song {
  PresentationBuilder b;
  int v1, v2, v3, c1, b1, verse, chorus, bridge;
  Song() {
    v1 = b.Cue({{"Lyrics", "v1"}}, false);
    v2 = b.Cue({{"Lyrics", "v2"}});
    v3 = b.Cue({{"Lyrics", "v3"}});
    c1 = b.Cue({{"Lyrics", "c1"}});
    b1 = b.Cue({{"Lyrics", "b1"}}, false);
    verse = b.Group("Verse", {v1, v2, v3});
    chorus = b.Group("Chorus", {c1});
    bridge = b.Group("Bridge", {b1});
    b.presentation.set_name("Amazing");
    b.presentation.set_notes("Key of G");
    auto* ccli = b.presentation.mutable_ccli();
    ccli->set_display(true);
    ccli->set_song_title("Amazing Grace");
    ccli->set_author("Newton");
    ccli->set_copyright_year(1779);
  }
};

TEST_F(DocumentResolvers, CopyrightLineFollowsDisplayTypesAndEnabledEnds) {
  Song song;
  tav::CopyrightDataLinkResolver resolver;
  bh::data::CopyrightLayout layout;
  using Token = bh::data::CopyrightLayout;
  auto token = [&](Token::TokenType type, const char* text = "") {
    auto* t = layout.add_tokens();
    t->set_token_type(type);
    t->set_text(text);
  };
  token(Token::Title);
  token(Token::Text, " by ");
  token(Token::Author);
  token(Token::Text, " (");
  token(Token::CopyrightYear);
  token(Token::SongNumber);
  token(Token::Text, ") #");
  token(Token::LicenseNumber);
  auto& documents = DocumentStateStore::Instance();
  documents.copyright_layout.Set(layout);
  Settle(documents.copyright_layout.changed);
  DataLink link;
  link.mutable_ccli_text();
  struct Case {
    int display;
    int index;  // slide index of v2 (0 is the disabled v1)
    bool enabled;
    bool shown;
  };
  const Case cases[] = {
      {0, 1, true, true},   // the first enabled slide counts as first
      {0, 0, true, false},  // the disabled slide before it does not
      {0, 3, true, false},  {1, 3, true, true},  // c1 is the last enabled slide (b1 is disabled)
      {2, 1, true, true},   {2, 2, true, false}, {3, 2, true, true}, {3, 2, false, false}, {9, 1, true, false},
  };
  const int cueAt[] = {song.v1, song.v2, song.v3, song.c1, song.b1};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.display) + " " + std::to_string(c.index));
    bh::data::CCLIDocument document;
    document.set_enable_ccli_display(c.enabled);
    document.set_ccli_license("12345");
    document.set_display_type(static_cast<bh::data::CCLIDocument_DisplayType>(c.display));
    documents.ccli_document.Set(document);
    Settle(documents.ccli_document.changed);
    ShowPresentation(song.b.State(cueAt[c.index], c.index));
    bool result = false;
    EXPECT_EQ(Resolve(resolver, link, {}, &result), c.shown ? "Amazing Grace by Newton (1779) #12345" : "");
    EXPECT_TRUE(result);
    auto placeholder = Document();
    resolver.ResolvePlaceholderText(link, placeholder);
    EXPECT_EQ(PlainText(*placeholder), c.shown ? "Title by Author (Copyright YearSong Number) #License Number" : "");
  }
  // A timeline with one slide cue has a first slide and no last; one without cue items counts nothing.
  auto timed = song.b.State(song.v2, 0);
  timed.set_trigger_source(SlideState::Timeline);
  *timed.mutable_presentation()->mutable_timeline()->add_cues()->mutable_cue_id() = UuidOf(song.v2);
  bh::data::CCLIDocument lastOnly;
  lastOnly.set_enable_ccli_display(true);
  lastOnly.set_display_type(bh::data::CCLIDocument::DISPLAY_TYPE_LAST_SLIDE);
  documents.ccli_document.Set(lastOnly);
  Settle(documents.ccli_document.changed);
  tav::DataLinkContext context;
  context.slide_state = timed;
  EXPECT_EQ(Resolve(resolver, link, context), "");
  auto empty = timed;
  empty.mutable_presentation()->mutable_timeline()->clear_cues();
  context.slide_state = empty;
  EXPECT_EQ(Resolve(resolver, link, context), "");
  ShowPresentation(std::nullopt);
  EXPECT_EQ(Resolve(resolver, link), "");
}

TEST_F(DocumentResolvers, PlaylistItemsHeadersAndArrangements) {
  bh::data::Playlist playlist;
  playlist.set_name("Sunday");
  auto* items = playlist.mutable_items()->mutable_items();
  auto item = [&](const char* name) {
    auto* added = items->Add();
    added->set_name(name);
    return added;
  };
  item("Welcome")->mutable_header();                                                                   // 0
  item("Song A")->mutable_presentation()->set_arrangement_name("Short");                               // 1
  auto* hidden = item("Hidden song");                                                                  // 2
  hidden->mutable_presentation();
  hidden->set_is_hidden(true);
  item("Plan header")->mutable_planning_center()->mutable_item()->set_item_type(
      bh::data::PlanningCenterPlan_PlanItem::PLAN_ITEM_TYPE_HEADER);                                    // 3
  auto* linked = item("Placeholder")->mutable_placeholder()->mutable_linked_data();                    // 4
  linked->set_name("Linked song");
  linked->mutable_presentation()->set_arrangement_name("Long");
  tav::PlaylistDataLinkResolver resolver;
  auto text = [&](int index, int source, bool arrangement) {
    SlideState state;
    *state.mutable_playlist() = playlist;
    state.set_current_playlist_index(index);
    tav::DataLinkContext context;
    context.slide_state = state;
    DataLink link;
    link.mutable_playlist_item()->set_playlistitemsource(
        static_cast<bh::data::Slide_Element_DataLink_PlaylistItem_PlaylistItemSourceType>(source));
    link.mutable_playlist_item()->set_showarrangement(arrangement);
    return Resolve(resolver, link, context);
  };
  struct Case {
    int index, source;
    bool arrangement;
    const char* text;
  };
  const Case cases[] = {
      {1, 0, true, "Song A - [ Short ]"}, {1, 0, false, "Song A"}, {1, 2, false, "Welcome"},
      {1, 1, false, "Linked song"},  // the next playable item skips the hidden one and the plan header
      {1, 3, false, "Plan header"},       {2, 0, false, ""},       {2, 2, false, "Welcome"},
      {0, 0, false, ""},                  {0, 2, false, "Welcome"},
      {4, 0, true, "Linked song - [ Long ]"}, {4, 1, false, ""}, {4, 3, false, ""},
      {5, 0, false, ""},                  {5, 2, false, ""},       {-1, 0, false, ""}, {-1, 2, false, ""},
      {-1, 1, false, "Song A"},           {1, 4, false, "Sunday"}, {1, 9, false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text(c.index, c.source, c.arrangement), c.text) << c.index << " " << c.source;

  // Without a context: the layer that marked itself the current position last.
  auto presentation = SlideState();
  *presentation.mutable_playlist() = playlist;
  presentation.set_current_playlist_index(1);
  presentation.set_is_current_position(true);
  auto announcement = presentation;
  announcement.set_current_playlist_index(4);
  DataLink current;
  current.mutable_playlist_item();
  ShowPresentation(presentation);
  EXPECT_EQ(Resolve(resolver, current), "Song A");
  ShowAnnouncement(announcement);
  EXPECT_EQ(Resolve(resolver, current), "Linked song");
  presentation.set_is_current_position(false);
  presentation.set_current_playlist_index(4);
  ShowPresentation(presentation);
  EXPECT_EQ(Resolve(resolver, current), "Linked song");
  auto placeholder = Document();
  resolver.ResolvePlaceholderText(current, placeholder);
  EXPECT_EQ(PlainText(*placeholder), "TEXT_LINK_PLAYLIST_ITEM_PLACEHOLDER_title");
}

TEST_F(DocumentResolvers, PresentationNamesWithArrangementsAndNotes) {
  Song song;
  const int shortOne = song.b.Arrangement("Short", {song.verse});
  const int unnamed = song.b.Arrangement("", {song.chorus});
  tav::PresentationDataLinkResolver resolver;
  DataLink name;
  name.mutable_presentation();
  DataLink notes;
  notes.mutable_presentation_notes();
  DataLink announced;
  announced.mutable_presentation()->set_presentation_source(
      bh::data::Slide_Element_DataLink_Presentation::PRESENTATION_SOURCE_ANNOUNCEMENT);
  auto state = song.b.State(song.v2, 1);
  ShowPresentation(state);
  EXPECT_EQ(Resolve(resolver, name), "Amazing");
  *state.mutable_presentation()->mutable_selected_arrangement() = UuidOf(shortOne);
  ShowPresentation(state);
  EXPECT_EQ(Resolve(resolver, name), "Amazing - [ Short ]");
  EXPECT_EQ(Resolve(resolver, notes), "Key of G");
  *state.mutable_presentation()->mutable_selected_arrangement() = UuidOf(unnamed);
  state.mutable_presentation()->set_name("Other");
  ShowAnnouncement(state);
  EXPECT_EQ(Resolve(resolver, announced), "Other - [  ]");
  ShowPresentation(std::nullopt);  // cleared: the last values stay
  EXPECT_EQ(Resolve(resolver, name), "Amazing - [ Short ]");
  tav::DataLinkContext context;
  context.slide_state = SlideState();
  bool result = false;
  EXPECT_EQ(Resolve(resolver, notes, context, &result), "");
  EXPECT_TRUE(result);
  DataLink other;
  other.mutable_stage_message();
  EXPECT_EQ(Resolve(resolver, other, {}, &result), "stored");
  EXPECT_FALSE(result);
}

TEST_F(DocumentResolvers, ChordChartsPreferTheSlidesOwn) {
  Song song;
  auto chart = [](const char* name) {
    bh::data::URL url;
    url.mutable_local()->set_path(name);
    return url;
  };
  *song.b.presentation.mutable_chord_chart() = chart("song.pdf");
  *song.b.SlideOf(song.v2).mutable_chord_chart() = chart("v2.pdf");
  tav::ChordChartDataLinkResolver resolver;
  DataLink link;
  link.mutable_chord_chart();
  auto fillFor = [&](std::optional<SlideState> state) {
    bh::data::Graphics_Fill fill;
    fill.set_enable(true);
    fill.mutable_color()->set_red(1);
    tav::DataLinkContext context;
    context.slide_state = std::move(state);
    EXPECT_TRUE(resolver.ResolveFillInContext(link, fill, context));
    return fill;
  };
  auto f = fillFor(song.b.State(song.v2, 1));
  EXPECT_EQ(f.media().image().file().local_url().local().path(), "v2.pdf");
  EXPECT_TRUE(f.enable());
  f = fillFor(song.b.State(song.v3, 2));
  EXPECT_EQ(f.media().image().file().local_url().local().path(), "song.pdf");
  f = fillFor(song.b.State(999, 2));  // a cue the presentation lacks; nothing live either
  EXPECT_FALSE(f.enable());
  EXPECT_TRUE(f.has_color());
  ShowPresentation(song.b.State(song.v3, 2));
  f = fillFor(song.b.State(999, 2));  // the live slide is tried next
  EXPECT_EQ(f.media().image().file().local_url().local().path(), "song.pdf");
  bh::data::Graphics_Fill black;
  resolver.ResolvePlaceholderFill(link, black);
  EXPECT_EQ(black.color().alpha(), 1.0f);
}

class SlideResolverTest : public DocumentResolvers {
 protected:
  void SetUp() override {
    bh::data::ResolvedFeatureFlags flags;
    flags.set_core_slide_rendering(true);
    DocumentStateStore::Instance().feature_flags.Set(flags);
    controller->OnStartup(nullptr, nullptr);
    tav::InterfaceRegistry::Current().Set<tav::IDataLinkResolver>(std::weak_ptr<tav::IDataLinkResolver>(controller));
    resolver = std::static_pointer_cast<tav::SlideDataLinkResolver>(controller->Find(10));
  }
  void TearDown() override {
    DocumentResolvers::TearDown();
    tav::InterfaceRegistry::Current().Set<tav::IDataLinkResolver>(std::weak_ptr<tav::IDataLinkResolver>());
    controller->OnShutdown();
    DocumentStateStore::Instance().feature_flags.Set(bh::data::ResolvedFeatureFlags());
  }
  std::string Text(const DataLink& link, const tav::DataLinkContext& context = {}) {
    return Resolve(*resolver, link, context);
  }
  std::shared_ptr<tav::DataLinkResolver> controller = std::make_shared<tav::DataLinkResolver>();
  std::shared_ptr<tav::SlideDataLinkResolver> resolver;
};

DataLink Count(int source) {
  DataLink link;
  link.mutable_slide_count()->set_slidecountsourcetype(
      static_cast<bh::data::Slide_Element_DataLink_SlideCount_SlideCountSourceType>(source));
  return link;
}
DataLink GroupName(int source) {
  DataLink link;
  link.mutable_group_name()->set_groupsource(static_cast<bh::data::Slide_Element_DataLink_GroupSourceType>(source));
  return link;
}
DataLink SlideText(int slide, int option, const std::string& name = "") {
  DataLink link;
  link.mutable_slide_text()->set_source_slide(static_cast<bh::data::Slide_Element_DataLink_SlideSourceType>(slide));
  link.mutable_slide_text()->set_source_option(
      static_cast<bh::data::Slide_Element_DataLink_SlideText_TextSourceOption>(option));
  link.mutable_slide_text()->set_name_to_match(name);
  return link;
}

TEST_F(SlideResolverTest, CountsGroupsAndTextsOfTheSlideOnAirAndTheNext) {
  Song song;
  const int arrangement = song.b.Arrangement("VCV", {song.verse, song.chorus, song.verse});
  *song.b.presentation.mutable_selected_arrangement() = UuidOf(arrangement);
  // Two elements whose names differ in case: one entry, the second's text.
  auto* slide = song.b.SlideOf(song.v3).mutable_base_slide();
  *slide->add_elements() = Element(Id(9001), "LYRICS", "v3 second");
  *slide->add_elements() = Element(Id(9002), "skipped", "own");
  *slide->mutable_elements(2)->add_data_links() = SlideText(0, 0);

  struct Case {
    int cue, index;
    const char* current, *remaining, *total, *group, *nextGroup, *text, *nextText;
  };
  const Case cases[] = {
      // VCV: v1 v2 v3 c1 v1 v2 v3 (v1 disabled)
      {song.v2, 1, "2", "5", "7", "Verse", "Chorus", "v2", "v3\nv3 second"},
      {song.c1, 3, "4", "3", "7", "Chorus", "Verse", "c1", "v2"},
      {song.v3, 6, "7", "0", "7", "Verse", "", "v3\nv3 second", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    ShowPresentation(song.b.State(c.cue, c.index));
    EXPECT_EQ(Text(Count(0)), c.current);
    EXPECT_EQ(Text(Count(1)), c.remaining);
    EXPECT_EQ(Text(Count(2)), c.total);
    EXPECT_EQ(Text(GroupName(0)), c.group);
    EXPECT_EQ(Text(GroupName(2)), c.nextGroup);
    EXPECT_EQ(Text(SlideText(0, 0)), c.text);
    EXPECT_EQ(Text(SlideText(1, 0)), c.nextText);
  }
  EXPECT_EQ(Text(Count(3)), "stored");  // an unknown source leaves the element's text
  ShowPresentation(song.b.State(song.v3, 2));
  EXPECT_EQ(Text(SlideText(0, 2, "lyrics")), "v3 second");
  EXPECT_EQ(Text(SlideText(0, 2, "nobody")), "");
  // The Editor counts every cue.
  auto editor = song.b.State(song.v2, 1);
  editor.set_trigger_source(SlideState::Editor);
  tav::DataLinkContext context;
  context.slide_state = editor;
  EXPECT_EQ(Text(Count(2), context), "5");
  // A cue that completes to the first slide names the state's next cue.
  song.b.CueAt(song.c1).set_completion_target_type(bh::data::Cue::COMPLETION_TARGET_TYPE_FIRST);
  auto first = song.b.State(song.c1, 3);
  *first.mutable_next_cue() = UuidOf(song.v2);
  context.slide_state = first;
  EXPECT_EQ(Text(SlideText(1, 0), context), "v2");
  // Cleared without clearing the next slide: the next slide's facts stay.
  ShowPresentation(song.b.State(song.v2, 1));
  ShowPresentation(std::nullopt);
  EXPECT_EQ(Text(Count(2)), "7");
  EXPECT_EQ(Text(SlideText(0, 0)), "");
  EXPECT_EQ(Text(SlideText(1, 0)), "v3\nv3 second");
}

TEST_F(SlideResolverTest, NotesColoursAndPlaceholders) {
  Song song;
  auto notes = bhtext::TextDocument();
  notes.InsertText(0, u"first note\nsecond note", std::nullopt);
  const auto stored = bhtext::ToGraphicsText(notes);
  auto* target = song.b.SlideOf(song.v2).mutable_notes();
  target->set_rtf_data(stored.rtf_data());
  song.b.CueAt(song.v2).mutable_actions(0)->mutable_label()->set_text("Hook");
  bh::data::Preferences preferences;
  auto* group = preferences.mutable_groups()->mutable_groups()->add_groups();
  group->set_name("Verse");
  group->mutable_color()->set_blue(1);
  auto* lower = preferences.mutable_groups()->mutable_groups()->add_groups();
  lower->set_name("chorus");
  lower->mutable_color()->set_green(1);
  DocumentStateStore::Instance().preferences.Set(preferences);
  ShowPresentation(song.b.State(song.v2, 1));

  EXPECT_EQ(Text(SlideText(0, 1)), "first note\nsecond note");
  auto element = Document("centred");
  element->GetParagraph(0)->GetSettings().alignment = bhtext::kAlignCenter;
  element->GetSettings().margins.left = 12;
  std::shared_ptr<bhtext::TextDocument> document = element;
  tav::DataLinkContext none;
  EXPECT_TRUE(resolver->ResolveTextInContext(
      [] {
        auto link = SlideText(0, 1);
        link.mutable_slide_text()->set_preserve_notes_format(true);
        return link;
      }(),
      document, none));
  ASSERT_NE(document, element);  // replaced by a copy of the notes
  EXPECT_EQ(PlainText(*document), "first note\nsecond note");
  EXPECT_EQ(document->GetParagraph(1)->GetSettings().alignment, bhtext::kAlignCenter);
  EXPECT_EQ(document->GetSettings().margins.left, 12);

  DataLink colour;
  colour.mutable_group_color();
  bh::data::Graphics_Fill fill;
  EXPECT_TRUE(resolver->ResolveFill(colour, fill));
  EXPECT_EQ(fill.color().blue(), 1.0f);  // the preferences' group wins
  ShowPresentation(song.b.State(song.c1, 3));
  EXPECT_TRUE(resolver->ResolveFill(colour, fill));
  EXPECT_EQ(fill.color().green(), 0.0f);  // "chorus" is not "Chorus"
  DataLink label;
  label.mutable_slide_label_text();
  ShowPresentation(song.b.State(song.v2, 1));
  EXPECT_EQ(Text(label), "Hook");

  auto placeholder = Document();
  resolver->ResolvePlaceholderText(SlideText(1, 1), placeholder);
  EXPECT_EQ(PlainText(*placeholder), "TEXT_LINK_NEXT_SLIDE_title EDITOR_MENU_INSERT_SLIDE_NOTES_title");
  const auto run = FirstRun(*placeholder);
  EXPECT_EQ(run.GetChord(), u"C");
  bh::data::Graphics_Fill image;
  DataLink slideImage;
  slideImage.mutable_slide_image();
  resolver->ResolvePlaceholderFill(slideImage, image);
  EXPECT_EQ(image.color().alpha(), 1.0f);
}

// Resolutions on several threads while the stores deliver their events (run under SAN=thread).
TEST_F(SlideResolverTest, ResolvingFromSeveralThreadsDuringStoreEvents) {
  Song song;
  std::atomic<bool> stop{false};
  const DataLink links[] = {Count(0), GroupName(2), SlideText(1, 0), [] {
                              DataLink l;
                              l.mutable_ccli_text();
                              return l;
                            }(),
                            [] {
                              DataLink l;
                              l.mutable_playlist_item();
                              return l;
                            }(),
                            [] {
                              DataLink l;
                              l.mutable_presentation();
                              return l;
                            }()};
  std::vector<std::thread> readers;
  std::atomic<int> resolved{0};
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&, t] {
      while (!stop.load()) {
        for (const auto& link : links) {
          auto document = Document();
          controller->ResolveTextInContext(link, document, {});
          if (t == 0) {
            tav::DataLinkContext context;
            context.slide_state = song.b.State(song.c1, 3);
            controller->ResolveTextInContext(link, document, context);
          }
          resolved.fetch_add(1);
        }
      }
    });
  const int cues[] = {song.v2, song.v3, song.c1};
  for (int i = 0; i < 30; ++i) {
    auto state = song.b.State(cues[i % 3], 1 + i % 3);
    state.mutable_playlist()->mutable_items()->add_items()->set_name("Item");
    state.set_is_current_position(i % 2 == 0);
    RuntimeStateStore::Instance().presentation.Set(state);
    bh::data::CCLIDocument document;
    document.set_enable_ccli_display(i % 2 == 0);
    DocumentStateStore::Instance().ccli_document.Set(document);
  }
  Settle(RuntimeStateStore::Instance().presentation.changed);
  Settle(DocumentStateStore::Instance().ccli_document.changed);
  while (resolved.load() < 200) std::this_thread::yield();
  stop = true;
  for (auto& reader : readers) reader.join();
  ShowPresentation(song.b.State(song.c1, 3));
  EXPECT_EQ(Text(Count(0)), "4");
}

TEST_F(SlideResolverTest, WithoutCoreSlideRenderingTheStateStaysInitial) {
  DocumentStateStore::Instance().feature_flags.Set(bh::data::ResolvedFeatureFlags());
  Song song;
  ShowPresentation(song.b.State(song.v2, 1));
  EXPECT_EQ(Text(Count(2)), "0");
  EXPECT_EQ(Text(Count(1)), "0");
  EXPECT_EQ(Text(GroupName(0)), "");
}

}  // namespace
