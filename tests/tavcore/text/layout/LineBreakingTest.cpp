#include <gtest/gtest.h>

#include "tavcore/text/layout/LineBreaking.h"

namespace bhtext {
namespace {

// Every character 10 wide, spaces 5; returns the line ends of the whole text at a width.
std::vector<LineEnd> Lines(const icu::UnicodeString& text, double width, bool* broken = nullptr) {
  std::vector<LineEnd> lines;
  int32_t start = 0;
  while (true) {
    LineFitter fitter(LineBreakOpportunities(text, start), start, 0, width);
    std::optional<LineEnd> end;
    for (int32_t i = start; i < text.length() && !end; i = text.moveIndex32(i, 1)) {
      UChar32 c = text.char32At(i);
      end = fitter.Add(i, c, c == u' ' ? 5 : 10, 0, 0);
    }
    if (broken) *broken = *broken || fitter.WordWasBroken();
    lines.push_back(end ? *end : fitter.Finish(text.length()));
    if (!end || end->end >= text.length()) return lines;
    start = end->nextStart;
  }
}

std::vector<int32_t> Starts(const std::vector<LineEnd>& lines) {
  std::vector<int32_t> starts{0};
  for (size_t i = 0; i + 1 < lines.size(); ++i) starts.push_back(lines[i].nextStart);
  return starts;
}

TEST(LineBreaking, TableOfTexts) {
  struct Case {
    const char16_t* text;
    double width;
    std::vector<int32_t> starts;
    bool broken;
  };
  const Case cases[] = {
      {u"A B", 12, {0, 2}, false},                       // the space stays on the first line
      {u"ab cd ef", 55, {0, 6}, false},
      {u"ab cd ef", 1000, {0}, false},
      {u"A\u00A0B", 12, {0, 2}, true},                   // no-break space joins, the word is cut
      {u"ABCD", 5, {0, 1, 2, 3}, true},                  // a character wider than the line gets its own line
      {u"\u4E2D\u6587\u5B57\u7B26", 25, {0, 2}, false},  // CJK breaks between ideographs
      {u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E07\u0E48\u0E32\u0E22", 60, {0, 4, 7}, false},  // Thai words
      {u"ab\u2028cd", 1000, {0, 3}, false},              // the line separator ends the line
      {u"well-known words", 60, {0, 5, 11}, false},         // ICU also breaks after a hyphen
      // Characters outside the basic plane are never cut in half, fitted or over-wide.
      {u"\U0001D400\U0001D401\U0001D402", 25, {0, 4}, true},
      {u"\U0001D400\U0001D401\U0001D402", 5, {0, 2, 4}, true},
      // A line that fills its frame exactly still fits; a unit less and the last letter moves on.
      {u"ABCD", 39, {0, 3}, true},
      {u"ABCD", 40, {0}, false},
      {u"ABCD", 41, {0}, false},
      {u"ab cd", 44, {0, 3}, false},
      {u"ab cd", 45, {0}, false},
      {u"ab cd", 46, {0}, false},
  };
  for (const Case& c : cases) {
    bool broken = false;
    auto lines = Lines(icu::UnicodeString(c.text), c.width, &broken);
    std::string name;
    icu::UnicodeString(c.text).toUTF8String(name);
    EXPECT_EQ(Starts(lines), c.starts) << name;
    EXPECT_EQ(broken, c.broken) << name;
  }
  auto separator = Lines(u"ab\u2028cd", 1000);
  EXPECT_EQ(separator[0], (LineEnd{3, 2, 20, -1})) << "the separator is on no line";
  EXPECT_EQ(separator[1], (LineEnd{5, 5, 20, 5}));
}

TEST(LineBreaking, CutFallsBeforeTheClusterThatOverflows) {
  // Three clusters of a letter and a combining accent, shaped one glyph each.
  icu::UnicodeString text = u"e\u0301e\u0301e\u0301";
  LineFitter fitter(LineBreakOpportunities(text, 0), 0, 0, 25);
  EXPECT_FALSE(fitter.Add(0, u'e', 10, 0, 0));
  EXPECT_FALSE(fitter.Add(2, u'e', 10, 0, 0));
  EXPECT_EQ(fitter.Add(4, u'e', 10, 0, 0), (LineEnd{4, 4, 20, -1}));

  // A cluster wider than the line keeps its second glyph and ends where the next cluster starts.
  LineFitter narrow(LineBreakOpportunities(text, 0), 0, 0, 5);
  EXPECT_FALSE(narrow.Add(0, u'e', 10, 0, 0));
  EXPECT_FALSE(narrow.Add(0, u'e', 1, 0, 0));
  EXPECT_EQ(narrow.Add(2, u'e', 10, 0, 0), (LineEnd{2, 2, 11, -1}));
  EXPECT_TRUE(narrow.WordWasBroken());
}

TEST(LineBreaking, MarkerEndingInWhitespaceMayStandAlone) {
  icu::UnicodeString text = u"Wordy";
  LineFitter fitter(LineBreakOpportunities(text, 0), 0, 30, 60);
  fitter.AddOpportunityBeforeText(25);
  std::optional<LineEnd> end;
  for (int32_t i = 0; i < text.length() && !end; ++i) end = fitter.Add(i, text[i], 10, 0, 0);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, (LineEnd{0, 0, 25, -1}));
  EXPECT_FALSE(fitter.WordWasBroken());
}

TEST(LineBreaking, ChordsWidenTheLine) {
  // A chord wider than its syllable pushes the next chord and the extent.
  LineFitter fitter(LineBreakOpportunities(u"a b", 0), 0, 0, 1000);
  EXPECT_FALSE(fitter.Add(0, u'a', 10, 0, 40));
  EXPECT_FALSE(fitter.Add(1, u' ', 5, 0, 0));
  EXPECT_FALSE(fitter.Add(2, u'b', 10, 0, 30));
  EXPECT_EQ(fitter.Finish(3).width, 70);
}

}  // namespace
}  // namespace bhtext
