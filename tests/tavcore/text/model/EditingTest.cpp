#include <gtest/gtest.h>

#include "musicKeyScale.pb.h"
#include "tests/tavcore/text/model/ModelTestSupport.h"

namespace bhtext {
namespace {

using namespace testing;

TEST(Editing, InsertText) {
  TextDocument doc;
  doc.GetParagraph(0)->GetRun(0)->GetSettings() = Red();
  EXPECT_EQ(doc.InsertText(0, u"Hello", std::nullopt), 5);
  EXPECT_EQ(Runs(doc), "'Hello'");
  EXPECT_TRUE(doc.GetParagraph(0)->GetRun(0)->GetSettings() == Red());
  // Every new line keeps the formatting of the text it continues.
  EXPECT_EQ(doc.InsertText(5, u"\r\nx\n", std::nullopt), 8);
  EXPECT_EQ(Runs(doc), "'Hello'|'x'|''");
  for (int p = 1; p < 3; ++p) EXPECT_TRUE(doc.GetParagraph(p)->GetRun(0)->GetSettings() == Red());

  TextDocument tabs;
  tabs.InsertText(0, u"a\t\tb", std::nullopt);
  EXPECT_EQ(Runs(tabs), "'a',<tab*2>,'b'");
  EXPECT_EQ(tabs.GetLength(), 4);

  auto abcd = Doc("abcd");
  abcd->InsertText(2, u"Z", std::nullopt);
  EXPECT_EQ(Runs(*abcd), "'abZcd'");
  auto styled = Doc("abcd");
  styled->InsertText(2, u"Z", Red());
  EXPECT_EQ(Runs(*styled), "'ab','Z','cd'");
  // At a boundary the new text continues the run before it; at the start, the first run.
  styled->InsertText(3, u"Y", std::nullopt);
  EXPECT_EQ(Runs(*styled), "'ab','ZY','cd'");
  styled->InsertText(0, u"_", std::nullopt);
  EXPECT_EQ(Runs(*styled), "'_ab','ZY','cd'");
}

TEST(Editing, EveryParagraphKeepsARun) {
  auto doc = Doc("ab");
  doc->GetParagraph(0)->GetRun(0)->GetSettings() = Bold();
  doc->InsertParagraph(2, std::nullopt);
  ASSERT_EQ(doc->GetParagraphCount(), 2u);
  ASSERT_EQ(doc->GetParagraph(1)->GetRunCount(), 1u);
  EXPECT_TRUE(doc->GetParagraph(1)->GetRun(0)->IsEmpty());
  EXPECT_TRUE(doc->GetParagraph(1)->GetRun(0)->GetSettings() == Bold());
  int visits = 0;
  doc->ForEachRun(Range(3, 3), false, [&](RunPtr) { ++visits; });
  EXPECT_EQ(visits, 1);
}

TEST(Editing, InsertParagraph) {
  auto doc = Doc("abcd");
  doc->GetParagraph(0)->GetSettings().alignment = kAlignCenter;
  EXPECT_EQ(doc->InsertParagraph(2, std::nullopt), 3);
  EXPECT_EQ(Runs(*doc), "'ab'|'cd'");
  EXPECT_EQ(doc->GetParagraph(1)->GetSettings().alignment, kAlignCenter);
  EXPECT_EQ(doc->InsertParagraph(-1, std::nullopt), -1);
  EXPECT_EQ(Runs(*doc), "'ab'|'cd'|''");
  EXPECT_EQ(doc->GetParagraph(2)->GetSettings().alignment, kAlignLeft);
}

TEST(Editing, InsertDocument) {
  auto doc = Doc("AB");
  EXPECT_EQ(doc->InsertDocument(1, TextDocument()), 1);
  auto other = Doc("X|Y");
  other->GetParagraph(0)->GetSettings().alignment = kAlignRight;
  doc->InsertDocument(1, *other);
  EXPECT_EQ(S(doc->GetText()), "AX\nYB");
  EXPECT_EQ(doc->GetParagraph(0)->GetSettings().alignment, kAlignLeft);
  EXPECT_EQ(doc->GetParagraph(1)->GetSettings().alignment, kAlignRight);

  // Lists are matched by value or appended.
  auto target = Doc("T");
  ListLevelStyle numbered;
  numbered.SetNumberStyle(kListUpperRoman);
  target->GetLists() = {TextList{ListLevelStyle()}, TextList{ListLevelStyle()}, TextList{numbered}};
  auto source = Doc("a|b");
  source->GetLists() = {TextList{numbered}};
  source->GetParagraph(0)->GetSettings().listIndex = 0;
  source->GetParagraph(0)->GetSettings().listLevel = 0;
  target->InsertDocument(1, *source);
  EXPECT_EQ(target->GetParagraph(1)->GetSettings().listIndex, 2);
  EXPECT_EQ(target->GetLists().size(), 3u);
  ListLevelStyle other3;
  other3.SetNumberStyle(kListLowerGreek);
  source->GetLists() = {TextList{other3}};
  target->InsertDocument(0, *source);
  EXPECT_EQ(target->GetLists().size(), 4u);
  EXPECT_EQ(target->GetParagraph(1)->GetSettings().listIndex, 3);

  // Into a blank paragraph: it takes the first source paragraph's settings with the list found in
  // this document, and no paragraph keeps a cell of the source's table (its cells are not copied).
  auto blank = std::make_unique<TextDocument>(true);
  blank->GetLists() = {TextList{ListLevelStyle()}, TextList{ListLevelStyle()}, TextList{numbered}};
  source->GetLists() = {TextList{numbered}};
  source->GetParagraph(1)->GetSettings().tableCellIndex = 0;
  source->GetParagraph(0)->GetSettings().tableCellIndex = 0;
  blank->InsertDocument(0, *source);
  ASSERT_EQ(S(blank->GetText()), "a\nb");
  EXPECT_EQ(blank->GetParagraph(0)->GetSettings().listIndex, 2);
  EXPECT_EQ(blank->GetLists().size(), 3u);
  EXPECT_EQ(blank->GetParagraph(0)->GetSettings().tableCellIndex, -1);
  EXPECT_EQ(blank->GetParagraph(1)->GetSettings().tableCellIndex, -1);
}

TEST(Editing, DeleteCharacter) {
  auto doc = Doc("abc");
  doc->DeleteCharacter(1);
  EXPECT_EQ(S(doc->GetText()), "ac");
  auto joined = Doc("ab|cd");
  joined->GetParagraph(0)->GetSettings().alignment = kAlignRight;
  joined->DeleteCharacter(2);
  EXPECT_EQ(Runs(*joined), "'abcd'");
  EXPECT_EQ(joined->GetParagraph(0)->GetSettings().alignment, kAlignRight);
  joined->DeleteCharacter(4);
  joined->DeleteCharacter(-1);
  EXPECT_EQ(S(joined->GetText()), "abcd");
  auto emoji = Doc("\xf0\x9f\x98\x80x");
  emoji->DeleteCharacter(1);
  EXPECT_EQ(S(emoji->GetText()), "x");
}

TEST(Editing, IndentList) {
  auto doc = Doc("item|plain");
  auto& s = doc->GetParagraph(0)->GetSettings();
  s.listIndex = 0;
  s.listLevel = 0;
  doc->IndentList(Range(), false);
  EXPECT_EQ(s.listLevel, 0);
  doc->IndentList(Range(), true);
  EXPECT_EQ(s.listLevel, 1);
  EXPECT_EQ(s.headIndent, 80);
  EXPECT_EQ(doc->GetParagraph(1)->GetSettings().listLevel, -1);
  doc->IndentList(Range(), false);
  EXPECT_EQ(s.listLevel, 0);
  EXPECT_EQ(s.headIndent, 0);
  // A level read from a document can be the deepest there is: it goes no deeper.
  s.listLevel = INT32_MAX;
  doc->IndentList(Range(), true);
  EXPECT_EQ(s.listLevel, INT32_MAX);
  EXPECT_EQ(s.headIndent, 0);
}

TEST(Editing, TransposeAllChords) {
  auto doc = Doc("a|b|c");
  doc->GetParagraph(0)->GetRun(0)->GetSettings().SetChord(u"Cm7/E");
  doc->GetParagraph(2)->GetRun(0)->GetSettings().SetChord(u"N.C.");
  bh::data::MusicKeyScale from, to;
  from.set_music_key(bh::data::MusicKeyScale::MUSIC_KEY_C);
  to.set_music_key(bh::data::MusicKeyScale::MUSIC_KEY_D);
  doc->TransposeAllChords(from, to);
  const RunSettings& s = doc->GetParagraph(0)->GetRun(0)->GetSettings();
  EXPECT_EQ(S(s.GetChord()), "Dm7/F#");
  EXPECT_EQ(s.GetChordRanges(), (std::vector<ChordRange>{{2, 3}}));
  EXPECT_TRUE(doc->GetParagraph(1)->GetRun(0)->GetSettings().GetChord().isEmpty());
  EXPECT_EQ(S(doc->GetParagraph(2)->GetRun(0)->GetSettings().GetChord()), "N.C.");
  // Numbers notation from the document's chord settings.
  doc->GetSettings().chordZiv.notation = 1;
  doc->TransposeAllChords(to, to);
  EXPECT_EQ(S(doc->GetParagraph(0)->GetRun(0)->GetSettings().GetChord()), "1m7/3");
}

TEST(Editing, CopyWithTransform) {
  struct Case {
    int transform;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {kTransformSingleLine, "A|B|C", "A B C"},
      {kTransformReplaceLineReturns, "A|B", "A  \xe2\x80\xa2  B"},
      {kTransformOneWordPerLine, "ab cd", "ab \ncd"},
      {kTransformOneCharacterPerLine, "abc", "a\nb\nc"},
      // One user-perceived character per line: a surrogate pair and a base with its mark stay whole.
      {kTransformOneCharacterPerLine,
       "\xf0\x9f\x98\x80"
       "e\xcc\x81x",
       "\xf0\x9f\x98\x80\ne\xcc\x81\nx"},
      {kTransformNone, "A|B", "A\nB"},
  };
  for (const Case& c : cases) {
    auto doc = Doc(c.text);
    doc->GetSettings().transform = c.transform;
    auto copy = doc->CopyWithTransform();
    EXPECT_EQ(S(copy->GetText()), c.expected) << c.text;
    EXPECT_EQ(copy->GetSettings().transform, kTransformNone);
    EXPECT_EQ(doc->GetSettings().transform, c.transform);
  }
}

}  // namespace
}  // namespace bhtext
