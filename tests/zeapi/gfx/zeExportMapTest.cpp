// The version script of libzeAPI.so: ld matches a quoted name literally, so a wildcard inside quotes
// admits nothing while looking as if it admitted a whole family of symbols.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// A demangled C++ name spells pointers with '*' ("_triggerProps const*"): that star is followed by
// a closing parenthesis, a comma, a space or another declarator, a wildcard's by a name or nothing.
bool HoldsWildcard(const std::string& name) {
  for (size_t at = name.find_first_of("*?["); at != std::string::npos;
       at = name.find_first_of("*?[", at + 1)) {
    if (name[at] != '*') return true;
    const char next = at + 1 < name.size() ? name[at + 1] : '\0';
    if (next != ')' && next != ',' && next != ' ' && next != '*' && next != '&') return true;
  }
  return false;
}

TEST(zeExportMap, HoldsWildcardTellsPointersFromPatterns) {
  EXPECT_FALSE(
      HoldsWildcard("zeBHRender::TriggerInspectorImage(_prerollImageProps const*, _triggerProps const*)"));
  EXPECT_FALSE(HoldsWildcard("f(char**, int*&)"));
  EXPECT_TRUE(HoldsWildcard("zeBHRender::*"));
  EXPECT_TRUE(HoldsWildcard("ze*Output"));
  EXPECT_TRUE(HoldsWildcard("zeBase?utput"));
  EXPECT_TRUE(HoldsWildcard("ze[A-Z]"));
}

TEST(zeExportMap, QuotedNamesHoldNoWildcards) {
  std::ifstream in(ZE_TEST_DATA_DIR "/../../../zeapi/zeAPI.map");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  const std::string script = text.str();
  size_t quotes = 0;
  for (size_t open = script.find('"'); open != std::string::npos; open = script.find('"', open + 1)) {
    const size_t close = script.find('"', open + 1);
    ASSERT_NE(close, std::string::npos) << "unbalanced quote";
    const std::string name = script.substr(open + 1, close - open - 1);
    EXPECT_FALSE(HoldsWildcard(name)) << "quoted pattern matches nothing: " << name;
    ++quotes;
    open = close;
  }
  EXPECT_GT(quotes, 0u);
}

}  // namespace
