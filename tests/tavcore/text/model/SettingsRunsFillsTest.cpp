#include <gtest/gtest.h>

#include "tests/tavcore/text/model/ModelTestSupport.h"

namespace bhtext {
namespace {

using namespace testing;

TEST(RunSettings, ClampsComparesAndDerivesFeatures) {
  RunSettings s;
  EXPECT_EQ(s.SetFontSize(0.5).GetFontSize(), 1.0);
  EXPECT_EQ(s.SetFontSize(20000).GetFontSize(), 10000.0);
  EXPECT_EQ(s.SetFontSize(12.25).GetFontSize(), 12.25);

  RunSettings kerned;
  EXPECT_FALSE(kerned.SetKerning(0.004).GetTextFeatures().Has(TextFeature::NoLigatures));
  EXPECT_TRUE(kerned.SetKerning(-0.006).GetTextFeatures().Has(TextFeature::NoLigatures));
  RunSettings caps;
  caps.SetCapitalization(kSmallCaps).SetMonospacedNumbers(true);
  EXPECT_EQ(caps.GetTextFeatures().Bits(), 1 | 2 | 4);

  RunSettings a, b;
  b.SetFontSize(12 + 1e-11);
  EXPECT_TRUE(a == b);
  b.SetFill(MakeSolidFill({0, 0, 0, 0.9999995f}));
  EXPECT_TRUE(a == b);
  b.SetUnderlineColor(Color{0, 0, 0, 1});
  EXPECT_FALSE(a == b);
  RunSettings nullFill;
  nullFill.SetFill(nullptr);
  EXPECT_FALSE(a == nullFill);
  RunSettings otherNull;
  otherNull.SetFill(nullptr);
  EXPECT_TRUE(nullFill == otherNull);
}

TEST(ParagraphSettings, TabStopsAndLineHeight) {
  ParagraphSettings p;
  p.tabStops = {{100, kTabRight}, {50, kTabLeft}};
  EXPECT_EQ(p.NextTabStop(50, true), (TabStop{100, kTabRight}));
  EXPECT_EQ(p.NextTabStop(10, true), (TabStop{50, kTabLeft}));
  EXPECT_EQ(p.NextTabStop(120, true).position, 160);
  EXPECT_EQ(p.NextTabStop(160, true).position, 240);
  EXPECT_EQ(p.NextTabStop(120, false).position, 120);
  ParagraphSettings none;
  EXPECT_EQ(none.PreviousTabStop(80, 80, true).position, 0);
  EXPECT_EQ(none.PreviousTabStop(90, 80, true).position, 80);
  EXPECT_EQ(none.GetLineHeight(20, false), 20);
  EXPECT_EQ(none.GetLineHeight(20, true), 45);
  EXPECT_EQ(none.SetListMarkerScale(20).listMarkerScale, 9.99);
  EXPECT_EQ(none.SetListMarkerScale(0).listMarkerScale, 0.01);
}

TEST(TextRuns, SplitRemoveAndKinds) {
  PlainTextRun abc(u"abc", RunSettings{});
  auto rest = abc.Split(1);
  EXPECT_EQ(S(abc.GetText()), "a");
  EXPECT_EQ(S(rest->GetText()), "bc");
  PlainTextRun whole(u"abc", RunSettings{});
  EXPECT_TRUE(whole.Split(10)->IsEmpty());
  EXPECT_EQ(S(whole.GetText()), "abc");
  PlainTextRun emoji(U("\xf0\x9f\x98\x80x"), RunSettings{});
  auto moved = emoji.Split(1);
  EXPECT_TRUE(emoji.IsEmpty());
  EXPECT_EQ(moved->GetLength(), 3);
  for (int at : {0, 1}) {
    PlainTextRun e(U("\xf0\x9f\x98\x80x"), RunSettings{});
    e.RemoveCharacterAt(at);
    EXPECT_EQ(S(e.GetText()), "x");
  }
  TabRun tabs(3, RunSettings{});
  auto tail = tabs.Split(1);
  EXPECT_EQ(tabs.GetTabCount(), 1);
  EXPECT_EQ(tail->GetLength(), 2);
  TabRun one(1, RunSettings{});
  one.RemoveCharacterAt(7);
  EXPECT_TRUE(one.IsEmpty());
  EXPECT_EQ(TabRun(4, RunSettings{}).GetLength(), 4);
  EXPECT_FALSE(abc.IsSameKind(tabs));
}

TEST(TextStrings, Routines) {
  auto lines = SplitLines(U("a\r\nb\rc\nd"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(S(lines[3]), "d");
  icu::UnicodeString many;
  for (int i = 0; i < 25; ++i) many.append(i ? u"\nx" : u"x");
  EXPECT_EQ(SplitLines(many).size(), 25u);
  EXPECT_EQ(SplitLines(u"").size(), 1u);
  EXPECT_EQ(SplitLines(u"a\n").size(), 2u);
  EXPECT_EQ(SplitAt(u"a\tb\t", u'\t').size(), 3u);
  EXPECT_TRUE(IsWhitespaceOnly(u""));
  EXPECT_FALSE(HasVisibleCharacters(U(" \t\xe2\x80\x8d")));
  EXPECT_TRUE(HasVisibleCharacters(u" a"));
  EXPECT_EQ(S(FromStoredUtf8(std::string("ab\0cd", 5))), "ab");
}

TEST(TextFills, KindsAndEquality) {
  SolidTextFill half({0, 0, 0, 0.5f}), ghost({0, 0, 0, 0.0000005f}), opaque({0, 0, 0, 1});
  EXPECT_TRUE(half.IsTranslucent());
  EXPECT_FALSE(half.IsInvisible());
  EXPECT_TRUE(ghost.IsTranslucent());
  EXPECT_TRUE(ghost.IsInvisible());
  EXPECT_FALSE(opaque.IsTranslucent() || opaque.IsInvisible());
  GradientTextFill g({1, 0, 0, 1}, {0, 0, 1, 0}, 90, false);
  EXPECT_TRUE(g.IsTranslucent());
  EXPECT_FALSE(g.IsInvisible());
  EXPECT_EQ(g.GetColor(), (Color{1, 0, 0, 1}));
  EXPECT_EQ(g.GetEndColor(), (Color{0, 0, 1, 0}));
  EXPECT_TRUE(g.Equals(GradientTextFill({1, 0, 0, 1}, {0, 0, 1, 0}, 90 + 1e-7, false)));
  EXPECT_FALSE(g.Equals(GradientTextFill({1, 0, 0, 1}, {0, 0, 1, 0}, 90 + 1e-5, false)));
  TextFillPtr cut = std::make_shared<CutOutTextFill>(), invert = std::make_shared<BackgroundInvertTextFill>();
  EXPECT_TRUE(FillsEqual(cut, std::make_shared<CutOutTextFill>()));
  EXPECT_FALSE(FillsEqual(cut, invert));
  EXPECT_EQ(FillOrColor(std::nullopt, cut), cut);
  EXPECT_EQ(FillOrColor(Color{1, 1, 1, 1}, cut)->GetKind(), kSolidFill);
  EXPECT_EQ(MediaTextFill().GetColor(), (Color{0, 0, 0, 0}));
  EXPECT_TRUE(cut->NeedsCompositing());
}

}  // namespace
}  // namespace bhtext
