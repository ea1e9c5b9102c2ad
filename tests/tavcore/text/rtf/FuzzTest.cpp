// Mutated documents (fixed seed, fixed count) must never crash the parser or the reader, nor make
// either throw.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tavcore/text/rtf/DocumentReader.h"
#include "tavcore/text/rtf/DocumentWriter.h"
#include "tavcore/text/rtf/GroupParser.h"

namespace bhtext::rtf {
namespace {

class EverythingReader : public DocumentReader {
 public:
  size_t textLength = 0;
  int lists = 0;
  int OnListBegin() override { return lists++; }
  void OnText(const UnicodeString& t) override { textLength += static_cast<size_t>(t.length()); }
  void OnListText(const UnicodeString& t) override { textLength += static_cast<size_t>(t.length()); }
  bool IsInTable() override { return textLength % 2 == 0; }
};

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(TAV_SOURCE_DIR) + "/tests/tavcore/text/fixtures")) {
    if (entry.path().extension() != ".rtf") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    seeds.push_back(s.str());
  }
  seeds.push_back(
      "{\\rtf1\\ansi\\ansicpg932\\cocoartf2639{\\fonttbl\\f0\\fcharset128 A;\\f1\\fcharset204 B;}"
      "{\\colortbl;\\red1\\green2\\blue3;}{\\*\\expandedcolortbl;\\cscmyk\\c1\\c2\\c3\\c4;}"
      "{\\*\\listtable{\\list\\listhybrid{\\listlevel\\levelnfc23{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'"
      "01;}}"
      "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\ls1\\ilvl0{\\listtext\\tab\\u8226 "
      "\\tab}"
      "\\f0\\'93\\'d5\\f1\\'c0\\u8220\\'93\\uc2\\u1?? a\\tqr\\tx720\\shadx1\\shady2\\sl240\\slmult1 b\\par}");
  // Full of control symbols, as word processors write them.
  seeds.push_back(
      "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0 A;}\\f0 soft hy\\-phen\\_x\\~y\\\\z\\{w\\}v\\'e9u"
      "\\line t\\-\\-\\_\\~\\'41\\'42 s{\\*\\-r}\\par q\\line\\line p}");
  return seeds;
}

std::string Mutate(const std::string& seed, std::mt19937& rng) {
  static const char* const kPieces[] = {
      "{",     "}",    "\\",    ";",           "\\'",         "\\u",
      "\\uc9", "\\*",  "\\fs",  "99999999999", "-2147483649", "\\ls",
      "\\f",   "\\cf", "\\par", "\\'ff",       "\\listtext",  "{\\info{\\title x}}",
      "\r\n",  "\v",   "\t",    "\xc3",        "\xff",        "\\-",
      "\\_",   "\\~",  "\\\\",  "\\{",         "\\}",         "\\'e9",
      "\\line", "\\'", "\\'4"};
  std::string s = seed;
  int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits && !s.empty(); ++e) {
    size_t at = rng() % s.size();
    switch (rng() % 5) {
      case 0:
        s[at] = static_cast<char>(rng() & 0xff);
        break;
      case 1:
        s.erase(at, 1 + rng() % 16);
        break;
      case 2:
        s.insert(at, kPieces[rng() % std::size(kPieces)]);
        break;
      case 3:
        s.resize(at);
        break;
      case 4:
        s.insert(at, std::string(1 + rng() % 3, s[rng() % s.size()]));
        break;
    }
  }
  return s;
}

