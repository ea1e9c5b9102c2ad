#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <stdexcept>
#include <thread>

#include "tavcore/text/rtf/TokenProvider.h"

namespace bhtext::rtf {
namespace {

using namespace tokens;
using icu::UnicodeString;

UnicodeString U(const char* s) { return UnicodeString::fromUTF8(s); }

std::unique_ptr<TokenBase> Get(const char* word, UnicodeString* remainder = nullptr) {
  UnicodeString rest;
  auto token = TokenProvider::GetToken(U(word), rest);
  if (remainder) *remainder = rest;
  return token;
}

// The control-word table as regular expressions, in order of trial. The indexed lookup must give
// exactly what a trial of these patterns gives.
struct Pattern {
  const char* regex;
  TokenType type;
};
const Pattern kPatterns[] = {
    {"slleading(-?[0-9]+)", TokenType::AdditionalLineSpacing},
    {"q(l|c|j|r)", TokenType::Alignment},
    {"AppleTypeServices", TokenType::AppleTypeServices},
    {"AppleTypeServicesF([0-9]+)", TokenType::AppleTypeServicesF},
    {"cb([0-9]+)", TokenType::BackgroundColor},
    {"b(0?)", TokenType::Bold},
    {"brdrnil", TokenType::BorderNil},
    {"brdrs", TokenType::BorderSingleWidth},
    {"clcbpat([0-9]+)", TokenType::CellBackgroundColor},
    {"clbrdr(l|r|t|b)", TokenType::CellBorder},
    {"brdrcf([0-9]+)", TokenType::CellBorderColor},
    {"brdrw(-?[0-9]+)", TokenType::CellBorderWidth},
    {"cell", TokenType::CellEnd},
    {"clmrg", TokenType::CellMerge},
    {"clpad(l|r|t|b)(-?[0-9]+)", TokenType::CellPad},
    {"cellx(-?[0-9]+)", TokenType::CellRightEdge},
    {"expnd(tw)?(-?[0-9]+)", TokenType::CharacterSpacing},
    {"nosupersub", TokenType::ClearScript},
    {"(ansi)?cpg([0-9]+)", TokenType::CodePage},
    {"(red|green|blue)([0-9]+)", TokenType::ColorComponent},
    {"cscmyk", TokenType::ColorSpaceCMYK},
    {"csgenericrgb", TokenType::ColorSpaceGenericRGB},
    {"csgray", TokenType::ColorSpaceGrayscale},
    {"cspthree", TokenType::ColorSpaceP3},
    {"cssrgb", TokenType::ColorSpaceSRGB},
    {"colortbl", TokenType::ColorTable},
    {"(ansi|mac|pca|pc)", TokenType::DefaultCharacterSet},
    {"deff([0-9]+)", TokenType::DefaultFont},
    {"rtf([0-9]+)", TokenType::DocumentVersion},
    {"bullet", TokenType::Bullet},
    {"emdash", TokenType::EmDash},
    {"endash", TokenType::EnDash},
    {"c(-?[0-9]+)", TokenType::ExpandedColorComponent},
    {"expandedcolortbl", TokenType::ExpandedColorTable},
    {"\\*", TokenType::ExtendedMarker},
    {"cf([0-9]+)", TokenType::FillColor},
    {"fi(-?[0-9]+)", TokenType::FirstLineIndent},
    {"f([0-9]+)", TokenType::Font},
    {"fcharset([0-9]+)", TokenType::FontCharacterSet},
    {"f(nil|roman|swiss|modern|script|decor|tech|bidi)", TokenType::FontFamily},
    {"fs(-?[0-9]+)", TokenType::FontSize},
    {"fonttbl", TokenType::FontTable},
    {"'([a-fA-F0-9]{2})(.*)", TokenType::HexCharacter},
    {"highlight([0-9]+)", TokenType::HighlightColor},
    {"intbl", TokenType::InTable},
    {"i(0?)", TokenType::Italic},
    {"li(-?[0-9]+)", TokenType::LeftIndent},
    {"lquote", TokenType::LeftQuote},
    {"ldblquote", TokenType::LeftDoubleQuote},
    {"levelfollow([0-9]+)", TokenType::LevelFollow},
    {"ilvl([0-9]+)", TokenType::LevelIndex},
    {"leveljc(n)?([0-9]+)", TokenType::LevelJustification},
    {"levelnumbers", TokenType::LevelNumbers},
    {"levelnfc(n)?([0-9]+)", TokenType::LevelNumberType},
    {"levelstartat([0-9]+)", TokenType::LevelStartAt},
    {"leveltemplateid([0-9]+)", TokenType::LevelTemplate},
    {"leveltext", TokenType::LevelText},
    {"CocoaLigature([0-9]+)", TokenType::Ligatures},
    {"line", TokenType::LineBreak},
    {"sl(-?[0-9]+)", TokenType::LineSpacing},
    {"slmult([0-9]+)", TokenType::LineSpacingMode},
    {"list", TokenType::List},
    {"listhybrid", TokenType::ListHybrid},
    {"listid([0-9]+)", TokenType::ListID},
    {"ls([0-9]+)", TokenType::ListIndex},
    {"listlevel", TokenType::ListLevel},
    {"listname", TokenType::ListName},
    {"listoverride", TokenType::ListOverride},
    {"listoverridecount([0-9]+)", TokenType::ListOverrideCount},
    {"listoverridetable", TokenType::ListOverrideTable},
    {"listsimple([0-9]+)", TokenType::ListSimple},
    {"listtable", TokenType::ListTable},
    {"listtemplateid([0-9]+)", TokenType::ListTemplate},
    {"listtext", TokenType::ListText},
    {"cocoartf([0-9]+)", TokenType::MacRTF},
    {"nestcell", TokenType::NestedCellEnd},
    {"nestrow", TokenType::NestedRowEnd},
    {"marg(l|r|t|b)(-?[0-9]+)", TokenType::Margin},
    {"~(.*)", TokenType::NonBreakingSpace},
    {"-", TokenType::OptionalHyphen},
    {"_", TokenType::NonBreakingHyphen},
    {"paperw(-?[0-9]+)", TokenType::PaperWidth},
    {"par", TokenType::ParagraphBreak},
    {"pard", TokenType::ParagraphReset},
    {"s(a|b)(-?[0-9]+)", TokenType::ParagraphSpacing},
    {"pardeftab(-?[0-9]+)", TokenType::ParDefTab},
    {"([{}\\\\])(.*)", TokenType::PlainText},
    {"ri(-?[0-9]+)", TokenType::RightIndent},
    {"rquote", TokenType::RightQuote},
    {"rdblquote", TokenType::RightDoubleQuote},
    {"row", TokenType::RowEnd},
    {"plain", TokenType::RunReset},
    {"shad(0?)", TokenType::Shadow},
    {"shadc([0-9]+)", TokenType::ShadowColor},
    {"shado(-?[0-9]+)", TokenType::ShadowOpacity},
    {"shadx(-?[0-9]+)", TokenType::ShadowPosX},
    {"shady(-?[0-9]+)", TokenType::ShadowPosY},
    {"shadr(-?[0-9]+)", TokenType::ShadowRadius},
    {"strike(0?)", TokenType::Strikethrough},
    {"strikec([0-9]+)", TokenType::StrikethroughColor},
    {"strokec([0-9]+)", TokenType::StrokeColor},
    {"strokewidth(-?[0-9]+)", TokenType::StrokeThickness},
    {"stylesheet", TokenType::StyleSheet},
    {"sub([0-9]*)", TokenType::Subscript},
    {"super([0-9]*)", TokenType::Superscript},
    {"trowd", TokenType::TableRowDefinition},
    {"trgaph(-?[0-9]+)", TokenType::TableRowHorizontalGap},
    {"trleft(-?[0-9]+)", TokenType::TableRowLeft},
    {"tab", TokenType::TabCharacter},
    {"tx(-?[0-9]+)", TokenType::TabStop},
    {"tqc", TokenType::TabStopCenter},
    {"tqdec", TokenType::TabStopDecimal},
    {"tqr", TokenType::TabStopRight},
    {"ul(0|none|d|dash|dashd|dashdd)?", TokenType::Underline},
    {"ulc([0-9]+)", TokenType::UnderlineColor},
    {"u(-?[0-9]+)(.*)", TokenType::UnicodeCharacter},
    {"uc([0-9]+)", TokenType::UnicodeCharacterPlaceholder},
    {"\\x{000B}", TokenType::VerticalTab},
};

TEST(TokenProvider, IndexAgreesWithTheTablePatterns) {
  ASSERT_EQ(std::size(kPatterns), 118u);
  std::vector<std::unique_ptr<icu::RegexPattern>> compiled;
  for (const Pattern& p : kPatterns) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    compiled.emplace_back(icu::RegexPattern::compile(U(p.regex), 0, error, status));
    ASSERT_TRUE(U_SUCCESS(status)) << p.regex;
  }
  // Every word of the table with many tails, and words that are near misses.
  std::vector<std::string> stems = {"slleading",
                                    "ql",
                                    "qc",
                                    "qj",
                                    "qr",
                                    "qx",
                                    "AppleTypeServices",
                                    "AppleTypeServicesF",
                                    "cb",
                                    "b",
                                    "brdrnil",
                                    "brdrs",
                                    "clcbpat",
                                    "clbrdrl",
                                    "clbrdrb",
                                    "clbrdrx",
                                    "brdrcf",
                                    "brdrw",
                                    "cell",
                                    "clmrg",
                                    "clpadl",
                                    "clpadt",
                                    "cellx",
                                    "expnd",
                                    "expndtw",
                                    "nosupersub",
                                    "ansicpg",
                                    "cpg",
                                    "ansi",
                                    "mac",
                                    "pca",
                                    "pc",
                                    "red",
                                    "green",
                                    "blue",
                                    "cscmyk",
                                    "csgenericrgb",
                                    "csgray",
                                    "cspthree",
                                    "cssrgb",
                                    "colortbl",
                                    "rtf",
                                    "bullet",
                                    "emdash",
                                    "endash",
                                    "c",
                                    "expandedcolortbl",
                                    "*",
                                    "cf",
                                    "fi",
                                    "f",
                                    "fcharset",
                                    "deff",
                                    "fnil",
                                    "froman",
                                    "fbidi",
                                    "fs",
                                    "fonttbl",
                                    "'",
                                    "'e9",
                                    "'E9",
                                    "'g0",
                                    "'9",
                                    "highlight",
                                    "intbl",
                                    "i",
                                    "li",
                                    "lquote",
                                    "ldblquote",
                                    "ldblquot",
                                    "levelfollow",
                                    "ilvl",
                                    "leveljc",
                                    "leveljcn",
                                    "levelnumbers",
                                    "levelnfc",
                                    "levelnfcn",
                                    "levelstartat",
                                    "leveltemplateid",
                                    "leveltext",
                                    "CocoaLigature",
                                    "sl",
                                    "slmult",
                                    "list",
                                    "listhybrid",
                                    "listid",
                                    "ls",
                                    "listlevel",
                                    "listname",
                                    "listoverride",
                                    "listoverridecount",
                                    "listoverridetable",
                                    "listsimple",
                                    "listtable",
                                    "listtemplateid",
                                    "listtext",
                                    "cocoartf",
                                    "margl",
                                    "margb",
                                    "~",
                                    "paperw",
                                    "par",
                                    "pard",
                                    "sa",
                                    "sb",
                                    "pardeftab",
                                    "{",
                                    "}",
                                    "\\",
                                    "ri",
                                    "rquote",
                                    "rdblquote",
                                    "row",
                                    "plain",
                                    "shad",
                                    "shadc",
                                    "shado",
                                    "shadx",
                                    "shady",
                                    "shadr",
                                    "strike",
                                    "strikec",
                                    "strokec",
                                    "strokewidth",
                                    "stylesheet",
                                    "sub",
                                    "super",
                                    "trowd",
                                    "trgaph",
                                    "trleft",
                                    "tab",
                                    "tx",
                                    "tqc",
                                    "tqdec",
                                    "tqr",
                                    "ul",
                                    "ulnone",
                                    "uld",
                                    "uldash",
                                    "uldashd",
                                    "uldashdd",
                                    "ulc",
                                    "u",
                                    "uc",
                                    "\v",
                                    "B",
                                    "Par",
                                    "finil",
                                    "Fonttbl",
                                    "",
                                    "-",
                                    "_",
                                    "line",
                                    "0",
                                    "\xc3\xa9"};
  std::vector<std::string> tails = {"",     "0",     "1",        "00",    "24",    "-4",
                                    "-",    "--1",   "x",        "12x",   "-3913", "8226x",
                                    "0x",   "abc",   " ",        "\n",    "1\n",   "1\xe2\x80\xa8",
                                    "\x0b", "1\x0c", "\xc3\xa9", "99999", "01"};
  int checked = 0;
  for (const std::string& stem : stems)
    for (const std::string& tail : tails) {
      UnicodeString word = U((stem + tail).c_str());
      TokenType expected = TokenType::None;
      UnicodeString expectedRemainder;
      for (size_t i = 0; i < compiled.size(); ++i) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(compiled[i]->matcher(word, status));
        if (m && m->matches(status)) {
          expected = kPatterns[i].type;
          if (expected == TokenType::UnicodeCharacter || expected == TokenType::HexCharacter ||
              expected == TokenType::PlainText)
            expectedRemainder = m->group(2, status);
          if (expected == TokenType::NonBreakingSpace) expectedRemainder = m->group(1, status);
          break;
        }
      }
      UnicodeString remainder;
      std::unique_ptr<TokenBase> token;
      try {
        token = TokenProvider::GetToken(word, remainder);
      } catch (const std::out_of_range&) {
        continue;  // checked separately
      }
      std::string utf8;
      word.toUTF8String(utf8);
      EXPECT_EQ(token ? token->GetType() : 0, Type(expected)) << "word '" << utf8 << "'";
      EXPECT_EQ(remainder, expectedRemainder) << "word '" << utf8 << "'";
      ++checked;
    }
  EXPECT_GT(checked, 3000);
}

