// The version script of libzeAPI.so: ld matches a quoted name literally, so a wildcard inside quotes
// admits nothing while looking as if it admitted a whole family of symbols.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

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
    EXPECT_EQ(name.find_first_of("*?["), std::string::npos) << "quoted pattern matches nothing: " << name;
    ++quotes;
    open = close;
  }
  EXPECT_GT(quotes, 0u);
}

}  // namespace
