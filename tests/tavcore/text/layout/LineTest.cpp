#include <gtest/gtest.h>

#include "tavcore/text/layout/ArrangedText.h"

namespace bhtext {
namespace {

// Characters without a font, 10 wide, side by side from x = 0.
CharacterList Row(int count, std::vector<int> edgeWhitespace = {}) {
  CharacterList row;
  for (int i = 0; i < count; ++i) {
    ShapedCharacter shaped('a', 0, i, 0, false, {10, 0}, {}, 20, 0, nullptr, 1.0, {1, 1}, -1, 1.0);
    auto c = std::make_shared<Character>(shaped, true, 0, false, 0, Vec2{10.0 * i, 0}, nullptr, TextStroke{},
                                         std::nullopt, std::nullopt, false, false, 20, 0, false, false);
    row.push_back(c);
  }
  for (int i : edgeWhitespace) row[i]->SetIsEdgeWhitespace(true);
  return row;
}

std::vector<double> Xs(const Line& line) {
  std::vector<double> xs;
  for (const auto& c : line.GetCharacters()) xs.push_back(c->Position().x);
  return xs;
}

TEST(Line, JustifiedSpreadsTheFreeSpaceOverTheBreaks) {
  Line line(Row(7), 0, 0, 70, 0, 0, 0, false, kAlignJustified, 0);
  std::vector<int32_t> breaks{2, 5};
  line.Align(10, true, breaks);
  EXPECT_EQ(Xs(line), (std::vector<double>{0, 10, 20, 35, 45, 55, 70}));
  EXPECT_EQ(line.GetCharacters()[2]->GetAdvance().x, 15);
  EXPECT_EQ(line.GetCharacters()[5]->GetAdvance().x, 15);
  EXPECT_EQ(line.GetRight(), 80);
  EXPECT_TRUE(breaks.empty());

  // Nothing to spread over: the right edge stays.
  Line past(Row(3), 0, 0, 30, 0, 0, 0, false, kAlignJustified, 0);
  std::vector<int32_t> late{5};
  past.Align(10, true, late);
  EXPECT_EQ(past.GetRight(), 30);
  // The paragraph's last line stays left.
  Line last(Row(3), 0, 0, 30, 0, 0, 0, false, kAlignJustified, 0);
  std::vector<int32_t> some{1};
  last.Align(10, false, some);
  EXPECT_EQ(Xs(last), (std::vector<double>{0, 10, 20}));
}

TEST(Line, AlignmentsAndEdgeWhitespace) {
  struct Case {
    int32_t alignment;
    double freeSpace;
    std::vector<double> xs;
  };
  const Case cases[] = {
      {kAlignLeft, 20, {-10, 0, 10, 20}},      // leading edge whitespace removed even when left
      {kAlignCenter, 20, {10, 20, 30, 40}},    // half of lead + trail + free
      {kAlignRight, 20, {30, 40, 50, 60}},
      {kAlignRight, 1e-11, {-10, 0, 10, 20}},  // no free space: no shift
  };
  for (const Case& c : cases) {
    Line line(Row(4, {0, 3}), 0, 0, 40, 0, 0, 0, false, c.alignment, 0);
    EXPECT_EQ(line.TrailingEdgeWidth(), 10);
    std::vector<int32_t> none;
    line.Align(c.freeSpace, true, none);
    EXPECT_EQ(Xs(line), c.xs) << c.alignment;
  }
}

TEST(Line, MeasuresHeightAndAdvance) {
  Line empty({}, 0, 0, 0, 5, 33, 0, false, kAlignLeft, 0);
  EXPECT_EQ(empty.GetHeight(), 33) << "a line without characters keeps its height";
  Line row(Row(2), 0, 0, 20, 5, 99, 0, false, kAlignLeft, 0);
  EXPECT_EQ(row.GetHeight(), 20) << "measured from the characters";
  row.Offset(7);
  EXPECT_EQ(row.GetTop(), 12);
  EXPECT_EQ(row.GetCharacters()[0]->Position().y, 7);
  EXPECT_EQ(MeasureAdvance(Row(1), 3), 10) << "no kerning after the last character";
  EXPECT_EQ(MeasureAdvance(Row(3), 3), 36);
  EXPECT_EQ(MeasureAdvance({}, 3), 0);
  EXPECT_EQ(MeasureAdvance(Row(2), -50), 0) << "never negative";
}

}  // namespace
}  // namespace bhtext