TEST(TokenProvider, ReadsValuesAndWritesThemBack) {
  struct Case {
    const char* word;
    TokenType type;
    const char* rtf;
  };
  const Case cases[] = {
      {"b", TokenType::Bold, "b"},
      {"b0", TokenType::Bold, "b0"},
      {"deff1", TokenType::DefaultFont, "deff1"},
      {"ul", TokenType::Underline, "ul"},
      {"ulnone", TokenType::Underline, "ul0"},
      {"ul0", TokenType::Underline, "ul0"},
      {"uldash", TokenType::Underline, "uldash"},
      {"par", TokenType::ParagraphBreak, "par"},
      {"pard", TokenType::ParagraphReset, "pard"},
      {"pardeftab720", TokenType::ParDefTab, "pardeftab720"},
      {"fs25", TokenType::FontSize, "fs25"},
      {"fs-4", TokenType::FontSize, "fs-4"},
      {"expnd6", TokenType::CharacterSpacing, "expnd6\\expndtw30"},
      {"expndtw30", TokenType::CharacterSpacing, "expnd6\\expndtw30"},
      {"expnd1", TokenType::CharacterSpacing, "expnd1\\expndtw5"},
      {"expndtw1", TokenType::CharacterSpacing, "expnd0\\expndtw1"},
      {"li-360", TokenType::LeftIndent, "li-360"},
      {"ansicpg1252", TokenType::CodePage, "ansicpg1252"},
      {"cpg1252", TokenType::CodePage, "cpg1252"},
      {"levelnfc23", TokenType::LevelNumberType, "levelnfc23"},
      {"levelnfcn300", TokenType::LevelNumberType, "levelnfcn0"},
      {"leveljc3", TokenType::LevelJustification, "leveljc0"},
      {"qj", TokenType::Alignment, "qj"},
      {"sub", TokenType::Subscript, "sub"},
      {"sub0", TokenType::Subscript, "sub0"},
      {"super3", TokenType::Superscript, "super3"},
      {"shad", TokenType::Shadow, "shad"},
      {"shad0", TokenType::Shadow, "shad0"},
      {"shado128", TokenType::ShadowOpacity, "shado128"},
      {"c50000", TokenType::ExpandedColorComponent, "c50000"},
      {"c7", TokenType::ExpandedColorComponent, "c6"},
      {"red255", TokenType::ColorComponent, "red255"},
      {"fnil", TokenType::FontFamily, "fnil"},
      {"'E9", TokenType::HexCharacter, "'e9"},
      {"u-3913", TokenType::UnicodeCharacter, "u-3913"},
      {"*", TokenType::ExtendedMarker, "*"},
      {"fonttbl", TokenType::FontTable, "fonttbl"},
      {"clpadt-40", TokenType::CellPad, "clpadt-40"},
      {"margb720", TokenType::Margin, "margb720"},
      {"sb120", TokenType::ParagraphSpacing, "sb120"},
      {"\v", TokenType::ParagraphBreak, "\v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    auto token = Get(c.word);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->GetType(), Type(c.type));
    EXPECT_EQ(token->ToRtf(), U(c.rtf));
  }
  EXPECT_DOUBLE_EQ(static_cast<FontSize&>(*Get("fs25")).value, 12.5);
  EXPECT_DOUBLE_EQ(static_cast<ParDefTab&>(*Get("pardeftab720")).value, 36.0);
  EXPECT_DOUBLE_EQ(static_cast<CharacterSpacing&>(*Get("expnd1")).value, 0.25);
  EXPECT_EQ(static_cast<Alignment&>(*Get("qj")).value, Alignment::Justified);
  EXPECT_EQ(static_cast<HexCharacter&>(*Get("'e9")).value, 233);
  // Every opacity byte comes back unchanged.
  for (int v = 0; v <= 255; ++v) {
    std::string w = "shado" + std::to_string(v);
    EXPECT_EQ(Get(w.c_str())->ToRtf(), U(w.c_str()));
  }
  EXPECT_EQ(Alignment(7).ToRtf(), U("ql"));
}

TEST(TokenProvider, HandsBackRemaindersAndRejectsNearMisses) {
  UnicodeString rest;
  auto u = Get("u8226x", &rest);
  ASSERT_TRUE(u);
  EXPECT_EQ(static_cast<UnicodeCharacter&>(*u).value, 8226);
  EXPECT_EQ(rest, U("x"));
  auto hex = Get("'e9abc", &rest);
  ASSERT_TRUE(hex);
  EXPECT_EQ(rest, U("abc"));
  auto brace = Get("{x", &rest);
  ASSERT_TRUE(brace);
  EXPECT_EQ(static_cast<PlainText&>(*brace).GetText(), U("{"));
  EXPECT_EQ(rest, U("x"));
  auto nbsp = Get("~abc", &rest);
  ASSERT_TRUE(nbsp);
  EXPECT_TRUE(nbsp->IsText());
  EXPECT_EQ(rest, U("abc"));
  for (const char* miss : {"b1", "B", "Par", "Fonttbl", "finil", "cb-1", "'e", "fs24Hello", ""})
    EXPECT_FALSE(Get(miss, &rest)) << miss;
  EXPECT_TRUE(rest.isEmpty());
  EXPECT_THROW(Get("fs99999999999"), std::out_of_range);
  EXPECT_THROW(Get("u-2147483649"), std::out_of_range);
  EXPECT_EQ(static_cast<UnicodeCharacter&>(*Get("u-2147483648")).value, INT32_MIN);
}

// A word's number is read straight from its digits: the 32-bit limits and their neighbours, for
// the integer, unsigned and scaled kinds, as ToInt takes them.
TEST(TokenProvider, NumbersAtTheEdgesOf32Bits) {
  struct Case {
    const char* word;
    bool fits;
    double value;
  };
  const Case cases[] = {
      {"u2147483647", true, 2147483647.0},
      {"u2147483648", false, 0},
      {"u-2147483648", true, -2147483648.0},
      {"u-2147483649", false, 0},
      {"u0002147483647", true, 2147483647.0},
      {"cf2147483647", true, 2147483647.0},
      {"cf2147483648", false, 0},
      {"fs2147483647", true, 1073741823.5},
      {"fs-2147483648", true, -1073741824.0},
      {"fs-2147483649", false, 0},
  };
  for (const Case& c : cases) {
    if (!c.fits) {
      EXPECT_THROW(Get(c.word), std::out_of_range) << c.word;
      continue;
    }
    auto token = Get(c.word);
    ASSERT_TRUE(token) << c.word;
    double value = 0;
    if (auto* u = dynamic_cast<UnicodeCharacter*>(token.get())) value = u->value;
    if (auto* f = dynamic_cast<FillColor*>(token.get())) value = f->value;
    if (auto* s = dynamic_cast<FontSize*>(token.get())) value = s->value;
    EXPECT_EQ(value, c.value) << c.word;
  }
}

TEST(Group, DestinationFlattenAndEscaping) {
  Group g;
  g.Add(std::make_unique<ExtendedMarker>());
  g.Add(std::make_unique<ExpandedColorTable>());
  EXPECT_EQ(g.GetDestinationType(), 33);
  EXPECT_EQ(Group().GetDestinationType(), 0);

  Group outer;
  outer.AddText(u"A");
  auto nested = std::make_unique<Group>();
  nested->AddText(u"B");
  auto inner = std::make_unique<Group>();
  inner->AddText(u"C");
  nested->Add(std::move(inner));
  nested->AddText(u"D");
  outer.Add(std::move(nested));
  outer.AddText(u"E");
  outer.Flatten();
  UnicodeString all;
  for (auto& t : outer.tokens) {
    ASSERT_EQ(t->GetType(), 4);
    all += static_cast<PlainText&>(*t).GetText();
  }
  EXPECT_EQ(all, U("ABCDE"));

  EXPECT_EQ(PlainText(U("a\\b{c}")).ToRtf(), U("a\\\\b\\{c\\}"));
  EXPECT_EQ(ToUnicodeString(-42), U("-42"));
  EXPECT_EQ(ToUnicodeString(0), U("0"));
}

TEST(TokenProvider, ConcurrentFirstLookups) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      UnicodeString rest;
      auto t = TokenProvider::GetToken(u"fs24", rest);
      if (t && t->GetType() == Type(TokenType::FontSize)) ++good;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 8);
}

}  // namespace
}  // namespace bhtext::rtf
