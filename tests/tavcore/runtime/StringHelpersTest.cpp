#include "tavcore/runtime/StringHelpers.h"

#include <gtest/gtest.h>

namespace tav {
namespace {

TEST(StringHelpers, StringHashMatchesKnownValues) {
  EXPECT_EQ(StringHash("OK"), 5862369);
  EXPECT_EQ(StringHash("STARTING"), 1585947909);
  EXPECT_EQ(StringHash("Moved Permanently"), 12213855);
  static_assert(StringHashConst("OK") == 5862369);
  EXPECT_EQ(StringHash("xxOK", 2), StringHash("OK"));
}

TEST(StringHelpers, EndsWithAndCase) {
  EXPECT_TRUE(EndsWith("clip.mp4", ".mp4"));
  EXPECT_FALSE(EndsWith("clip.mp4", ".MP4"));
  EXPECT_FALSE(EndsWith("", ""));
  EXPECT_FALSE(EndsWith("clip", nullptr));
  EXPECT_FALSE(EndsWith("a", "abc"));
  EXPECT_TRUE(EndsWith("a", ""));
  EXPECT_TRUE(EqualsNoCase("Foo", "fOO"));
  EXPECT_FALSE(EqualsNoCase("Foo", "Fo"));
  EXPECT_TRUE(EqualsNoCase("", ""));
  EXPECT_EQ(ToLower("AbC\xC3\x89"), "abc\xC3\x89");
}

TEST(StringHelpers, UrlDecodeTable) {
  const struct {
    const char* in;
    std::string out;
  } cases[] = {{"a+b%20c", "a b c"}, {"100%", "100"},  {"%4", ""},          {"ab%4", "ab"},
               {"%41B", "AB"},       {"%zz1", "1"},    {"%1G", std::string("\x01", 1)}};
  for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
}

TEST(StringHelpers, WideToUtf8) {
  EXPECT_EQ(WideToUtf8(u""), "");
  std::u16string euros(2000, u'\u20AC');
  EXPECT_EQ(WideToUtf8(euros).size(), 6000u);
  EXPECT_EQ(WideToUtf8(u"a\U0001F600"), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// One rule for ill-formed input both ways: each unpaired surrogate, and each maximal ill-formed byte
// sequence (as Unicode recommends and Python's "replace" decoder does), becomes one U+FFFD.
TEST(StringHelpers, IllFormedTextBecomesReplacementCharacters) {
  const struct {
    std::u16string wide;
    std::string utf8;
  } toUtf8[] = {{std::u16string{u'a', char16_t(0xD83D), u'b'}, "a\xEF\xBF\xBD" "b"},  // lone high
                {std::u16string{u'a', char16_t(0xDE00), u'b'}, "a\xEF\xBF\xBD" "b"},  // lone low
                {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
                {std::u16string{char16_t(0xD83D)}, "\xEF\xBF\xBD"},  // high at the end
                {u"\U0001F600", "\xF0\x9F\x98\x80"}};
  for (const auto& c : toUtf8) EXPECT_EQ(WideToUtf8(c.wide), c.utf8) << c.utf8;

  const struct {
    std::string utf8;
    std::u16string wide;
  } toWide[] = {{"\x80", u"\uFFFD"},                          // stray continuation byte
                {"\xF8", u"\uFFFD"},                          // never a lead byte
                {"\xC0\x80", u"\uFFFD\uFFFD"},                // overlong zero
                {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},      // a surrogate written as UTF-8
                {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
                {"\xE2\x82" "A", u"\uFFFD" "A"},                // cut short, then ASCII
                {"a\xF0\x9F\x98", u"a\uFFFD"},                // cut short at the end
                {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                {"\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u20AC\U0001F600"}};
  for (const auto& c : toWide) EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
}

TEST(StringHelpers, CutUtf16NeverSplitsAPair) {
  const std::u16string text = u"ab\U0001F600c";  // a b high low c
  const struct {
    size_t units;
    size_t kept;
  } cases[] = {{0, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 5}, {6, 5}};
  for (const auto& c : cases) EXPECT_EQ(CutUtf16(text, c.units).size(), c.kept) << c.units;
  const std::u16string loneHigh{u'a', char16_t(0xD83D), u'b'};
  EXPECT_EQ(CutUtf16(loneHigh, 2).size(), 2u);  // a lone surrogate is no pair to keep whole
}

TEST(StringHelpers, NextCodePointTable) {
  const struct {
    std::string bytes;
    bool decoded;
    uint32_t codePoint;
    int moved;
  } cases[] = {{"\xC3\xA9", true, 0xE9, 2}, {"\xC3\x41", true, 0x41, 2}, {"\x80", false, 0, 0}, {"\xC3", false, 0, 1},
               {"\xF8", false, 0, 0},        {"\xF0\x9F\x98\x80", true, 0x1F600, 4}};
  for (const auto& c : cases) {
    const char* p = c.bytes.data();
    auto r = NextCodePoint(p, c.bytes.data() + c.bytes.size());
    EXPECT_EQ(r.has_value(), c.decoded);
    if (r) {
      EXPECT_EQ(r->codePoint, c.codePoint);
      EXPECT_EQ(r->start, c.bytes.data());
    }
    EXPECT_EQ(p - c.bytes.data(), c.moved);
  }
}

TEST(StringHelpers, ForEachCodePoint) {
  std::vector<unsigned> seen;
  auto collect = [&](unsigned cp) { seen.push_back(cp); };
  EXPECT_TRUE(ForEachCodePoint("", collect));
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(ForEachCodePoint("a\x80" "b", collect));
  EXPECT_EQ(seen, std::vector<unsigned>{0x61});
  seen.clear();
  EXPECT_TRUE(ForEachCodePoint("a\xC3", collect));
  EXPECT_EQ(seen, std::vector<unsigned>{0x61});
}

TEST(StringHelpers, ScanFormatTable) {
  const struct {
    std::string text;
    std::string out;
    uint32_t kind;
    int width, precision;
    char pad;
    bool left;
  } cases[] = {
      {R"(Hello\r\nWorld)", "Hello\nWorld", FormatSpec::kNone, 0, 0, ' ', false},
      {"50%%", "50%", FormatSpec::kNone, 0, 0, ' ', false},
      {"Score: %05d", "Score: ", FormatSpec::kInteger, 5, 0, '0', false},
      {"%-05.2f", "", FormatSpec::kFloat, 5, 2, ' ', true},
      {"%s", "", FormatSpec::kString, 0, 0, ' ', false},
      {"%x", "", FormatSpec::kInvalid, 0, 0, ' ', false},
      {"%5", "", FormatSpec::kInvalid, 0, 0, ' ', false},
      {"ab\\", "ab", FormatSpec::kInvalid, 0, 0, ' ', false},
      {R"(a\tb\qc)", "a\tbqc", FormatSpec::kNone, 0, 0, ' ', false},
      {R"(\n\r)", "\n\n", FormatSpec::kNone, 0, 0, ' ', false},
      {"%2147483647.2147483647f", "", FormatSpec::kFloat, INT32_MAX, INT32_MAX, ' ', false},
      {"%99999999999.4294967296d", "", FormatSpec::kInteger, INT32_MAX, INT32_MAX, ' ', false},
  };
  for (const auto& c : cases) {
    const char* p = c.text.data();
    std::string out;
    FormatSpec spec = ScanFormat(p, c.text.data() + c.text.size(), out);
    EXPECT_EQ(out, c.out) << c.text;
    EXPECT_EQ(spec.kind, c.kind) << c.text;
    if (spec.kind != FormatSpec::kInvalid) {
      EXPECT_EQ(spec.width, c.width) << c.text;
      EXPECT_EQ(spec.precision, c.precision) << c.text;
      EXPECT_EQ(spec.pad, c.pad) << c.text;
      EXPECT_EQ(spec.leftAligned, c.left) << c.text;
    }
  }
}

}  // namespace
}  // namespace tav
