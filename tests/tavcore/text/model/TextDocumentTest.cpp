#include <gtest/gtest.h>

#include "tavcore/text/model/TextDocument.h"
#include "tests/tavcore/text/model/ModelTestSupport.h"

namespace bhtext {
namespace {

using namespace testing;

TEST(Range, Normalises) {
  EXPECT_EQ(Range(5, 2), Range(2, 5));
  EXPECT_EQ(Range(-7, 3).start, 0);
  EXPECT_EQ(Range(-7, 3).end, 3);
  EXPECT_TRUE(Range(-3, -9).IsWholeDocument());
}

TEST(TextDocument, PositionsAndText) {
  TextDocument empty;
  EXPECT_EQ(empty.GetLength(), 0);
  EXPECT_TRUE(empty.GetText().isEmpty());
  EXPECT_FALSE(empty.HasText());
  EXPECT_EQ(TextDocument(false).GetLength(), -1);

  auto doc = Doc("ab|cd");
  EXPECT_EQ(doc->GetLength(), 5);
  EXPECT_EQ(S(doc->GetText()), "ab\ncd");
  EXPECT_EQ(doc->FindParagraph(2).index, 0);
  EXPECT_EQ(doc->FindParagraph(3).index, 1);
  struct Case {
    Range range;
    const char* text;
  };
  for (const Case& c : {Case{Range(1, 4), "b\nc"}, Case{Range(2, 3), "\n"}, Case{Range(4, 2), "\nc"},
                        Case{Range(0, 99), "ab\ncd"}, Case{Range(), "ab\ncd"}, Case{Range(3, 3), ""}})
    EXPECT_EQ(S(doc->GetText(c.range)), c.text);
  EXPECT_FALSE(doc->GetParagraph(-1));
  EXPECT_FALSE(doc->GetParagraph(2));
  EXPECT_TRUE(Doc("|")->HasText());
  // Every range is the matching piece of the whole text, empty paragraphs and tabs included.
  auto mixed = Doc("a\tb||cde|\tx|");
  const icu::UnicodeString whole = mixed->GetText();
  ASSERT_EQ(whole.length(), mixed->GetLength());
  for (int a = 0; a <= whole.length(); ++a)
    for (int b = a; b <= whole.length(); ++b)
      EXPECT_EQ(S(mixed->GetText(Range(a, b))), S(whole.tempSubString(a, b - a))) << a << " " << b;
}

TEST(TextDocument, Walks) {
  auto doc = Doc("ab|cd");
  int visits = 0;
  doc->ForEachParagraph(Range(2, 2), [&](ParagraphPtr) { ++visits; });
  EXPECT_EQ(visits, 1);
  visits = 0;
  doc->ForEachParagraph(Range(2, 3), [&](ParagraphPtr) { ++visits; });
  EXPECT_EQ(visits, 2);
  std::vector<Range> ranges;
  doc->ForEachRun([&](const Range& r, RunPtr) { ranges.push_back(r); });
  EXPECT_EQ(ranges, (std::vector<Range>{Range(0, 2), Range(3, 5)}));

  auto abcd = Doc("abcd");
  std::vector<std::string> seen;
  abcd->ForEachRun(Range(1, 3), true, [&](RunPtr run) {
    seen.push_back(S(run->GetText()));
    run->GetSettings().SetUnderline(true);
  });
  EXPECT_EQ(seen, std::vector<std::string>{"bc"});
  EXPECT_EQ(Runs(*abcd), "'a','bc','d'");
  Doc("abcd")->ForEachRun(Range(1, 3), true, [](RunPtr) {});
  auto untouched = Doc("abcd");
  untouched->ForEachRun(Range(1, 3), true, [](RunPtr) {});
  EXPECT_EQ(Runs(*untouched), "'abcd'");

  auto two = Doc("a");
  two->InsertText(1, u"b", Red());
  int count = 0;
  two->ForEachRun(Range(0, 1), false, [&](RunPtr) { ++count; });
  EXPECT_EQ(count, 2);
  count = 0;
  two->ForEachRun(Range(2, 2), false, [&](RunPtr) { ++count; });
  EXPECT_EQ(count, 0);
}

TEST(TextDocument, MergeClearAndClone) {
  Paragraph p(ParagraphSettings{});
  p.AppendRun(std::make_shared<PlainTextRun>(u"a", RunSettings{}));
  p.AppendRun(std::make_shared<PlainTextRun>(u"", Red()));
  p.AppendRun(std::make_shared<PlainTextRun>(u"b", RunSettings{}));
  p.MergeRuns();
  ASSERT_EQ(p.GetRunCount(), 1u);
  EXPECT_EQ(S(p.GetText()), "ab");

  Paragraph tabs(ParagraphSettings{});
  tabs.AppendRun(std::make_shared<TabRun>(1, RunSettings{}));
  tabs.AppendRun(std::make_shared<PlainTextRun>(u"", RunSettings{}));
  tabs.AppendRun(std::make_shared<TabRun>(1, RunSettings{}));
  tabs.MergeRuns();
  EXPECT_EQ(tabs.GetRunCount(), 3u);

  auto doc = Doc("x|y|z");
  doc->GetParagraph(0)->GetRun(0)->GetSettings() = Red();
  doc->Clear();
  ASSERT_EQ(doc->GetParagraphCount(), 1u);
  EXPECT_TRUE(doc->GetParagraph(0)->GetRun(0)->IsEmpty());
  EXPECT_TRUE(doc->GetParagraph(0)->GetRun(0)->GetSettings() == Red());

  // A copy keeps the table cells.
  auto table = Doc("cell");
  table->BeginTableRow();
  table->SetCellRightEdge(100);
  table->SetCellRightEdge(250);
  auto copy = table->Clone();
  ASSERT_EQ(copy->GetCellCount(), 2u);
  EXPECT_EQ(copy->GetCell(1).left, 100);
  EXPECT_EQ(copy->GetCell(1).width, 150);
  EXPECT_THROW(copy->GetCell(2), std::out_of_range);
  EXPECT_EQ(S(copy->GetText()), "cell");
  copy->GetParagraph(0)->GetRun(0)->GetSettings().SetUnderline(true);
  EXPECT_FALSE(table->GetParagraph(0)->GetRun(0)->GetSettings().GetUnderline());
}

TEST(TextDocument, TableCells) {
  TextDocument doc;
  doc.BeginTableRow();
  doc.SetCellRightEdge(100);
  doc.SetCellRightEdge(250);
  EXPECT_EQ(doc.GetCell(0).row, 0);
  EXPECT_EQ(doc.GetCell(1).row, 0);
  EXPECT_EQ(doc.GetCellIndex(), 0);
  doc.NextCell();
  EXPECT_EQ(doc.GetCellIndex(), 1);
  doc.NextCell();
  EXPECT_TRUE(doc.IsPastLastCell());
  doc.LeaveTable();
  EXPECT_EQ(doc.GetCellIndex(), -1);
  // A merged second cell points at the row's first cell.
  doc.BeginTableRow();
  doc.SetCellRightEdge(100);
  doc.MergeCell();
  doc.SetCellRightEdge(250);
  EXPECT_EQ(doc.GetCell(3).mergeTarget, 2);
  EXPECT_EQ(doc.GetCell(2).width, 250);
}

}  // namespace
}  // namespace bhtext
