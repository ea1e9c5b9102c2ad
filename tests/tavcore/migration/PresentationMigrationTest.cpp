// Presentations and props: the document level, slides as cues, notes as RTF, hot keys and timers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "presentation.pb.h"
#include "propDocument.pb.h"
#include "tavcore/migration/MigrateDocument.h"
#include "tavcore/migration/Tav6Tav7PresentationDocumentMigration.h"
#include "tavcore/text/model/GraphicsText.h"
#include "tests/support/ScratchDir.h"
#include "tests/tavcore/migration/MigrationTestSupport.h"
#include "tests/tavcore/support/LogRecorder.h"

namespace tav::test {
namespace {

using Presentation = Tav6Tav7PresentationDocumentMigration;
const std::string kFrame = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss;}{\\colortbl;\\red255\\green255\\blue255;}\\f0\\fs48\\cf1\\uc0";

TEST(NotesAsRtfTest, WorkedNotes) {
  struct Row {
    std::string notes;
    std::string body;
  };
  const Row rows[] = {
      {"", ""},
      {"Verse", " Verse"},
      {"\xC3\xA9", "\\u233"},
      {"\xEF\xBC\x81", "\\u-255"},
      {"\xC3\xA9" "a\xC3\xA8\xC3\xA9" "b", "\\u233 a\\u232\\u233 b"},
      {"one\r\ntwo\rthree\nfour", " one\\par\\pard two\\par\\pard three\\par\\pard four"},
      {"{x}\\", " \\{x\\}\\\\"},
      {"\xF0\x9F\x98\x80!", "\\u-10179\\u-8704 !"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.notes);
    EXPECT_EQ(Presentation::EncodeNotesAsRTF(row.notes), kFrame + row.body + "}");
  }
  EXPECT_EQ(kFrame.size(), 69u + 16u);
  LogRecorder log;
  EXPECT_EQ(Presentation::EncodeNotesAsRTF("ab\xFF"), kFrame + "}");
  EXPECT_TRUE(log.Contains("2 Failed to encode notes to UTF8"));
}

TEST(NotesAsRtfTest, OurRtfReaderReadsTheNotesBack) {
  const std::string notes = "Caf\xC3\xA9 {live}\r\nsmile \xF0\x9F\x98\x80 \xEF\xBC\x81 back\\slash";
  bh::data::PresentationSlide_Notes stored;
  stored.set_rtf_data(Presentation::EncodeNotesAsRTF(notes));
  auto document = bhtext::ProtoReader().ReadNotes(stored);
  ASSERT_NE(document, nullptr);
  std::string text;
  document->GetText().toUTF8String(text);
  // The reader keeps the paragraph break as its own separator; everything else comes back as written.
  std::string expected = notes;
  expected.replace(expected.find("\r\n"), 2, "\n");
  if (!text.empty() && text.back() == '\n' && expected.back() != '\n') text.pop_back();
  for (char& c : text)
    if (c == '\r' || c == '\x0B' || c == '\x1D') c = '\n';
  EXPECT_EQ(text, expected);
}

TEST(HotKeyTest, OneLetterOnly) {
  struct Row {
    const char* text;
    int code;  // 0: no hot key
  };
  const Row rows[] = {{"a", 1}, {"A", 1}, {"z", 26}, {"Z", 26}, {"F1", 0}, {"ab", 0}, {"1", 0}, {"", 0}, {"[", 0}};
  for (const Row& row : rows) {
    bh::data::Cue cue;
    Presentation::ConvertHotKey(row.text, &cue);
    EXPECT_EQ(cue.has_hot_key(), row.code != 0) << row.text;
    EXPECT_EQ(static_cast<int>(cue.hot_key().code()), row.code) << row.text;
  }
}

class PresentationMigrationTest : public ::testing::Test {
 protected:
  TavResult Run(const std::string& xml, int32_t kind = 0, MessageLog* log = Handle()) {
    const auto input = dir_.Write("Amazing Grace.xml", "<?xml version=\"1.0\"?>\n" + xml);
    return MigrateDocument(input.c_str(), output_.c_str(), kind, context_, log);
  }
  bh::data::Presentation Read() {
    bh::data::Presentation document;
    EXPECT_TRUE(document.ParseFromString(ReadAll(output_)));
    return document;
  }