TEST(RtfFuzz, MutatedDocumentsNeverCrashOrThrow) {
  std::mt19937 rng(20261214);
  const auto seeds = Seeds();
  ASSERT_GE(seeds.size(), 5u);
  int parsed = 0;
  constexpr int kRounds = 3000;
  for (int i = 0; i < kRounds; ++i) {
    std::string doc = Mutate(seeds[i % seeds.size()], rng);
    // Bytes as Latin-1 and as UTF-8: invalid sequences must survive both.
    icu::UnicodeString text =
        (i % 2) ? icu::UnicodeString::fromUTF8(doc) : icu::UnicodeString(doc.data(), "latin1");
    ASSERT_NO_THROW({
      auto root = ParseGroups(text);
      if (root) {
        ++parsed;
        EverythingReader reader;
        reader.Read(root.get());
        DocumentReader plain;
        plain.Read(root.get());
      }
    }) << i;
  }
  EXPECT_GT(parsed, kRounds / 10);
}

// Text made of letters and control symbols only: every letter comes through, in order, and each
// symbol gives its own character (or nothing), never swallowing the letters after it.
TEST(RtfFuzz, LettersBetweenControlSymbolsAllSurvive) {
  struct Symbol {
    const char* rtf;
    const char* text;  // UTF-8
  };
  const Symbol symbols[] = {{"\\-", "\u00ad"}, {"\\_", "\u2011"}, {"\\~", " "},     {"\\\\", "\\"},
                            {"\\{", "{"},      {"\\}", "}"},      {"\\'e9", "é"}, {"\\'41", "A"},
                            {"\\:", ""},       {"\\|", ""},       {"\\'", ""}};
  class TextReader : public DocumentReader {
   public:
    icu::UnicodeString text;
    void OnText(const UnicodeString& t) override { text += t; }
  };
  // Letters of both cases: some are hexadecimal digits, some spell words the table knows.
  static const char kLetters[] = "abcdefxyzABCFlinepardtu";
  std::mt19937 rng(1812);
  for (int round = 0; round < 2000; ++round) {
    std::string body, expected;
    for (int piece = 1 + static_cast<int>(rng() % 12); piece > 0; --piece) {
      if (rng() % 2) {
        const Symbol& s = symbols[rng() % std::size(symbols)];
        body += s.rtf;
        expected += s.text;
        continue;
      }
      for (int n = 1 + static_cast<int>(rng() % 6); n > 0; --n) {
        char c = kLetters[rng() % (sizeof kLetters - 1)];
        // Hexadecimal digits right after "\'" are its byte, not letters of the text.
        if (body.ends_with("\\'") && std::isxdigit(static_cast<unsigned char>(c))) c = 'x';
        body += c;
        expected += c;
      }
    }
    const std::string rtf = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0 A;}\\f0 " + body + "}";
    auto root = ParseGroups(icu::UnicodeString::fromUTF8(rtf));
    ASSERT_TRUE(root) << rtf;
    TextReader reader;
    reader.Read(root.get());
    std::string got;
    reader.text.toUTF8String(got);
    ASSERT_EQ(got, expected) << rtf;
  }
}

TEST(RtfFuzz, HostileLevelTextsAndNumbers) {
  for (const char* rtf :
       {"{\\rtf1{\\fonttbl\\f0 A;}{\\*\\listtable{\\list{\\listlevel{\\leveltext\\'ff\\'00;}"
        "{\\levelnumbers\\'00\\'ff\\'05\\'05;}}\\listid7}}{\\listoverridetable{\\listoverride"
        "\\listid7\\ls1}}\\ls1 x}",
        "{\\rtf1{\\fonttbl\\f0 A;}\\u99999999999 \\uc99999999999 \\'zz\\f99999999999 x}",
        "{\\rtf1{\\fonttbl{\\f0\\cpg99999 A;}{\\f1\\fcharset255 B;}}\\f0\\'80\\f1\\'80}"}) {
    auto root = ParseGroups(icu::UnicodeString::fromUTF8(rtf));
    ASSERT_TRUE(root) << rtf;
    EverythingReader reader;
    EXPECT_NO_THROW(reader.Read(root.get()));
    EXPECT_GT(reader.textLength, 0u) << rtf;
  }
}

}  // namespace
}  // namespace bhtext::rtf
