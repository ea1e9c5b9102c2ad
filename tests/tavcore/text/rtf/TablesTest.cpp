#include <gtest/gtest.h>

#include "tavcore/text/rtf/ColorList.h"
#include "tavcore/text/rtf/FontList.h"

namespace bhtext::rtf {
namespace {

FontEntry Named(const char16_t* name, std::optional<int32_t> charset = std::nullopt) {
  return FontEntry{charset, std::nullopt, icu::UnicodeString(name)};
}

TEST(FontList, NumbersAndLookups) {
  FontList list;
  EXPECT_EQ(list.NumberOf(Named(u"A")), 0);
  EXPECT_EQ(list.NumberOf(Named(u"B")), 1);
  EXPECT_EQ(list.NumberOf(Named(u"A")), 0);

  FontList reader;
  reader.AddFont(std::nullopt, std::nullopt, u"X", 5);
  EXPECT_EQ(reader.NumberOf(Named(u"Y")), 6);
  reader.AddFont(std::nullopt, std::nullopt, u"Z", 5);
  EXPECT_EQ(reader.Get(5).name, icu::UnicodeString(u"X"));
  EXPECT_EQ(reader.Add(Named(u"Q"), 5), -1);

  FontList twice;
  twice.AddFont(std::nullopt, std::nullopt, u"T", 1);
  twice.AddFont(std::nullopt, std::nullopt, u"T", 2);
  EXPECT_EQ(twice.Entries().size(), 2u);
  EXPECT_EQ(twice.NumberOf(Named(u"T")), 1);

  EXPECT_FALSE(Named(u"X", 0) == Named(u"X"));
  const FontEntry& fallback = list.Get(7);
  EXPECT_EQ(fallback.name, icu::UnicodeString(u"ArialMT"));
  EXPECT_FALSE(fallback.charset);
  EXPECT_FALSE(fallback.codePage);
}

TEST(ColorList, WriterIndexes) {
  ColorList colors;
  EXPECT_EQ(colors.IndexOf({1, 0, 0, 1}), 1);
  EXPECT_EQ(colors.Size(), 2);
  EXPECT_EQ(colors.IndexOf({1, 0.0000005f, 0, 1}), 1);
  EXPECT_EQ(colors.IndexOf({1, 0.00001f, 0, 1}), 2);
  int black = colors.IndexOf({0, 0, 0, 1});
  EXPECT_EQ(colors.IndexOf({0, 0, 0, 1}), black);
  EXPECT_EQ(colors.Get(0, false), (Color{0, 0, 0, 1}));
  EXPECT_EQ(colors.Get(0, true), (Color{0, 0, 0, 0}));
  EXPECT_EQ(colors.Get(-1, true), (Color{0, 0, 0, 0}));
  EXPECT_EQ(colors.Get(colors.Size(), false), (Color{0, 0, 0, 1}));
}

TEST(ColorList, ReaderFill) {
  ColorList colors;
  colors.AddCMYK(0, 0, 0, 1, 1);
  colors.AddCMYK(1, 0, 0, 0, 0.5f);
  EXPECT_EQ(colors.Get(0, true), (Color{0, 0, 0, 1}));
  EXPECT_EQ(colors.Get(1, true), (Color{0, 1, 1, 0.5f}));

  ColorList seq;
  seq.AddRGBA(1, 0, 0, 1);
  seq.AddRGBA(0, 1, 0, 1);
  seq.AddRGBA(0, 0, 1, 1);
  seq.ResetPosition();
  seq.AddGray(0.5f, 1);
  EXPECT_EQ(seq.Get(0, false), (Color{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(seq.Get(1, false), (Color{0, 1, 0, 1}));
  EXPECT_EQ(seq.Position(), 1);
  EXPECT_EQ(seq.AddEmpty(), 1);
  EXPECT_EQ(seq.Get(1, false), (Color{0, 1, 0, 1}));
  EXPECT_EQ(seq.Size(), 3);
}

}  // namespace
}  // namespace bhtext::rtf