  tavtest::ScratchDir dir_;
  std::filesystem::path output_ = dir_ / "out.pro";
  FakeEffects effects_;
  migration::MigrationContext context_ = TestContext(&effects_);
};

TEST_F(PresentationMigrationTest, RootWithoutAttributes) {
  LogRecorder log;
  ASSERT_EQ(Run("<RVPresentationDocument/>"), 0);
  const bh::data::Presentation p = Read();
  EXPECT_EQ(p.name(), "Amazing Grace");
  EXPECT_EQ(p.uuid().string(), "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ(p.application_info().application_version().build(), "7.0.0");
  EXPECT_TRUE(p.has_ccli());
  EXPECT_FALSE(p.ccli().display());
  EXPECT_EQ(p.background().color().red(), 1);
  EXPECT_EQ(p.background().color().green(), 1);
  EXPECT_EQ(p.background().color().blue(), 1);
  EXPECT_EQ(p.background().color().alpha(), 0);
  EXPECT_FALSE(p.background().is_enabled());
  int missing = 0;
  for (const std::string& line : log.Lines()) missing += line.rfind("2 Missing RootNode attribute ", 0) == 0;
  EXPECT_EQ(missing, 6);
  for (const char* name : {"category", "notes", "backgroundColor", "drawingBackgroundColor", "chordChartPath",
                           "CCLIDisplay"})
    EXPECT_TRUE(log.Contains(std::string("2 Missing RootNode attribute ") + name)) << name;
}

TEST_F(PresentationMigrationTest, RootAttributes) {
  struct Row {
    const char* attributes;
    bh::data::ApplicationInfo::Platform platform;
    float red;
    bool enabled;
  };
  const Row rows[] = {
      {"os=\"1\" backgroundColor=\"0 0 0 1\"", bh::data::ApplicationInfo::PLATFORM_WINDOWS, 0, false},
      {"os=\"2\" backgroundColor=\"0 0 0\"", bh::data::ApplicationInfo::PLATFORM_MACOS, 1, false},
      {"os=\"3\" backgroundColor=\"0 x 0 1\" drawingBackgroundColor=\"true\"",
       bh::data::ApplicationInfo::PLATFORM_WINDOWS, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attributes);
    ASSERT_EQ(Run(std::string("<RVPresentationDocument ") + row.attributes +
                  " uuid=\"5d1a3c2e-0000-4000-8000-00000000000\" selectedArrangementID=\"short\" "
                  "CCLISongNumber=\"0x10\" CCLIAuthor=\"John Newton\" chordChartPath=\"\"/>"),
              0);
    const bh::data::Presentation p = Read();
    EXPECT_EQ(p.application_info().platform(), row.platform);
    EXPECT_EQ(p.background().color().red(), row.red);
    EXPECT_EQ(p.background().is_enabled(), row.enabled);
    EXPECT_NE(p.uuid().string(), "5d1a3c2e-0000-4000-8000-00000000000");  // 35 characters: replaced
    EXPECT_EQ(p.selected_arrangement().string(), "short");
    EXPECT_EQ(p.ccli().song_number(), 16u);
    EXPECT_EQ(p.ccli().author(), "John Newton");
    EXPECT_FALSE(p.has_chord_chart());
  }
}

TEST_F(PresentationMigrationTest, TimelineTracksAndCues) {
  struct Row {
    const char* rate;
    double expected;
  };
  const Row rows[] = {{"0.0005", 1.0}, {"0.001", 1.0}, {"0.0011", 0.0011}, {"0.5", 0.5}, {nullptr, 1.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rate ? row.rate : "absent");
    LogRecorder log;
    const std::string rate = row.rate ? std::string(" playBackRate=\"") + row.rate + "\"" : "";
    ASSERT_EQ(Run("<RVPresentationDocument>\n  <BHTimeline loop=\"1\"" + rate +
                  ">\n    <array bhXMLIvarName=\"mediaTracks\">\n      <NSURL>file:///a.mp3</NSURL>\n"
                  "      <NSString>file:///b.mp3</NSString>\n    </array>\n"
                  "    <array bhXMLIvarName=\"timeCues\">\n"
                  "      <BHTimelineCue timeStamp=\"2.5\" displayName=\"Chorus\" representedObjectUUID=\"C1\"/>\n"
                  "      <BHTimelineCue timeStamp=\"3\"/>\n"
                  "      <BHMediaCue displayName=\"Hit\" behavior=\"2\"/>\n"
                  "    </array>\n  </BHTimeline>\n</RVPresentationDocument>"),
              0);
    const bh::data::Presentation document = Read();
    const auto& timeline = document.timeline();
    EXPECT_TRUE(timeline.loop());
    const auto& audio = timeline.audio_action();
    EXPECT_EQ(audio.media().element().url().absolute_string(), "file:///b.mp3");
    EXPECT_DOUBLE_EQ(audio.media().element().audio().transport().play_rate(), row.expected);
    EXPECT_EQ(audio.media().element().audio().audio().volume(), 1.0);
    EXPECT_TRUE(audio.isenabled());
    ASSERT_EQ(timeline.cues_size(), 1);
    EXPECT_EQ(timeline.cues(0).cue_id().string(), "C1");
    EXPECT_EQ(timeline.cues(0).trigger_time(), 2.5);
    EXPECT_EQ(timeline.cues(0).name(), "Chorus");
    EXPECT_TRUE(log.Contains("2 Missing attribute representedObjectUUID for BHTimelineCue"));
    EXPECT_TRUE(log.Contains("2 Didn't find child element for BHMediaCue"));
  }
  // A track without its URL drops the whole timeline; the presentation is still written.
  LogRecorder log;
  ASSERT_EQ(Run("<RVPresentationDocument><BHTimeline loop=\"1\"><array bhXMLIvarName=\"mediaTracks\">"
                "<NSURL/></array></BHTimeline></RVPresentationDocument>"),
            0);
  EXPECT_FALSE(Read().has_timeline());
  EXPECT_TRUE(log.Contains("2 Timeline audio track without URL found"));
}

TEST_F(PresentationMigrationTest, WhatEndsAMigrationLeavesTheOutputAlone) {
  const std::string kept = "existing output";
  struct Row {
    const char* name;
    std::string body;
    int kind;
    const char* line;  // may be null
  };
  const std::string bible =
      "<BHBibleReference bookIndex=\"43\" bookName=\"John\" chapterStart=\"3\" chapterEnd=\"3\" verseStart=\"16\" "
      "translationName=\"KJV\" translationAbbreviation=\"KJV\"/>";
  const Row rows[] = {
      {"slide at the root", "<BHDisplaySlide/>", 0, nullptr},
      {"slide in a root slides array", "<array bhXMLIvarName=\"slides\"><BHDisplaySlide/></array>", 0, nullptr},
      {"prop slide at the root", "<BHDisplaySlide/>", 2, nullptr},
      {"reference without verseEnd", bible, 0, "2 Missing attribute verseEnd for bibleReferenceNode"},
      {"dictionary without a name", "<dictionary/>", 0, "2 Found an dictionary without a bhXMLIvarName dictionary"},
      {"grouping array without a name",
       "<array bhXMLIvarName=\"groups\"><BHSlideGrouping><array/></BHSlideGrouping></array>", 0,
       "2 Found an array of elements without a propert IvarName"},
      {"prop grouping array without a name",
       "<array bhXMLIvarName=\"groups\"><BHSlideGrouping><array/></BHSlideGrouping></array>", 2,
       "2 Found an array of elements without a propert IvarName"},
      {"slide with a bad background",
       "<array bhXMLIvarName=\"groups\"><BHSlideGrouping><BHDisplaySlide backgroundColor=\"0 0\"/>"
       "</BHSlideGrouping></array>",
       0, "2 Failed to parse green value from string 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dir_.Write("out.pro", kept);
    LogRecorder log;
    EXPECT_EQ(Run("<RVPresentationDocument>" + row.body + "</RVPresentationDocument>", row.kind), -4);
    EXPECT_EQ(ReadAll(output_), kept);
    if (row.line) {
      EXPECT_TRUE(log.Contains(row.line));
    }
  }
  // The reference in its dictionary form, complete.
  ASSERT_EQ(Run("<RVPresentationDocument><dictionary bhXMLIvarName=\"BHBibleReference\" bookIndex=\"43\" "
                "bookName=\"John\" chapterStart=\"3\" chapterEnd=\"4\" verseStart=\"16\" verseEnd=\"0x11\" "
                "translationName=\"King James\" translationAbbreviation=\"KJV\"/></RVPresentationDocument>"),
            0);
  const bh::data::Presentation document = Read();
  const auto& reference = document.bible_reference();
  EXPECT_EQ(reference.book_name(), "John");
  EXPECT_EQ(reference.chapter_range().end(), 4);
  EXPECT_EQ(reference.verse_range().end(), 17);
  EXPECT_EQ(reference.translation_display_abbreviation(), "KJV");
  EXPECT_EQ(reference.translation_internal_abbreviation(), "KJV");
}

TEST_F(PresentationMigrationTest, GroupsSlidesAndArrangements) {
  const std::string g1 = "11111111-0000-4000-8000-000000000001";
  const std::string s1 = "22222222-0000-4000-8000-000000000001";
  const std::string s2 = "22222222-0000-4000-8000-000000000002";
  const std::string a1 = "33333333-0000-4000-8000-000000000001";
  LogRecorder log;
  ASSERT_EQ(Run("<RVPresentationDocument width=\"1280\" height=\"720\">\n"
                "  <array bhXMLIvarName=\"arrangements\">\n"
                "    <BHSongArrangement name=\"No UUID\"/>\n"
                "    <BHSongArrangement uuid=\"" + a1 + "\" name=\"Short\">\n"
                "      <array bhXMLIvarName=\"groupIDs\">\n        <NSString>" + g1 +
                "</NSString>\n        <NSString/>\n      </array>\n    </BHSongArrangement>\n  </array>\n"
                "  <array bhXMLIvarName=\"groups\">\n"
                "    <BHSlideGrouping name=\"Verse\" uuid=\"" + g1 + "\" color=\"1 0 0 1\">\n"
                "      <BHDisplaySlide UUID=\"" + s1 + "\" label=\"One\" hotKey=\"b\" notes=\"Hi\" "
                "chordChartPath=\"C:\\charts\\one.pdf\" enabled=\"0\" highlightColor=\"0 1 0 1\">\n"
                "        <array bhXMLIvarName=\"cues\">\n"
                "          <BHSlideTimerCue loopToBeginning=\"true\"/>\n"
                "          <BHClearCue actionType=\"1\"/>\n"
                "          <BHPropCue propUUID=\"P\"/>\n"
                "        </array>\n"
                "        <BHMediaCue behavior=\"0\"><BHTransition transitionType=\"10\"/></BHMediaCue>\n"
                "        <BHTransition transitionType=\"1\" transitionDuration=\"2\"/>\n"
                "        <BHTransition transitionType=\"2\" transitionDuration=\"3\"/>\n"
                "      </BHDisplaySlide>\n"
                "      <array bhXMLIvarName=\"slides\">\n"
                "        <BHDisplaySlide UUID=\"" + s2 + "\"><array bhXMLIvarName=\"cues\">"
                "<BHSlideTimerCue duration=\"7\"/></array></BHDisplaySlide>\n"
                "        <BHDisplaySlide/>\n"
                "      </array>\n"
                "      <BHDisplaySlide label=\"after the slides array: not visited\"/>\n"
                "    </BHSlideGrouping>\n"
                "    <BHSlideGrouping/>\n"
                "  </array>\n</RVPresentationDocument>"),
            0);
  const bh::data::Presentation p = Read();
  ASSERT_EQ(p.arrangements_size(), 1);
  EXPECT_EQ(p.arrangements(0).uuid().string(), a1);
  ASSERT_EQ(p.arrangements(0).group_identifiers_size(), 1);
  EXPECT_EQ(p.arrangements(0).group_identifiers(0).string(), g1);
  ASSERT_EQ(p.cue_groups_size(), 2);
  EXPECT_EQ(p.cue_groups(0).group().name(), "Verse");
  EXPECT_EQ(p.cue_groups(0).group().color().red(), 1);
  EXPECT_EQ(p.cue_groups(1).group().color().alpha(), 0);
  EXPECT_TRUE(p.cue_groups(1).group().has_color());
  ASSERT_EQ(p.cues_size(), 3);
  ASSERT_EQ(p.cue_groups(0).cue_identifiers_size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.cue_groups(0).cue_identifiers(i).string(), p.cues(i).uuid().string());

  const bh::data::Cue& one = p.cues(0);
  EXPECT_EQ(one.uuid().string(), s1);
  EXPECT_EQ(one.name(), "One");
  EXPECT_EQ(one.hot_key().code(), bh::data::KEY_CODE_ANSI_B);
  EXPECT_FALSE(one.isenabled());
  EXPECT_EQ(one.completion_action_type(), bh::data::Cue::COMPLETION_ACTION_TYPE_AFTER_TIME);
  EXPECT_EQ(one.completion_target_type(), bh::data::Cue::COMPLETION_TARGET_TYPE_FIRST);
  EXPECT_EQ(one.completion_time(), 5);
  ASSERT_EQ(one.actions_size(), 3);  // the slide, the prop cue, the media cue under the slide
  const bh::data::Action& slideAction = one.actions(0);
  EXPECT_EQ(slideAction.type(), bh::data::Action::ACTION_TYPE_PRESENTATION_SLIDE);
  EXPECT_EQ(slideAction.name(), "One");
  EXPECT_TRUE(slideAction.isenabled());
  EXPECT_EQ(slideAction.label().text(), "One");
  EXPECT_EQ(slideAction.label().color().green(), 1);
  const auto& slide = slideAction.slide().presentation();
  EXPECT_EQ(slide.chord_chart().absolute_string(), "C:\\charts\\one.pdf");
  EXPECT_EQ(slide.notes().rtf_data(), kFrame + " Hi}");
  EXPECT_EQ(slide.transition().duration(), 3);  // the later transition wins
  EXPECT_EQ(slide.base_slide().size().width(), 1280);
  EXPECT_EQ(one.actions(1).type(), bh::data::Action::ACTION_TYPE_PROP);
  EXPECT_EQ(one.actions(2).media().layer_type(), bh::data::Action::LAYER_TYPE_BACKGROUND);
  EXPECT_EQ(one.actions(2).media().transition().effect().render_id(), kDefaultTransitionId);

  EXPECT_EQ(p.cues(1).completion_time(), 7);
  EXPECT_EQ(p.cues(1).completion_target_type(), bh::data::Cue::COMPLETION_TARGET_TYPE_NEXT);
  // A slide without any attribute.
  const bh::data::Cue& bare = p.cues(2);
  EXPECT_EQ(bare.name(), "");
  EXPECT_FALSE(bare.has_hot_key());
  EXPECT_TRUE(bare.isenabled());
  EXPECT_TRUE(bare.actions(0).isenabled());
  EXPECT_FALSE(bare.actions(0).slide().presentation().has_notes());
  EXPECT_FALSE(bare.actions(0).slide().presentation().has_chord_chart());
  int labels = 0;
  for (const std::string& line : log.Lines()) labels += line == "2 Missing attribute label for displaySlideNode";
  EXPECT_EQ(labels, 2 * 2);  // the second and third slide, each reported twice
  EXPECT_TRUE(log.Contains("2 Missing attribute uuid for bhSongArrangementNode"));
  EXPECT_TRUE(log.Contains("2 Missing attribute color for groupNode"));
  EXPECT_TRUE(log.Contains("2 We don't have a duration for a slide timer cue"));
}

TEST_F(PresentationMigrationTest, PropsInTheirGroups) {
  LogRecorder log;
  std::string groups;
  for (int g = 0; g < 2; ++g) {
    groups += "  <BHSlideGrouping name=\"G\">\n    <array bhXMLIvarName=\"slides\">\n";
    for (int s = 0; s < 3; ++s) {
      groups += "      <BHDisplaySlide label=\"P" + std::to_string(g * 3 + s) + "\">";
      if (g == 0 && s == 0)
        groups +=
            "<array bhXMLIvarName=\"cues\"><BHSlideTimerCue duration=\"9\"/></array>"
            "<BHTransition transitionDuration=\"1\"/><BHTransition transitionDuration=\"4\"/>";
      groups += "</BHDisplaySlide>\n";
    }
    groups += "    </array>\n  </BHSlideGrouping>\n";
  }
  ASSERT_EQ(Run("<RVPropDocument>\n<array bhXMLIvarName=\"groups\">\n" + groups + "  <BHTag/>\n</array>\n"
                "</RVPropDocument>", 2),
            0);
  bh::data::PropDocument document;
  ASSERT_TRUE(document.ParseFromString(ReadAll(output_)));
  ASSERT_EQ(document.cues_size(), 6);
  for (int i = 0; i < 6; ++i) {
    const bh::data::Cue& cue = document.cues(i);
    EXPECT_EQ(cue.name(), "P" + std::to_string(i));
    ASSERT_EQ(cue.actions_size(), 1);
    EXPECT_EQ(cue.actions(0).type(), bh::data::Action::ACTION_TYPE_PROP_SLIDE);
    EXPECT_FALSE(cue.actions(0).isenabled());
    EXPECT_EQ(cue.actions(0).name(), cue.name());
    EXPECT_TRUE(cue.actions(0).slide().prop().has_base_slide());
    EXPECT_EQ(cue.completion_time(), 0);
  }
  EXPECT_EQ(document.cues(0).actions(0).slide().prop().transition().duration(), 4);
  EXPECT_TRUE(document.application_info().has_application_version());
  EXPECT_TRUE(log.Contains("1 Found an invalid child in a grouping array with name BHTag"));
}

}  // namespace
}  // namespace tav::test
