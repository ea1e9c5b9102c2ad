// The UTF-8 check at its edges: each row a limit of RFC 3629 and its neighbour on the other side.
#include <gtest/gtest.h>

#include <string>

#include "tavcore/migration/Utf8.h"

namespace tav::test {
namespace {

using tav::migration::IsValidUtf8;
using tav::migration::ValidUtf8;

TEST(Utf8Test, ValidityAtEveryEdge) {
  struct Row {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Row rows[] = {
      {"U+10FFFF, the last code point", "\xF4\x8F\xBF\xBF", true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"U+D7FF, below the surrogates", "\xED\x9F\xBF", true},
      {"U+D800, a surrogate", "\xED\xA0\x80", false},
      {"U+0800, the first three-byte", "\xE0\xA0\x80", true},
      {"overlong three-byte", "\xE0\x9F\xBF", false},
      {"U+10000, the first four-byte", "\xF0\x90\x80\x80", true},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
      {"C2 80, the first two-byte", "\xC2\x80", true},
      {"C1 BF, overlong two-byte", "\xC1\xBF", false},
      {"a tail cut short", "ab\xF0\x90\x80", false},
      {"a lead with nothing after it", "\xC2", false},
      {"a lone continuation", "\x80", false},
      {"plain ASCII", "plain", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsValidUtf8(row.bytes), row.valid);
    // The mending form keeps a valid text as it is and never lets an invalid one through.
    const std::string mended = ValidUtf8(row.bytes);
    EXPECT_TRUE(IsValidUtf8(mended));
    EXPECT_EQ(mended == row.bytes, row.valid);
  }
}

}  // namespace
}  // namespace tav::test
