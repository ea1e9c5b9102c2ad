#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tavcore/text/rtf/GroupParser.h"
#include "tests/tavcore/text/rtf/RecordingReader.h"

namespace bhtext::rtf {
namespace {

using namespace tokens;
using testing::Utf8;

// The root's tokens as one line: words by their RTF form, text in quotes, groups in braces.
std::string Describe(const Group& group) {
  std::string out;
  for (const TokenPtr& t : group.tokens) {
    if (!out.empty()) out += ' ';
    switch (static_cast<TokenType>(t->GetType())) {
      case TokenType::Group:
        out += "{" + Describe(static_cast<const Group&>(*t)) + "}";
        break;
      case TokenType::PlainText:
        out += "'" + Utf8(static_cast<const PlainText&>(*t).GetText()) + "'";
        break;
      case TokenType::GroupDelimiter:
        out += ";";
        break;
      case TokenType::NonBreakingSpace:
        out += "~";
        break;
      default:
        out += Utf8(t->ToRtf());
    }
  }
  return out;
}

std::string Parse(const char* rtf) {
  auto root = ParseGroups(icu::UnicodeString::fromUTF8(rtf));
  return root ? Describe(*root) : "<none>";
}

TEST(GroupParser, BuildsTheTree) {
  struct Case {
    const char* rtf;
    const char* tree;
  };
  const Case cases[] = {
      {"{\\b bold}", "b 'bold'"},
      {"{\\pard\\plain Hello\\par}", "pard plain 'Hello' par"},
      {"{caf\\'e9s}", "'caf' 'e9 's'"},
      {"{\\'e9 x}", "'e9 ' x'"},
      {"{a\\{b\\}c}", "'a' '{' 'b' '}' 'c'"},
      {"{\\\\}", "'\\'"},
      {"{\\u8226 x}", "u8226 'x'"},
      {"{\\u8226\\'95}", "u8226 '95"},
      {"{a\tb}", "'a' tab 'b'"},
      {"{a\vb}", "'a' \v 'b'"},
      {"{one\\\ntwo}", "'one' par 'two'"},
      {"{one\ntwo}", "'one' 'two'"},
      {"{\\fonttbl\\f0 Arial;}", "fonttbl f0 'Arial' ;"},
      {"{\\u8226xyz\\par}", "u8226 'xyz' par"},
      {"{\\fs48\\fs2147483648 a\\fs-2147483648 b}", "fs48 'a' fs-2147483648 'b'"},
      {"{\\b0x\\b0 y}", "b0 'y'"},
      {"{x\\\r\ny}", "'x' par 'y'"},
      {"{\\rtf1{\\*\\unknownword data}text}", "rtf1 'text'"},
      {"{\\rtf1{\\*\\expandedcolortbl;;}}", "rtf1 {* expandedcolortbl ; ;}"},
      {"{\\rtf1 \\fs24Hello}", "rtf1"},
      {"x{\\b a}", "<none>"},
      // Groups the text leaves open close at its end, with what they hold.
      {"{\\b a", "b 'a'"},
      {"{\\b {a}", "b {'a'}"},
      {"{\\b a{\\i b", "b 'a' {i 'b'}"},
      {"{a\\par", "'a' par"},
      {"{a{\\*\\unknownword b", "'a'"},
      {"{a}{b}", "'a'"},
      {" \t\r\n{a}", "'a'"},
      {"{a\\ b}", "'a' 'b'"},
      // Spaces belong to the text around them; the one after a word ends it.
      {"{a  b \\b  c}", "'a  b ' b ' c'"},
      {"{ lead\\par  two  }", "' lead' par ' two  '"},
      {"{\\rtf1{\\*\\ x}y}", "rtf1 'y'"},
      {"{\\~x}", "~ 'x'"},
      {"{\\~ x}", "~ ' x'"},
      {"{a;b}", "'a' ; 'b'"},
      {"{\\u128512\\u-10179?}", "u128512 u-10179 '?'"},
      // A backslash and a character that is not a letter are one symbol; what follows is text.
      {"{soft hy\\-phen, e\\_mail x.}", "'soft hy' - 'phen, e' _ 'mail x.'"},
      {"{\\- x}", "- ' x'"},
      {"{\\'e9abc}", "'e9 'abc'"},
      {"{a\\{b\\\\c\\}d}", "'a' '{' 'b' '\\' 'c' '}' 'd'"},
      {"{\\*\\-x}", "* - 'x'"},
      // Symbols nobody knows go alone.
      {"{a\\;b\\1c\\:d\\\te\\\xc3\xa9" "f}", "'a' 'b' 'c' 'd' 'e' 'f'"},
      {"{a\\'zzb\\'4}", "'a' 'zzb'"},
      {"{One\\line two\\line\\line three}", "'One' line 'two' line line 'three'"},
      // A parameter beyond 32 bits drops only its word.
      {"{\\fs99999999999 a\\b b}", "'a' b 'b'"},
      // Document information never becomes text.
      {"{\\rtf1{\\info{\\title T}{\\author A}}body}", "rtf1 'body'"},
      {"\\rtf1", "<none>"},
      {"}", "<none>"},
      {"", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.rtf), c.tree) << c.rtf;
}

TEST(GroupParser, BoundsNesting) {
  std::string deep(kMaxGroupDepth - 1, '{');
  deep += "x" + std::string(kMaxGroupDepth - 1, '}');
  EXPECT_NE(Parse(deep.c_str()), "<none>");
  std::string tooDeep(kMaxGroupDepth + 1, '{');
  tooDeep += "x" + std::string(kMaxGroupDepth + 1, '}');
  EXPECT_EQ(Parse(tooDeep.c_str()), "<none>");
  std::string huge(200000, '{');
  EXPECT_EQ(Parse(huge.c_str()), "<none>");
}

// Tokens freed on another thread than the one that made them, and trees made after their threads
// ended, read the same.
TEST(GroupParser, TreesOutliveTheThreadsThatMadeThem) {
  const char* rtf = "{\\rtf1{\\fonttbl\\f0 A;}\\b bold {\\i x\\'e9}\\u8226 ? text of some length\\par}";
  const std::string expected = Parse(rtf);
  std::vector<std::unique_ptr<Group>> trees(4);
  std::vector<std::thread> threads;
  for (auto& tree : trees)
    threads.emplace_back([&tree, rtf] {
      for (int i = 0; i < 3; ++i) tree = ParseGroups(icu::UnicodeString::fromUTF8(rtf));
    });
  for (auto& t : threads) t.join();
  for (const auto& tree : trees) {
    ASSERT_TRUE(tree);
    EXPECT_EQ(Describe(*tree), expected);
  }
  std::thread([&trees] { trees.clear(); }).join();
  EXPECT_EQ(Parse(rtf), expected);
}

}  // namespace
}  // namespace bhtext::rtf
