#include "tavcore/text/rtf/InstalledFontList.h"

#include <gtest/gtest.h>

#include "support/Command.h"

namespace bhtext {
namespace {

InstalledFontDescriptor D(const char16_t* family, const char16_t* face, const char16_t* ps, const char* path) {
  return {family, face, ps, path, 0};
}

TEST(InstalledFontList, LooksUpByDescriptionAndPostScriptName) {
  InstalledFontList list({D(u"A", u"Regular", u"A-Regular", "/a.ttf"), D(u"A", u"Bold", u"A-Bold", "/ab.ttf"),
                          D(u"B", u"Regular", u"Twin", "/b1.ttf"), D(u"C", u"Regular", u"Twin", "/c1.ttf")});
  EXPECT_TRUE(list.FindCachedFont(D(u"A", u"Bold", u"A-Bold", "/ab.ttf")));
  EXPECT_FALSE(list.FindCachedFont(D(u"A", u"Bold", u"A-Bold", "/other.ttf")));
  auto unique = list.FindUniqueDescriptor(u"A-Bold");
  ASSERT_TRUE(unique);
  EXPECT_EQ(unique->path, "/ab.ttf");
  EXPECT_FALSE(list.FindUniqueDescriptor(u"Twin"));
  EXPECT_FALSE(list.FindUniqueDescriptor(u"a-bold"));

  auto font = list.FindCachedFont(D(u"A", u"Regular", u"A-Regular", "/a.ttf"));
  const InstalledFontFamily* family = list.FindFont(font);
  ASSERT_TRUE(family);
  EXPECT_EQ(family->name, icu::UnicodeString(u"A"));
  auto lookalike = std::make_shared<InstalledFont>(InstalledFont{font->descriptor});
  EXPECT_EQ(list.FindFont(lookalike), nullptr);
  EXPECT_FALSE(list.GetLocale().empty());
}

TEST(InstalledFontList, AgreesWithFontconfigsOwnListing) {
  auto list = InstalledFontList::FromFontconfig();
  auto fcList = tavtest::RunCommand("fc-list --format '%{postscriptname}\\n' | sort | uniq -c");
  ASSERT_EQ(fcList.exit_code, 0);
  // Liberation Sans ships with the test fonts; fc-list names it exactly once.
  ASSERT_NE(fcList.output.find(" 1 LiberationSans\n"), std::string::npos) << fcList.output;
  auto found = list->FindUniqueDescriptor(u"LiberationSans");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->family, icu::UnicodeString(u"Liberation Sans"));
  EXPECT_NE(list->FindFont(list->FindCachedFont(*found)), nullptr);
}

}  // namespace
}  // namespace bhtext
