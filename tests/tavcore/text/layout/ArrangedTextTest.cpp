#include <unicode/brkiter.h>

#include <set>
#include <thread>

#include "ArrangeTestSupport.h"
#include "support/Command.h"
#include "support/MemoryCap.h"
#include "tavcore/text/layout/Decorations.h"
#include "tavcore/text/model/TextDocumentReader.h"
#include "tests/tavcore/text/LibreOfficeText.h"

namespace arrangetest {
namespace {

const auto* const kFonts = ::testing::AddGlobalTestEnvironment(new FontsEnvironment);

std::vector<std::string> Texts(ArrangedText& text, const icu::UnicodeString& source) {
  std::vector<std::string> out;
  for (const Line& line : text.GetLines()) out.push_back(LineText(line, source));
  return out;
}

TEST(ArrangedText, WrapsAtSpacesAndKeepsTrailingSpaceOffTheEdge) {
  icu::UnicodeString source = u"Hello world again";
  auto text = Arrange(DocBuilder().Text(source).Build(), 70, 1000);
  EXPECT_EQ(Texts(*text, source), (std::vector<std::string>{"Hello ", "world ", "again"}));
  const Line& first = text->GetLines()[0];
  EXPECT_TRUE(first.GetCharacters().back()->IsEdgeWhitespace());
  EXPECT_LT(first.GetRight(), first.GetCharacters().back()->Position().x + 1e-9);
  EXPECT_EQ(first.GetFirstIndex(), 0);
  EXPECT_EQ(text->GetLines()[1].GetFirstIndex(), 6);
  EXPECT_GT(text->GetLines()[1].GetTop(), first.GetTop());
  EXPECT_FALSE(text->IsTruncated());
}

TEST(ArrangedText, AlignmentsMoveTheLine) {
  icu::UnicodeString source = u"ab cd";
  double width = 300;
  std::map<int, double> lefts, rights;
  for (int alignment : {0, 1, 2}) {
    ParagraphSettings ps;
    ps.alignment = alignment;
    auto text = Arrange(DocBuilder().Paragraph(ps).Text(source).Build(), width, 1000);
    lefts[alignment] = text->GetLines()[0].GetCharacters()[0]->Position().x;
    rights[alignment] = text->GetLines()[0].GetRight();
  }
  EXPECT_EQ(lefts[0], 0);
  EXPECT_NEAR(rights[2], width, 1e-9);
  EXPECT_NEAR(lefts[1], lefts[2] / 2, 1e-9);

  // Justified: the first line fills the width, the paragraph's last line stays left.
  ParagraphSettings justified;
  justified.alignment = kAlignJustified;
  icu::UnicodeString longer = u"aa bb cc dd ee ff gg";
  auto text = Arrange(DocBuilder().Paragraph(justified).Text(longer).Build(), 100, 1000);
  ASSERT_GE(text->GetLines().size(), 2u);
  const Line& first = text->GetLines()[0];
  const auto& last = first.GetCharacters().back()->IsEdgeWhitespace()
                         ? first.GetCharacters()[first.GetCharacters().size() - 2]
                         : first.GetCharacters().back();
  EXPECT_NEAR(last->Position().x + last->GetAdvance().x, 100, 1e-6);
  const Line& end = text->GetLines().back();
  EXPECT_EQ(end.GetCharacters()[0]->Position().x, 0);
}

TEST(ArrangedText, JustifiedLinesSpanTheFrameWhateverTheirEdgeWhitespace) {
  // A right-to-left line carries its trailing space on its left; a left-to-right line may end in
  // more than one space.
  const char16_t* texts[] = {
      u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D2\u05D3\u05D5\u05DC \u05D5\u05D9\u05E4\u05D4",
      u"aaaa bbbb  cccc dddd"};
  for (const char16_t* source : texts) {
    ParagraphSettings justified;
    justified.alignment = kAlignJustified;
    double width = 120;
    auto text = Arrange(DocBuilder().Paragraph(justified).Text(source).Build(), width, 1000);
    ASSERT_GE(text->GetLines().size(), 2u);
    double left = 1e9, right = -1e9;
    for (const auto& c : text->GetLines()[0].GetCharacters()) {
      if (c->IsEdgeWhitespace()) continue;
      left = std::min(left, c->Position().x);
      right = std::max(right, c->Position().x + c->ShapedCharacter::GetAdvance().x);
    }
    EXPECT_NEAR(left, 0, 1e-6);
    EXPECT_NEAR(right, width, 1e-6);
  }
}

TEST(ArrangedText, TabStops) {
  struct Case {
    int alignment;
    const char16_t* after;
    // Where the text after the tab must sit relative to the stop at 200.
    std::function<void(double left, double right, double separatorX)> check;
  };
  const Case cases[] = {
      {0, u"12.5", [](double l, double, double) { EXPECT_NEAR(l, 200, 1e-9); }},
      {1, u"12.5", [](double, double r, double) { EXPECT_NEAR(r, 200, 1e-6); }},
      {2, u"12.5", [](double l, double r, double) { EXPECT_NEAR((l + r) / 2, 200, 1e-6); }},
      {3, u"12.5", [](double, double, double s) { EXPECT_NEAR(s, 200, 1e-6); }},
  };
  for (const Case& c : cases) {
    ParagraphSettings ps;
    ps.tabStops = {{200, c.alignment}};
    icu::UnicodeString source = icu::UnicodeString(u"x\t") + c.after;
    auto text = Arrange(DocBuilder().Paragraph(ps).Text(u"x").Tabs(1).Text(c.after).Build(), 500, 1000);
    const auto& cs = text->GetLines().at(0).GetCharacters();
    ASSERT_EQ(cs.size(), 6u);
    EXPECT_TRUE(cs[1]->IsTab());
    double separator = 0;
    for (const auto& ch : cs)
      if (ch->IsDecimalSeparator()) separator = ch->Position().x;
    c.check(cs[2]->Position().x, cs[5]->Position().x + cs[5]->GetAdvance().x, separator);
  }
  // Without explicit stops tabs go to the default interval.
  auto text = Arrange(DocBuilder().Text(u"x").Tabs(1).Text(u"y").Build(), 500, 1000);
  EXPECT_NEAR(text->GetLines()[0].GetCharacters()[2]->Position().x, 80, 1e-9);
}

TEST(ArrangedText, TabStopsCountFromTheLeftMargin) {
  // Placed where the measuring put them: a left margin neither moves a stop nor pushes the text
  // past the next stop and out of the frame.
  for (double margin : {0.0, 30.0}) {
    ParagraphSettings ps;
    ps.tabStops = {{60, kTabLeft}, {100, kTabLeft}};
    DocBuilder b;
    b.Paragraph(ps).Text(u"abcd").Tabs(1).Text(u"cd");
    b.Document().margins = {margin, 0, 0, 0};
    auto text = Arrange(b.Build(), margin + 150, 1000);
    ASSERT_EQ(text->GetLines().size(), 1u);
    const auto& cs = text->GetLines()[0].GetCharacters();
    ASSERT_EQ(cs.size(), 7u);
    EXPECT_NEAR(cs[5]->Position().x, margin + 60, 1e-9) << margin;
  }
}

// Points a text takes in Liberation Sans at `size`, as hb-shape shapes it (at a hundred times the
// size, so its whole-unit rounding stays below 0.01).
double HbShapeWidth(const std::string& text, double size) {
  auto out = tavtest::RunCommand(
      "hb-shape --no-glyph-names --no-clusters --font-size=" + std::to_string(static_cast<int>(size * 100)) +
      " \"$(fc-match -f '%{file}' 'Liberation Sans')\" '" + text + "'");
  EXPECT_EQ(out.exit_code, 0) << out.output;
  double total = 0;
  for (size_t at = 0; (at = out.output.find('+', at)) != std::string::npos; ++at)
    total += std::stod(out.output.substr(at + 1));
  return total / 100;
}

// A tab inside the text (as other programs' documents have it) advances to its stop while the
// line is fitted, so what follows it wraps instead of running past the frame.
TEST(ArrangedText, TabsInTheTextCountWhenTheLineIsFitted) {
  const double price = HbShapeWidth("Price", 14), total = HbShapeWidth("Total", 14);
  ParagraphSettings ps;
  ps.tabStops = {{72, kTabLeft}};
  ASSERT_LT(price, 72);
  ASSERT_GT(72 + total, 100);  // only a fitting that skips the tab's advance keeps one line
  const icu::UnicodeString source = u"Price\tTotal";
  for (double frame : {100.0, 72 + total + 1}) {
    SCOPED_TRACE(frame);
    auto text = Arrange(DocBuilder().Paragraph(ps).Text(source, Settings(u"Liberation Sans", 14)).Build(),
                        frame, 1000);
    for (const Line& line : text->GetLines()) EXPECT_LE(line.GetRight(), frame + 1e-9);
    if (frame == 100) {
      EXPECT_EQ(Texts(*text, source), (std::vector<std::string>{"Price\t", "Total"}));
    } else {
      ASSERT_EQ(text->GetLines().size(), 1u);
      EXPECT_NEAR(text->GetLines()[0].GetRight(), 72 + total, 0.05);
    }
  }
}

// A line separator (a Shift+Enter break read from RTF) starts a new line within the paragraph;
// two in a row leave an empty line between.
TEST(ArrangedText, LineSeparatorsStartNewLines) {
  const icu::UnicodeString source = u"One\u2028two\u2028\u2028three";
  auto text = Arrange(DocBuilder().Text(source).Build(), 500, 1000);
  std::vector<int32_t> starts;
  for (const Line& line : text->GetLines()) starts.push_back(line.GetFirstIndex());
  EXPECT_EQ(starts, (std::vector<int32_t>{0, 4, 8, 9}));
  EXPECT_EQ(Texts(*text, source), (std::vector<std::string>{"One", "two", "", "three"}));
  const auto& lines = text->GetLines();
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_GT(lines[i].GetTop(), lines[i - 1].GetTop()) << i;
}

ListLevelStyle Numbered(const char16_t* marker, int startAt = 1) {
  ListLevelStyle level;
  level.SetNumberStyle(kListDecimal);
  level.SetMarkerTemplate(marker);
  level.SetStartAt(startAt);
  return level;
}

// Each line's text up to its first space or tab: the list marker of a list item's line.
std::vector<std::string> Markers(ArrangedText& text) {
  std::vector<std::string> out;
  for (const Line& line : text.GetLines()) {
    std::string marker;
    for (const auto& c : line.GetCharacters()) {
      if (c->GetCodepoint() == ' ' || c->GetCodepoint() == '\t') break;
      icu::UnicodeString(c->GetCodepoint()).toUTF8String(marker);
    }
    out.push_back(marker);
  }
  return out;
}

ParagraphSettings ListItem(int list, int level) {
  ParagraphSettings ps;
  ps.listIndex = list;
  ps.listLevel = level;
  return ps;
}

TEST(ArrangedText, ListsNumberPerLevelAndPerList) {
  DocBuilder b;
  b.Lists().push_back({Numbered(u"{0}.", 1), Numbered(u"{0}.{1}", 1)});
  b.Lists().push_back({Numbered(u"{0}.", 5)});
  b.Paragraph(ListItem(0, 0))
      .Text(u"a")
      .Paragraph(ListItem(0, 0))
      .Text(u"b")
      .Paragraph(ListItem(0, 1))
      .Text(u"c");
  b.Paragraph(ListItem(0, 0)).Text(u"d").Paragraph(ListItem(1, 0)).Text(u"e");
  EXPECT_EQ(Markers(*Arrange(b.Build(), 500, 1000)),
            (std::vector<std::string>{"1.", "2.", "2.1", "3.", "5."}));
}

// The lines of an RTF fixture as drawn, written as LibreOffice writes a list paragraph in its text
// export: the marker, one space, the text; the tab before a marker and leading indents dropped.
std::vector<std::string> DrawnLines(const char* name) {
  bhtext::TextDocumentReader reader;
  auto text = Arrange(reader.Read(icu::UnicodeString::fromUTF8(texttest::Fixture(name))), 5000, 5000);
  std::vector<std::string> out;
  for (const Line& line : text->GetLines()) {
    icu::UnicodeString drawn;
    for (const auto& c : line.GetCharacters())
      if (!c->IsAnnotation()) drawn.append(static_cast<UChar32>(c->GetCodepoint()));
    while (drawn.startsWith(u"\t")) drawn.remove(0, 1);
    if (int32_t tab = drawn.indexOf(u'\t'); tab >= 0) drawn.replace(tab, 1, u' ');
    std::string utf8;
    drawn.trim().toUTF8String(utf8);
    if (!utf8.empty()) out.push_back(utf8);
  }
  return out;
}

// LibreOffice's lists read as LibreOffice draws them, every marker: a bullet level whose font is past the
// end of the font table is in the font its paragraphs' "\\listtext" names (the Symbol bullet, written
// "\\u183" and "\\u-3913"); a heading in the outline list (number type 255) has no number; a numbered
// list counts on over a bullet, a plain paragraph and a heading between its items; the empty paragraph
// after the last item's break is no item. LibreOffice's RTF of WordPad's list reads the same way, and so
// does its RTF of Word's bullets (the Symbol font's, Wingdings' square, arrowhead and tick), which names
// the font of no level: each a bullet, and the paragraph after the lists no item.
TEST(ArrangedText, LibreOfficeListsDrawTheMarkersLibreOfficeShows) {
  for (const char* name : {"libreoffice-lists", "libreoffice-wordpad", "libreoffice-word-bullets"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> theirs = texttest::LibreOfficeLines(std::string(name) + ".txt");
    for (std::string& line : theirs) line.erase(0, line.find_first_not_of(' '));
    ASSERT_GE(theirs.size(), 6u);
    EXPECT_EQ(DrawnLines((std::string(name) + ".rtf").c_str()), theirs);
  }
  EXPECT_EQ(DrawnLines("libreoffice-lists.rtf"),
            (std::vector<std::string>{"Lists", "\u2022 dot a", "\u2022 dot b", "1. one", "2. two",
                                      "\u2022 dot c", "Between", "Numbers", "\u2022 word dot", "3. three"}));
  EXPECT_EQ(DrawnLines("libreoffice-word-bullets.rtf"),
            (std::vector<std::string>{"Before", "\u2022 bullet", "\u2022 square", "\u2022 arrow",
                                      "\u2022 tick", "After"}));
}

// A list counts on, at every level, over the paragraphs of other lists and outside lists between its
// items; under a new item its deeper level starts again.
TEST(ArrangedText, AListCountsOnOverTheParagraphsThatInterruptIt) {
  DocBuilder b;
  b.Lists().push_back({Numbered(u"{0}.", 1), Numbered(u"{0}.{1}", 1)});
  b.Lists().push_back({Numbered(u"({0})", 5)});
  b.Paragraph(ListItem(0, 0))
      .Text(u"a")
      .Paragraph(ListItem(0, 1))
      .Text(u"b")
      .Paragraph(ListItem(1, 0))
      .Text(u"c");
  b.Paragraph(ListItem(0, 1)).Text(u"d").Paragraph().Text(u"e").Paragraph(ListItem(0, 0)).Text(u"f");
  b.Paragraph(ListItem(1, 0)).Text(u"g").Paragraph(ListItem(0, 1)).Text(u"h");
  EXPECT_EQ(Markers(*Arrange(b.Build(), 500, 1000)),
            (std::vector<std::string>{"1.", "1.1", "(5)", "1.2", "e", "2.", "(6)", "2.1"}));
}

TEST(ArrangedText, MarkersShowTheNumbersOfSixtyFourLevelsAtMost) {
  // Levels 0..63 are numbered and shown; from 64 on a marker still shows the first 64 numbers only.
  struct Row {
    int level;
    std::vector<std::string> markers;
  };
  const Row rows[] = {
      {63, {"1.1.{64}", "1.2.{64}"}},
      {64, {"1.1.{64}", "1.1.{64}"}},
      {65, {"1.1.{64}", "1.1.{64}"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    DocBuilder b;
    b.Lists().push_back({Numbered(u"{0}.{63}.{64}")});
    ParagraphSettings ps;
    ps.listIndex = 0;
    ps.listLevel = row.level;
    b.Paragraph(ps).Text(u"a").Paragraph(ps).Text(u"b");
    EXPECT_EQ(Markers(*Arrange(b.Build(), 2000, 1000)), row.markers);
  }
}

TEST(ArrangedText, AHugeListLevelFromADocumentIsArrangedAtOnce) {
  // "\\ilvl2000000000" in a stored text: numbering must not walk every level up to it.
  DocBuilder b;
  b.Lists().push_back({Numbered(u"{0}.")});
  ParagraphSettings deep;
  deep.listIndex = 0;
  deep.listLevel = 2000000000;
  ParagraphSettings top = deep;
  top.listLevel = 0;
  b.Paragraph(deep).Text(u"a").Paragraph(deep).Text(u"b").Paragraph(top).Text(u"c");
  std::shared_ptr<ArrangedText> text;
  {
    tavtest::MemoryCap cap(1u << 30);  // numbering every level below would take tens of gigabytes
    ASSERT_NO_THROW(text = Arrange(b.Build(), 500, 1000));
  }
  EXPECT_EQ(text->GetLines().size(), 3u);
}

TEST(ArrangedText, ChordsSitAboveTheirSyllables) {
  RunSettings chorded = Settings();
  chorded.SetChord(u"G7").SetChordRanges({{1, 1}});
  icu::UnicodeString source = u"Amazing grace";
  auto doc = DocBuilder().Text(u"A", chorded).Text(u"mazing grace").Build();
  auto text = Arrange(doc, 500, 1000, true);
  const Line& line = text->GetLines().at(0);
  EXPECT_GT(line.GetChordRowHeight(), 0);
  std::vector<std::shared_ptr<Character>> chords;
  for (const auto& c : line.GetCharacters())
    if (c->IsAnnotation()) chords.push_back(c);
  ASSERT_EQ(chords.size(), 3u) << "G, 7 and a no-break space";
  const auto& letter = *std::find_if(line.GetCharacters().begin(), line.GetCharacters().end(),
                                     [](const auto& c) { return !c->IsAnnotation(); });
  EXPECT_LT(chords[0]->Position().y, letter->Position().y);
  EXPECT_LT(chords[1]->GetGlyphScale().y, chords[0]->GetGlyphScale().y) << "the 7 is a superscript";
  auto hidden = Arrange(doc, 500, 1000, false);
  EXPECT_EQ(hidden->GetLines().at(0).GetChordRowHeight(), 0);
}

TEST(ArrangedText, VerticalAlignmentAndOverflow) {
  icu::UnicodeString source = u"one two three four five six";
  double tops[3];
  for (int v : {0, 1, 2}) {
    DocBuilder b;
    b.Text(u"one");
    b.Document().verticalAlignment = v;
    tops[v] = Arrange(b.Build(), 500, 300)->GetLines()[0].GetTop();
  }
  EXPECT_EQ(tops[0], 0);
  EXPECT_NEAR(tops[1], tops[2] / 2, 1e-9);
  EXPECT_GT(tops[2], 200);

  auto text = Arrange(DocBuilder().Text(source).Build(), 60, 50);
  EXPECT_TRUE(text->IsTruncated());
  EXPECT_GT(text->GetFirstHiddenIndex(), 0);
  EXPECT_EQ(text->GetLastVisibleIndex(), text->GetFirstHiddenIndex() - 1);
  auto free = Arrange(DocBuilder().Text(source).Build(), 60, std::numeric_limits<double>::infinity());
  EXPECT_FALSE(free->IsTruncated());
}

TEST(ArrangedText, FittingBehaviours) {
  icu::UnicodeString source = u"Amazing grace how sweet the sound that saved a wretch like me";
  auto fit = [&](int behavior, double width, double height) {
    DocBuilder b;
    b.Text(source);
    b.Document().scaleBehavior = behavior;
    return Arrange(b.Build(), width, height);
  };
  auto none = fit(0, 300, 40);
  EXPECT_TRUE(none->IsTruncated());
  EXPECT_EQ(none->GetFitScale(), 1.0);
  auto down = fit(3, 300, 40);
  EXPECT_FALSE(down->IsTruncated());
  EXPECT_LT(down->GetFitScale(), 1.0);
  double h = down->GetContentSize().second;
  EXPECT_LE(h, 40 + 1e-9);
  EXPECT_GE(h, 40 * 0.95 - 1e-9) << "fills 95 % to 100 % of the frame";
  auto downWhenFitting = fit(3, 300, 400);
  EXPECT_EQ(downWhenFitting->GetFitScale(), 1.0) << "scaling down never grows";
  auto up = fit(2, 1000, 800);
  EXPECT_GE(up->GetContentSize().second, 800 * 0.95 - 1e-9);
  EXPECT_LE(up->GetContentSize().second, 800 + 1e-9);
  auto upWhenOverflowing = fit(2, 300, 40);
  EXPECT_TRUE(upWhenOverflowing->IsTruncated()) << "scaling up never shrinks";
  auto both = fit(4, 300, 40);
  EXPECT_FALSE(both->IsTruncated());
}

// Fitting lays the text out a few times only (the first arrangement included) and fills the band.
TEST(ArrangedText, FittingTakesAtMostThreeArrangements) {
  const char16_t* verse[] = {
      u"Amazing grace! How sweet the sound that saved a wretch like me!",
      u"I once was lost, but now am found; was blind, but now I see.",
      u"'Twas grace that taught my heart to fear, and grace my fears relieved;",
      u"How precious did that grace appear the hour I first believed.",
  };
  struct Case {
    int behavior;
    int paragraphs;
    double size, width, height;
  };
  const Case cases[] = {
      {4, 4, 60, 1920, 1080}, {2, 4, 60, 1920, 1080}, {3, 4, 120, 1920, 1080}, {4, 4, 20, 1280, 720},
      {4, 1, 60, 1920, 1080}, {3, 1, 20, 300, 40},    {2, 1, 20, 1000, 800},   {4, 2, 200, 640, 360},
  };
  for (const Case& c : cases) {
    DocBuilder b;
    for (int i = 0; i < c.paragraphs; ++i) b.Paragraph().Text(verse[i], Settings(u"Liberation Sans", c.size));
    b.Document().scaleBehavior = c.behavior;
    auto text = Arrange(b.Build(), c.width, c.height);
    const std::string name = std::to_string(c.behavior) + " " + std::to_string(c.paragraphs) + " at " +
                             std::to_string(c.size) + " in " + std::to_string(c.width) + "x" +
                             std::to_string(c.height);
    EXPECT_LE(text->GetArrangeCount(), 3) << name;
    const double filled = text->GetContentSize().second / c.height;
    EXPECT_LE(filled, 1 + 1e-9) << name;
    EXPECT_GE(filled, 0.95 - 1e-9) << name;
    EXPECT_FALSE(text->IsTruncated()) << name;
  }
}

// Shaped runs are kept from one arrangement to the next: a new frame height that keeps the line
// breaks shapes nothing again, a new width shapes only the changed lines' pieces.
TEST(ArrangedText, ANewFrameSizeReusesTheShapedRuns) {
  auto doc = DocBuilder()
                 .Text(u"Amazing grace how sweet the sound")
                 .Paragraph()
                 .Text(u"That saved a wretch")
                 .Build();
  auto text = Arrange(doc, 200, 400);
  const int64_t first = text->GetShapingCount();
  EXPECT_GT(first, 0);
  text->SetSize(200, 300);
  text->EnsureArranged();
  EXPECT_EQ(text->GetArrangeCount(), 2);
  EXPECT_EQ(text->GetShapingCount(), first);
  text->SetSize(2000, 300);
  text->EnsureArranged();
  EXPECT_EQ(text->GetShapingCount(), first) << "one line each: the whole paragraphs, shaped already";
}

TEST(ArrangedText, SettersOnlyInvalidateOnChange) {
  DocBuilder b;
  b.Text(u"x");
  b.Document().verticalAlignment = 1;
  auto doc = b.Build();
  ArrangedText text;
  text.SetDocument(doc);
  text.EnsureArranged();
  EXPECT_TRUE(text.IsArranged());
  text.SetDocument(doc);
  text.SetSize(std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(text.IsArranged()) << "an infinite size compared with itself is no change";
  text.SetSize(100, 100);
  EXPECT_FALSE(text.IsArranged());
  text.EnsureArranged();
  text.SetSize(100 + 1e-12, 100);
  EXPECT_TRUE(text.IsArranged());
  Rect before = text.GetCharacterBounds();
  text.SetSize(300, 300);
  Rect after = text.GetCharacterBounds();
  EXPECT_NE(before, after) << "bounds follow a re-arrangement";
}

TEST(Decorations, UnderlineIsCutAroundDescenders) {
  RunSettings underlined = Settings(u"Liberation Sans", 40);
  underlined.SetUnderline(true).SetStrikethrough(true).SetBackgroundColor(Color{1, 1, 0, 1});
  auto text = Arrange(DocBuilder().Text(u"gap xo", underlined).Build(), 1000, 1000);
  const Line& line = text->GetLines().at(0);
  struct Drawn {
    DecorationRect rect;
    bool whole;
  };
  std::vector<Drawn> underlines, strikes;
  std::vector<DecorationRect> highlights;
  auto paint = [](std::shared_ptr<TextFillBase>, const Character*) { return 0; };
  DecorationRunBuilder<int> strike(
      DecorationKind::Strikethrough,
      [&](const DecorationRect& r, const int&, std::shared_ptr<TextFillBase>, bool w) {
        strikes.push_back({r, w});
      },
      paint);
  DecorationRunBuilder<int> under(
      DecorationKind::Underline,
      [&](const DecorationRect& r, const int&, std::shared_ptr<TextFillBase>, bool w) {
        underlines.push_back({r, w});
      },
      paint);
  HighlightRunBuilder highlight([&](const DecorationRect& r, const Color&) { highlights.push_back(r); });
  for (const auto& c : line.GetCharacters()) {
    if (!c->GetGlyph()) continue;
    strike.Add(line, c.get());
    under.Add(line, c.get());
    highlight.Add(line, *c);
  }
  strike.Finish(line);
  under.Finish(line);
  highlight.Finish();
  ASSERT_EQ(strikes.size(), 1u);
  EXPECT_FALSE(strikes[0].whole);
  int whole = 0, pieces = 0;
  for (const auto& d : underlines) (d.whole ? whole : pieces)++;
  EXPECT_EQ(whole, 1);
  EXPECT_GE(pieces, 3) << "g and p cut the underline";
  const DecorationRect& full =
      std::find_if(underlines.begin(), underlines.end(), [](auto& d) { return d.whole; })->rect;
  EXPECT_EQ(full.left, strikes[0].rect.left);
  EXPECT_EQ(full.right, strikes[0].rect.right);
  EXPECT_GT(full.top, strikes[0].rect.top) << "underline below the strikethrough";
  ASSERT_EQ(highlights.size(), 1u);
  EXPECT_NEAR(highlights[0].top, line.GetTop() - line.GetBitmapOffset(), 1e-3);
}

}  // namespace
}  // namespace arrangetest

namespace arrangetest {
namespace {

TEST(ArrangedText, TableRowsTakeTheTallerCell) {
  DocBuilder b;
  auto doc = b.Build();
  doc->BeginTableRow();
  doc->SetCellRightEdge(150);
  doc->GetCurrentCell();
  doc->SetCellRightEdge(300);
  ParagraphSettings first, second;
  first.tableCellIndex = 0;
  second.tableCellIndex = 1;
  b.Paragraph(first).Text(u"one two three four five six");
  b.Paragraph(second).Text(u"seven");
  b.Paragraph().Text(u"after");
  // A frame as wide as the page less its default margins: page units are points.
  auto text = Arrange(doc, 432, 1000);
  const auto& lines = text->GetLines();
  ASSERT_GE(lines.size(), 4u);
  const Line& seven = lines[lines.size() - 2];
  const Line& after = lines.back();
  EXPECT_EQ(seven.GetTop(), lines[0].GetTop()) << "the second cell starts at the row's top";
  EXPECT_NEAR(seven.GetCharacters()[0]->Position().x, 150, 1e-9);
  const auto& frames = text->GetCellFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].bottom, frames[1].bottom);
  EXPECT_GT(frames[0].bottom, seven.GetTop() + seven.GetHeight());
  EXPECT_GE(after.GetTop(), frames[0].bottom - 1e-9) << "text after the table starts below the taller cell";
  EXPECT_NEAR(frames[1].left, 150, 1e-9);
  EXPECT_NEAR(frames[1].right, 300, 1e-9);
}

TEST(ArrangedText, TwoThreadsArrangeWithSharedFonts) {
  auto work = [](const char16_t* source, size_t* lines) {
    for (int i = 0; i < 20; ++i) {
      auto doc = DocBuilder().Text(source, Settings(u"Noto Sans", 30)).Build();
      *lines = Arrange(doc, 200, 1000)->GetLines().size();
    }
  };
  size_t a = 0, b = 0;
  std::thread first(work, u"Amazing grace \u05E9\u05DC\u05D5\u05DD \u4E2D\u6587 \U0001F600", &a);
  std::thread second(work, u"\u05E9\u05DC\u05D5\u05DD amazing \u4E2D\u6587 grace", &b);
  first.join();
  second.join();
  EXPECT_GT(a, 1u);
  EXPECT_GT(b, 1u);
}

}  // namespace
}  // namespace arrangetest

namespace arrangetest {
namespace {

TEST(ArrangedText, BoundsOfCharactersAndLines) {
  RunSettings highlighted = Settings();
  highlighted.SetBackgroundColor(Color{0, 1, 0, 1});
  auto doc = DocBuilder().Text(u"  one two three", highlighted).Build();
  auto text = Arrange(doc, 70, 1000);
  ASSERT_GE(text->GetLines().size(), 2u);
  std::vector<Rect> lineBounds;
  std::vector<bool> visible;
  text->ForEachLineBounds([&](int32_t alignment, const Rect& r, bool v) {
    EXPECT_EQ(alignment, kAlignLeft);
    lineBounds.push_back(r);
    visible.push_back(v);
  });
  ASSERT_EQ(lineBounds.size(), text->GetLines().size());
  EXPECT_TRUE(visible[0]);
  EXPECT_LT(lineBounds[0].bottom, lineBounds[1].bottom);
  Rect all = text->GetCharacterBounds();
  for (const Rect& r : lineBounds) {
    EXPECT_LE(all.left, r.left + 1e-9);
    EXPECT_GE(all.right, r.right - 1e-9);
  }
  // A highlight gives one rectangle per line.
  int rectangles = 0;
  HighlightRunBuilder highlight([&](const DecorationRect&, const Color&) { ++rectangles; });
  for (const Line& line : text->GetLines()) {
    for (const auto& c : line.GetCharacters())
      if (c->GetGlyph()) highlight.Add(line, *c);
    highlight.Finish();
  }
  EXPECT_EQ(rectangles, static_cast<int>(text->GetLines().size()));
}

}  // namespace
}  // namespace arrangetest

namespace arrangetest {
namespace {

TEST(ArrangedText, NarrowFramesNeverSplitACharacter) {
  // An emoji wider than the frame, and letters outside the basic plane that do not fit together.
  struct Case {
    const char16_t* text;
    double size;
    double width;
  };
  const Case cases[] = {{u"\U0001F600", 200, 50},
                        {u"\U0001D400\U0001D401\U0001D402\U0001D403", 60, 80},
                        {u"\U0001F44D\U0001F3FD", 200, 50},  // an emoji with its skin tone
                        {u"g\u0301g\u0301", 60, 5}};         // letters with a combining accent
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> graphemes(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  ASSERT_TRUE(U_SUCCESS(status));
  for (const Case& c : cases) {
    icu::UnicodeString source = c.text;
    graphemes->setText(source);
    auto text = Arrange(DocBuilder().Text(source, Settings(u"DejaVu Sans", c.size)).Build(), c.width, 1000);
    std::set<int32_t> shown, starts;
    for (int32_t b = graphemes->first(); b != icu::BreakIterator::DONE && b < source.length();
         b = graphemes->next())
      starts.insert(b);
    for (const Line& line : text->GetLines()) {
      EXPECT_TRUE(graphemes->isBoundary(line.GetFirstIndex())) << "a line starts inside a character";
      for (const auto& ch : line.GetCharacters()) {
        EXPECT_FALSE(U_IS_SURROGATE(ch->GetCodepoint())) << std::hex << ch->GetCodepoint();
        shown.insert(ch->GetSourceIndex());
      }
    }
    EXPECT_EQ(shown, starts) << "every character shown whole";
  }
}

TEST(ArrangedText, EmptyParagraphsAndDocuments) {
  auto one = Arrange(std::make_shared<TextDocument>(true), 300, 300);
  ASSERT_EQ(one->GetLines().size(), 1u) << "an empty paragraph still makes a line";
  EXPECT_GT(one->GetContentSize().second, 0);
  auto none = Arrange(std::make_shared<TextDocument>(false), 300, 300);
  EXPECT_TRUE(none->GetLines().empty());
  EXPECT_FALSE(none->IsTruncated());
  // Unbounded width: no wrapping except at a line separator.
  icu::UnicodeString source = u"a very long line that would wrap\u2028next";
  auto free = Arrange(DocBuilder().Text(source).Build(), std::numeric_limits<double>::infinity(), 300);
  ASSERT_EQ(free->GetLines().size(), 2u);
  EXPECT_FALSE(free->GetContentFrame());
}

}  // namespace
}  // namespace arrangetest
