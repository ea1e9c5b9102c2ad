#include <gtest/gtest.h>

#include "tavcore/text/model/ListLevelStyle.h"
#include "tests/tavcore/text/model/ModelTestSupport.h"

namespace bhtext {
namespace {

using namespace testing;

TEST(ListNumbering, EveryStyle) {
  struct Case {
    int32_t number, style;
    const char* text;
  };
  const Case cases[] = {
      {1000000, kListDecimal, "1,000,000"},
      {-3, kListDecimal, "-3"},
      {7, kListDecimalLeadingZero, "07"},
      {10, kListDecimalLeadingZero, "10"},
      {0, kListDecimalLeadingZero, "00"},
      {-5, kListDecimalLeadingZero, "-05"},
      {1, kListOrdinal, "1st"},
      {2, kListOrdinal, "2nd"},
      {3, kListOrdinal, "3rd"},
      {11, kListOrdinal, "11th"},
      {21, kListOrdinal, "21st"},
      {111, kListOrdinal, "111th"},
      {-2, kListOrdinal, "-2nd"},
      {1994, kListLowerRoman, "mcmxciv"},
      {-4, kListUpperRoman, "-IV"},
      {0, kListUpperRoman, "NULLA"},
      {3999, kListUpperRoman, "MMMCMXCIX"},
      {12, kListUpperLatin, "L"},
      {38, kListUpperLatin, "LL"},
      {27, kListUpperLatin, "AA"},
      {0, kListUpperLatin, "Z"},
      {-1, kListUpperLatin, "Y"},
      {7, kListLowerCyrillic, "ё"},
      {34, kListLowerCyrillic, "аа"},
      {25, kListUpperGreek, "ΑΑ"},
      {1, kListLowerGreek, "α"},
      {11, 1, "11"},
      {5, 11, ""},
      {5, -1, ""},
      // Above the bound styled numbers fall back to decimal.
      {4000, kListUpperRoman, "4,000"},
      {2000000000, kListLowerLatin, "2,000,000,000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(S(FormatListNumber(c.number, c.style)), c.text) << c.number << " " << c.style;
}

TEST(ListLevelStyle, TemplatesAndMarkers) {
  ListLevelStyle level;
  EXPECT_EQ(S(level.GetMarkerTemplate()), "-");
  EXPECT_EQ(level.GetStartAt(), 1);
  EXPECT_EQ(level.GetLevelIndex(), 0);
  level.SetNumberStyle(kListDecimal);
  EXPECT_EQ(S(level.GetMarkerTemplate()), "{0}");
  level.SetLevelIndex(2);
  EXPECT_EQ(S(level.GetMarkerTemplate()), "{2}");

  ListLevelStyle braces;
  braces.SetPrefix(u"{");
  braces.SetSuffix(u"}");
  braces.SetNumberStyle(kListDecimal);
  EXPECT_EQ(S(braces.GetMarkerTemplate()), "{{{0}}}");
  EXPECT_EQ(S(braces.FormatMarker(0)), "{1}");

  ListLevelStyle paren;
  paren.SetPrefix(u"(");
  paren.SetSuffix(u")");
  paren.SetNumberStyle(kListDecimal);
  EXPECT_EQ(S(paren.FormatMarker(0)), "(1)");
  EXPECT_EQ(S(paren.FormatMarker(4)), "(5)");
  paren.SetStartAt(INT32_MAX);
  EXPECT_EQ(S(paren.FormatMarker(INT32_MAX)), "(2,147,483,647)");

  ListLevelStyle parsed;
  parsed.SetMarkerTemplate(U("(\xe2\x80\xa2)"));
  EXPECT_TRUE(parsed.IsBullet());
  EXPECT_EQ(parsed.GetBulletKind(), 2);
  EXPECT_EQ(S(parsed.GetPrefix()), "(");
  EXPECT_EQ(S(parsed.GetSuffix()), ")");
  ListLevelStyle number;
  number.SetNumberStyle(kListDecimal);
  number.SetMarkerTemplate(u"1.");
  EXPECT_FALSE(number.IsBullet());
  EXPECT_EQ(S(number.GetMarkerTemplate()), "1.");
  ListLevelStyle last;
  last.SetMarkerTemplate(U("- \xe2\x80\xa2"));
  EXPECT_EQ(last.GetBulletKind(), 2);
  EXPECT_EQ(S(last.GetPrefix()), "- ");
}

TEST(ListLevelStyle, PlaceholdersAndLevels) {
  EXPECT_EQ(S(FormatPlaceholders(u"{0}", {icu::Formattable(1.5)})), "1.5");
  EXPECT_EQ(S(FormatPlaceholders(u"{3}", {})), "{3}");
  EXPECT_EQ(S(FormatPlaceholders(u"a{{b}}c", {})), "a{b}c");
  EXPECT_EQ(S(FormatPlaceholders(u"a}b", {})), "ab");
  EXPECT_EQ(S(FormatPlaceholders(u"{0} {1}", {icu::Formattable(3), icu::Formattable(u"x")})), "3 x");

  TextList list;
  AddLevel(list);
  AddLevel(list);
  ListLevelStyle& added = LevelAt(list, 5);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(added.GetLevelIndex(), 2);
  EXPECT_TRUE(list == list);
}

}  // namespace
}  // namespace bhtext
