#include <gtest/gtest.h>

#include "tavcore/datalinks/Resolvers.h"
#include "tavcore/runtime/RuntimeStateStore.h"
#include "LinkTestSupport.h"

namespace {

using tav::DataLink;
using namespace linktest;
using Identifier = bh::data::Slide_Element_DataLink_PlaybackMarkerIdentifier;
using MediaState = bh::data::TriggerTransferRenderState_MediaState;

TEST(Wildcards, NamesBecomePatternsMatchingWholeTexts) {
  struct Case {
    const char16_t* name;
    const char16_t* text;
    bool caseInsensitive;
    bool matches;
  };
  const Case cases[] = {
      {u"Verse (1)*", u"Verse (1)", false, true}, {u"Verse (1)*", u"Verse (1) b", false, true},
      {u"Verse (1)*", u"Verse 1", false, false},  {u"A?C", u"ABC", false, true},
      {u"A?C", u"A-C", false, true},              {u"A?C", u"AC", false, false},
      {u"", u"", false, true},                    {u"", u"x", false, false},
      {u"Verse*", u"VERSE 2", true, true},        {u"Verse*", u"VERSE 2", false, false},
      {u"a.b|c$^#,{}+", u"a.b|c$^#,{}+", false, true}, {u"a.b", u"axb", false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tav::RegexFullMatch(c.text, tav::GlobToRegex(c.name), c.caseInsensitive), c.matches)
        << icu::UnicodeString(c.name).length();
  EXPECT_EQ(tav::GlobToRegex(u"Verse (1)*"), icu::UnicodeString(u"Verse \\(1\\).*"));
  EXPECT_FALSE(tav::RegexFullMatch(u"[", u"[", false));  // does not compile: no match, no report
}

MediaState Media(int behavior, double in, double out, float time, std::vector<std::pair<double, std::string>> markers) {
  MediaState state;
  auto* transport = state.mutable_current_media()->mutable_video()->mutable_transport();
  transport->set_in_point(in);
  transport->set_out_point(out);
  transport->set_playback_behavior(static_cast<bh::data::Media_TransportProperties_PlaybackBehavior>(behavior));
  transport->set_times_to_loop(3);
  state.set_current_time(time);
  for (const auto& [t, name] : markers) {
    auto* marker = state.add_markers();
    marker->set_time(t);
    marker->set_name(name);
    marker->mutable_color()->set_red(static_cast<float>(t) / 100);
    marker->mutable_color()->set_alpha(1);
  }
  return state;
}

class Markers : public ::testing::Test {
 protected:
  void Show(const std::optional<MediaState>& state) {
    auto& store = RuntimeStateStore::Instance().presentation_media;
    store.Set(state);
    Settle(store.changed);
    Settle(store.timeChanged);
  }
  void TearDown() override { Show(std::nullopt); }
  std::string TextOf(int type, const std::string& name = "", bool time = true, bool colour = false) {
    DataLink link;
    auto* text = link.mutable_playback_marker_text();
    text->mutable_identifier()->set_type(static_cast<Identifier::Type>(type));
    text->mutable_identifier()->set_name(name);
    if (time) text->mutable_time()->mutable_format()->set_second(bh::data::Timer_Format::STYLE_SHORT);
    else text->mutable_name();
    text->set_should_use_marker_color(colour);
    auto document = Document();
    EXPECT_TRUE(resolver.ResolveText(link, document));
    return PlainText(*document);
  }
  tav::PlaybackMarkerDataLinkResolver resolver;
};

TEST_F(Markers, LoopingPassesAndBoundaries) {
  EXPECT_EQ(TextOf(0), "0");
  EXPECT_EQ(TextOf(0, "", false), "");
  DataLink colour;
  colour.mutable_playback_marker_color();
  bh::data::Graphics_Fill fill;
  fill.set_enable(true);
  EXPECT_TRUE(resolver.ResolveFill(colour, fill));
  EXPECT_FALSE(fill.enable());

  // A looping video of 10 s at 25 s with one marker at 7 s.
  Show(Media(1, 0, 10, 25, {{7, "Drop"}}));
  const auto state = resolver.GetState(0);
  EXPECT_EQ(state.next.time(), 27);
  EXPECT_EQ(state.previous.time(), 20);
  EXPECT_EQ(state.first.time(), 27);
  EXPECT_EQ(state.last.time(), 27);
  EXPECT_EQ(TextOf(2), "2");
  EXPECT_EQ(TextOf(2, "", false), "Drop");
  fill.set_enable(true);
  colour.mutable_playback_marker_color()->set_type(Identifier::PLAYBACK_MARKER_IDENTIFIER_NEXT);
  EXPECT_TRUE(resolver.ResolveFill(colour, fill));
  EXPECT_FLOAT_EQ(fill.color().red(), 0.07f);

  // No markers: grey boundaries at the pass start and end; a colour link is disabled.
  Show(Media(0, 0, 10, 4, {}));
  EXPECT_EQ(resolver.GetState(0).first.time(), 0);
  EXPECT_EQ(resolver.GetState(0).next.time(), 10);
  fill.set_enable(true);
  EXPECT_TRUE(resolver.ResolveFill(colour, fill));
  EXPECT_FALSE(fill.enable());
  DataLink grey;
  grey.mutable_playback_marker_text()->mutable_name();
  grey.mutable_playback_marker_text()->set_should_use_marker_color(true);
  auto document = Document();
  resolver.ResolveText(grey, document);
  ASSERT_TRUE(FirstRun(*document).GetFill());
  EXPECT_FLOAT_EQ(FirstRun(*document).GetFill()->GetColor().red, 0.56f);

  // Markers outside the range go; the rest keep their listed order; one at the position is next.
  Show(Media(0, 2, 12, 5, {{9, "late"}, {1, "before"}, {5, "here"}, {13, "after"}}));
  const auto ranged = resolver.GetState(0);
  ASSERT_EQ(ranged.markers.size(), 2u);
  EXPECT_EQ(ranged.first.name(), "late");
  EXPECT_EQ(ranged.next.name(), "late");  // 9 - 2 = 7 is at or after 5; "here" is at 3
  EXPECT_EQ(ranged.previous.name(), "here");
  // A duration of 0 is one pass.
  Show(Media(2, 5, 5, 3, {{5, "only"}}));
  EXPECT_EQ(resolver.GetState(0).first.name(), "only");
}

TEST_F(Markers, NameSearchClasses) {
  Show(Media(0, 0, 100, 10, {{20, "verse 1"}, {30, "Verse 1"}, {40, "Verse (2)"}}));
  struct Case {
    const char* wanted;
    const char* found;  // time text of the marker, seconds to go from 10 s
  };
  const Case cases[] = {
      {"Verse 1", "20"},   // exact
      {"VERSE 1", "10"},   // case folding: the first
      {"Verse*", "20"},    // wildcard, case-sensitive, though the first matches without case
      {"verse ?", "10"},   // wildcard
      {"Verse \\(2\\)", "30"},  // the name as a regular expression
      {"nothing", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TextOf(4, c.wanted), c.found) << c.wanted;
  auto document = Document();
  DataLink link;
  link.mutable_playback_marker_text()->mutable_time();
  resolver.ResolvePlaceholderText(link, document);
  EXPECT_EQ(PlainText(*document), "45296");
}

}  // namespace
