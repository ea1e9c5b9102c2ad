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
