#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tavcore/text/base/TextLog.h"
#include "tavcore/text/rtf/DocumentReader.h"
#include "tests/tavcore/text/rtf/RecordingReader.h"

namespace bhtext::rtf {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::RecordingReader;

constexpr const char* kHead =
    "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss Helvetica;}"
    "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}";

std::vector<std::string> ContentOf(const std::string& body, bool cocoa = false) {
  RecordingReader reader;
  std::string rtf = kHead;
  if (cocoa) rtf += "\\cocoartf2639";
  rtf += body + "}";
  reader.ReadRtf(rtf.c_str());
  auto content = reader.Content();
  // Drop the default font report that opens every read.
  if (!content.empty() && content.front() == "Font Helvetica") content.erase(content.begin());
  return content;
}

TEST(DocumentReader, NeedsAFontTable) {
  RecordingReader reader;
  reader.ReadRtf("{\\rtf1 Hello\\par}");
  EXPECT_TRUE(reader.calls.empty());
  reader.Read(nullptr);
  EXPECT_TRUE(reader.calls.empty());
}

TEST(DocumentReader, ReportsTheDocumentInOrder) {
  RecordingReader reader;
  reader.ReadRtf("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\fs24 caf\\'e9\\par}");
  EXPECT_THAT(reader.calls, ElementsAre("Font Helvetica", "Font Helvetica", "FontSize 12", "Text caf",
                                        "Text é", "Flush", "ParagraphBreak", "Flush"));
}

TEST(DocumentReader, DecodesBytesByCodePageAndFont) {
  RecordingReader reader;
  reader.ReadRtf("{\\rtf1\\ansi\\ansicpg932{\\fonttbl\\f0 A;}\\'93\\'d5}");
  EXPECT_THAT(reader.Content(), ElementsAre("Font A", "Text \xe6\x83\x87"));  // one character: 惇

  RecordingReader cyrillic;
  cyrillic.ReadRtf(
      "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 A;}{\\f1\\fcharset204 B;}{\\f2\\fcharset2 Symbol;}}"
      "\\f1\\'c0\\f0\\'c0\\f2\\'c0}");
  // A font without a character set reads in the document's code page; the Symbol font's bytes are its
  // signs (0xC0: aleph).
  EXPECT_THAT(cyrillic.Content(), ElementsAre("Font A", "Font B", "Text А", "Font A", "Text À", "Font Symbol",
                                              "Text \xe2\x84\xb5"));

  // The "default" character set is the document's code page, wherever a font of another set left the
  // converter; with no code page, the "\\ansi" one (1252), whatever the process's locale.
  RecordingReader byDefault;
  byDefault.ReadRtf(
      "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset1 D;}}"
      "\\f0\\'c0\\f1\\'c0}");
  EXPECT_THAT(byDefault.Content(), ElementsAre("Font A", "Font A", "Text À", "Font D", "Text А"));
  RecordingReader plain;
  plain.ReadRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 A;}{\\f1\\fcharset1 D;}}\\'93x\\f1\\'94}");
  EXPECT_THAT(plain.Content(),
              ElementsAre("Font A", "Text \xe2\x80\x9c", "Text x", "Font D", "Text \xe2\x80\x9d"));
}

TEST(DocumentReader, AppliesTheFallbackCount) {
  EXPECT_THAT(ContentOf("\\uc1\\u8220\\'93"), ElementsAre("Text \xe2\x80\x9c"));
  EXPECT_THAT(ContentOf("\\u8220?x"), ElementsAre("Text \xe2\x80\x9c", "Text x"));
  EXPECT_THAT(ContentOf("\\uc0\\u8220?"), ElementsAre("Text \xe2\x80\x9c", "Text ?"));
  EXPECT_THAT(ContentOf("{\\uc2 a}\\u8220?b"), ElementsAre("Text a", "Text \xe2\x80\x9c", "Text b"));
  EXPECT_THAT(ContentOf("\\u-3913?"), ElementsAre("Text \xef\x82\xb7"));
}

TEST(DocumentReader, FontNamesDropTheFallbacksOfUnicodeCharacters) {
  // The fallback count is 1 until a "\\uc" says otherwise, in the font table as in the text.
  RecordingReader reader;
  reader.ReadRtf(
      "{\\rtf1\\ansi\\ansicpg932{\\fonttbl\\f0 \\u26126?\\u26397?;\\f1\\uc2 M\\u26126\\'96\\'be;}"
      "\\f1 x}");
  EXPECT_THAT(reader.Content(), ElementsAre("Font \xe6\x98\x8e\xe6\x9c\x9d", "Font M\xe6\x98\x8e", "Text x"));
}

TEST(DocumentReader, InterpretsWords) {
  struct Case {
    std::string body;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"\\cb0", {"BackgroundColorReset"}},
      {"\\cb5", {"BackgroundColorReset"}},
      {"\\cb1", {"BackgroundColor (1,0,0,1)"}},
      {"\\cf5", {"FillColor (0,0,0,1)"}},
      {"\\cf2", {"FillColor (0,0,1,1)"}},
      {"\\highlight0\\highlight2", {"HighlightColorReset", "HighlightColor (0,0,1,1)"}},
      {"\\ulc0\\ulc1", {"UnderlineColorReset", "UnderlineColor (1,0,0,1)"}},
      {"\\tqr\\tx720", {"TabStop 36 1"}},
      {"\\tqr\\b", {"Bold"}},
      {"\\tx360\\tqc\\tx720\\tqdec\\tx1080", {"TabStop 18 0", "TabStop 36 2", "TabStop 54 3"}},
      {"\\shady20\\shadx40", {"ShadowOffset 2 1"}},
      {"\\shadx40", {}},
      {"\\sl-360", {"LineSpacing 0 -18"}},
      {"\\sl360\\slmult0", {"LineSpacing 1 18"}},
      {"\\sl240\\slmult1", {"LineSpacing 2 1"}},
      {"\\ri720", {"RightIndent 36"}},
      {"a;b", {"Text a", "Text ;", "Text b"}},
      {"{\\info{\\title T}}", {}},
      {"{\\listtext\\tab\\u8226 \\tab}", {}},
      {"\\emdash\\lquote\\rquote\\~", {"Text —", "Text ‘", "Text ’", "Text  "}},
      {"hy\\-phen e\\_mail", {"Text hy", "Text \u00ad", "Text phen e", "Text \u2011", "Text mail"}},
      {"One\\line two\\line\\line", {"Text One", "Text \u2028", "Text two", "Text \u2028", "Text \u2028"}},
      {"\\b\\b0\\i\\i0\\ul\\uldash\\ulnone",
       {"Bold", "BoldOff", "Italic", "ItalicOff", "Underline 1", "Underline 3", "Underline 0"}},
      {"\\super\\sub2", {"Superscript 1", "Subscript 2"}},
      {"a\vb", {"Text a", "ParagraphBreak", "Text b"}},
      {"a\tb", {"Text a", "Tab", "Text b"}},
      {"\\ls0\\ls7", {"ListNone", "ListNone"}},
      {"\\trowd\\intbl a\\cell\\row",
       {"RowBegin", "InTable", "Text a", "ParagraphBreak", "CellEnd", "RowEnd"}},
      {"\\f9", {"Font ArialMT"}},
  };
  for (const Case& c : cases) EXPECT_THAT(ContentOf(c.body), ElementsAreArray(c.calls)) << c.body;

  EXPECT_THAT(ContentOf("\\ri720", true), ElementsAre("RightIndent 401 cocoa"));
  EXPECT_THAT(ContentOf("{\\listtext\\tab\\u8226 \\tab}", true), ElementsAre("ListText •"));
}

// The symbol words of the standard: each is its one character, between the text around it, and a
// space after the word ends the word (it is no text). A word one letter longer is unknown and drops.
struct SymbolCase {
  const char* word;
  const char* character;  // UTF-8
};

class DocumentReaderSymbols : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(DocumentReaderSymbols, ReadEachAsItsCharacter) {
  const SymbolCase& c = GetParam();
  EXPECT_THAT(ContentOf(std::string("a\\") + c.word + " b"),
              ElementsAre("Text a", std::string("Text ") + c.character, "Text b"));
  EXPECT_THAT(ContentOf(std::string("a{\\") + c.word + "}b"),
              ElementsAre("Text a", std::string("Text ") + c.character, "Text b"));
  EXPECT_THAT(ContentOf(std::string("a\\") + c.word + "x b"), ElementsAre("Text a", "Text b"));
}

INSTANTIATE_TEST_SUITE_P(Words, DocumentReaderSymbols,
                         ::testing::Values(SymbolCase{"bullet", "\u2022"}, SymbolCase{"endash", "\u2013"},
                                           SymbolCase{"emdash", "\u2014"}, SymbolCase{"lquote", "\u2018"},
                                           SymbolCase{"rquote", "\u2019"}, SymbolCase{"ldblquote", "\u201c"},
                                           SymbolCase{"rdblquote", "\u201d"}),
                         [](const ::testing::TestParamInfo<SymbolCase>& info) {
                           return std::string(info.param.word);
                         });

TEST(DocumentReader, GroupsAreBracketed) {
  RecordingReader reader;
  reader.ReadRtf("{\\rtf1{\\fonttbl\\f0 A;}{x}}");
  EXPECT_THAT(reader.calls, ElementsAre("Font A", "GroupBegin", "Text x", "Flush", "GroupEnd", "Flush"));
}

TEST(DocumentReader, ReadsColourTables) {
  RecordingReader reader;
  reader.ReadRtf(
      "{\\rtf1{\\fonttbl\\f0 A;}{\\colortbl;\\red255\\green0\\blue0;;}"
      "{\\*\\expandedcolortbl;;\\cscmyk\\c0\\c0\\c0\\c100000;\\csgray\\c50000;}"
      "\\cf0\\cf1\\cf2\\cf3}");
  EXPECT_THAT(reader.Content(), ElementsAre("Font A", "FillColor (0,0,0,1)", "FillColor (1,0,0,1)",
                                            "FillColor (0,0,0,1)", "FillColor (0.5,0.5,0.5,1)"));
}

constexpr const char* kListDocument =
    "{\\rtf1\\ansi{\\fonttbl\\f0 A;}"
    "{\\*\\listtable{\\list\\listtemplateid1\\listhybrid"
    "{\\listlevel\\levelnfc0\\levelfollow0\\levelstartat3{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}"
    "{\\listlevel\\levelnfc23\\levelfollow1{\\leveltext\\'04\\'00.\\'01.;}{\\levelnumbers\\'01\\'03;}}"
    "\\listid42}"
    "{\\list\\listtemplateid2{\\listlevel\\levelnfc4\\levelfollow2{\\leveltext\\'02\\'00);}{\\levelnumbers\\'"
    "01;}}"
    "\\listid43}}"
    "{\\*\\listoverridetable{\\listoverride\\listid42\\listoverridecount0\\ls1}"
    "{\\listoverride\\listid43\\listoverridecount0\\ls2}{\\listoverride\\listid99\\ls3}}"
    "\\ls1\\ilvl1 a\\par\\ls2 b\\par\\ls3 c}";

TEST(DocumentReader, ReadsListsWithAndWithoutTheHybridMark) {
  RecordingReader reader;
  reader.ReadRtf(kListDocument);
  EXPECT_THAT(
      reader.Content(),
      ElementsAre("ListBegin", "ListLevel 0 2 0 {0}. number 3", "ListLevel 0 1 0 {0}.{1}. bullet 1",
                  "ListBegin", "ListLevel 1 0 6 {0}) number 1", "Font A", "List 0", "ListLevelIndex 1",
                  "Text a", "ParagraphBreak", "List 1", "Text b", "ParagraphBreak", "ListNone", "Text c"));
  // A second read keeps the first list index of a repeated id.
  reader.calls.clear();
  reader.ReadRtf(kListDocument);
  EXPECT_THAT(reader.Content(), ::testing::Contains("List 0"));
  EXPECT_THAT(reader.Content(), ::testing::Not(::testing::Contains("List 2")));
}

// Level numbers are 1-based positions into the level text; a position past the text's length
// (or before its start) marks nothing.
TEST(DocumentReader, LevelNumbersMarkOnlyPositionsInsideTheText) {
  struct Case {
    const char* numbers;
    const char* format;
  };
  const Case cases[] = {
      {"\\'01", "{0}.x"},                         // the first character
      {"\\'03", "0.{x}"},                         // the last character
      {"\\'04", "0.x"},                           // one past the end
      {"\\'05", "0.x"},        {"\\'00", "0.x"},  // before the start
      {"\\'01\\'04", "{0}.x"},
  };
  for (const Case& c : cases) {
    RecordingReader reader;
    const std::string rtf =
        std::string(
            "{\\rtf1{\\fonttbl\\f0 A;}{\\*\\listtable{\\list\\listtemplateid1{\\listlevel"
            "\\levelnfc0{\\leveltext\\'03\\'00.x;}{\\levelnumbers") +
        c.numbers +
        ";}}\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
        "\\ls1 a\\par}";
    reader.ReadRtf(rtf.c_str());
    EXPECT_THAT(reader.Content(),
                ::testing::Contains(std::string("ListLevel 0 2 0 ") + c.format + " number 1"))
        << c.numbers;
  }
}

TEST(DocumentReader, ReaderWithoutListsGetsNoListCalls) {
  RecordingReader reader;
  reader.keepLists = false;
  reader.ReadRtf(kListDocument);
  for (const auto& call : reader.calls) EXPECT_EQ(call.rfind("List ", 0), std::string::npos) << call;
}

TEST(DocumentReader, ListTableWithoutOverridesIsNotRead) {
  RecordingReader reader;
  reader.ReadRtf("{\\rtf1{\\fonttbl\\f0 A;}{\\*\\listtable{\\list\\listhybrid{\\listlevel}\\listid1}}}");
  EXPECT_THAT(reader.Content(), ElementsAre("Font A"));
}

std::vector<std::string>& Logged() {
  static std::vector<std::string> lines;
  return lines;
}

int RecordLog(const char* format, ...) {
  Logged().push_back(format);
  return 0;
}

TEST(DocumentReader, BaseReaderReadsAnythingQuietly) {
  SetLogHooks(&RecordLog, &RecordLog, &RecordLog, &RecordLog);
  Logged().clear();
  for (const char* rtf :
       {kListDocument, "{\\rtf1 no font table}",
        // Level numbers and indexes far outside what the list table holds.
        "{\\rtf1{\\fonttbl\\f0 A;}{\\*\\listtable{\\list{\\listlevel{\\leveltext\\'ff\\'00;}"
        "{\\levelnumbers\\'00\\'ff;}}\\listid7}}{\\listoverridetable{\\listoverride"
        "\\listid7\\ls1}}\\ls1\\ilvl2000000000\\ls99 x\\par}",
        "{\\rtf1{\\fonttbl\\f0 A;}\\f99\\cf99\\u99999999999 \\fs-5\\sl-1\\'zz x}"}) {
    auto root = ParseGroups(icu::UnicodeString::fromUTF8(rtf));
    ASSERT_TRUE(root) << rtf;
    DocumentReader reader;
    EXPECT_NO_THROW(reader.Read(root.get())) << rtf;
  }
  SetLogHooks(nullptr, nullptr, nullptr, nullptr);
  EXPECT_THAT(Logged(), ::testing::IsEmpty());
}

TEST(DocumentReader, SkipTokenHidesAGroupEntirely) {
  struct Skipper : RecordingReader {
    bool SkipToken(const tokens::IToken& t) override { return t.GetType() == 2; }
  } reader;
  reader.ReadRtf("{\\rtf1{\\fonttbl\\f0 A;}a{\\b x}b}");
  EXPECT_THAT(reader.calls, ElementsAre("Font A", "Text a", "Text b", "Flush"));
}

}  // namespace
}  // namespace bhtext::rtf

namespace bhtext::rtf {
namespace {

TEST(DocumentReader, UnassignedBytesFallBackToTheDocumentCodePage) {
  // 0xAA is unassigned in code page 1253 (Greek) and is "ª" in 1252; 0xE1 is Greek alpha.
  testing::RecordingReader reader;
  reader.ReadRtf("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fcharset161 G;}\\f0\\'e1\\'aa}");
  EXPECT_THAT(reader.Content(), ::testing::ElementsAre("Font G", "Font G", "Text \xce\xb1\xc2\xaa"));
}

}  // namespace
}  // namespace bhtext::rtf

namespace bhtext::rtf {
namespace {

// The text of a body, paragraphs a line each and tabs as tabs.
class TextReader : public DocumentReader {
 public:
  std::string text;
  void OnText(const UnicodeString& t) override { t.toUTF8String(text); }
  void OnTab() override { text += '\t'; }
  void OnParagraphBreak() override { text += '\n'; }
};

std::string TextOfBody(const std::string& body) {
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}{\\f1\\fnil\\fcharset2 Symbol;}"
      "{\\f2\\fnil\\fcharset204 Arial;}{\\f3\\fnil\\fcharset2 Wingdings;}{\\f4\\froman\\fcharset0 Symbol;}"
      "{\\f5\\fnil\\fcharset2 Webdings;}{\\f6 Plain;}{\\f7\\fcharset2  symbol ;}}" +
      body + "}";
  TextReader reader;
  auto root = ParseGroups(icu::UnicodeString::fromUTF8(rtf));
  reader.Read(root.get());
  return reader.text;
}

// A font chosen inside a group is the group's own: its code page and its signs end with the group, and
// the text after the group reads in the font around it (nested groups each put theirs back; a group
// that chooses no font reads in its parent's). Only the Symbol font's signs are characters of the public
// table, whatever set the table gives it; the other symbol fonts keep the private-use code of each byte
// or letter (U+F000 plus it), as Word and LibreOffice give them. A space is a space in every font.
TEST(DocumentReader, AFontsSignsAndCodePageEndWithItsGroup) {
  const struct {
    const char* body;
    const char* text;
  } cases[] = {
      {"{\\f1 abg} abg", "\u03b1\u03b2\u03b3 abg"},
      {"\\f0{\\pntext\\f1\\'B7\\tab}list \\ldblquote item\\rdblquote\\par{\\pntext\\f1\\'B7\\tab}second\\par "
       "after",
       "\u2022\tlist \u201citem\u201d\n\u2022\tsecond\nafter"},
      {"caf\\'e9 {\\f2 \\'cc\\'e8\\'f0} caf\\'e9", "caf\u00e9 \u041c\u0438\u0440 caf\u00e9"},
      {"{\\f2\\'cc}\\'cc", "\u041c\u00cc"},  // the group's bytes are decoded in the group's font
      {"{\\f2 \\'cc\\par \\'cc}\\'cc", "\u041c\n\u041c\u00cc"},
      {"{\\f1 a{\\f2 \\'cc}b}c\\'e9", "\u03b1\u041c\u03b2c\u00e9"},
      {"{\\f1 a{\\f0 b}c}d", "\u03b1b\u03c7d"},
      {"\\f1{a}b{\\f0 c}d", "\u03b1\u03b2c\u03b4"},
      {"{\\f1 a\\f0 b}c", "\u03b1bc"},
      {"{\\f3 J}J{\\f5 a}a", "\uf04aJ\uf061a"},
      // Symbol letters, bytes and characters; the same in a Symbol font of the Western set, and in one
      // whose name the table spells otherwise.
      {"\\f1 a b\\'20g\\'B7\\u-3913 ?\\u183 ?", "\u03b1 \u03b2 \u03b3\u2022\u2022\u2022"},
      {"\\f4 a b\\'20g\\'B7\\u-3913 ?\\u183 ?", "\u03b1 \u03b2 \u03b3\u2022\u2022\u2022"},
      {"\\f7 a\\'B7", "\u03b1\u2022"},
      // Word's and WordPad's Wingdings bullets: a small square, an arrowhead, a tick.
      {"{\\pntext\\f3\\'A7\\tab}{\\pntext\\f3\\'D8\\tab}{\\pntext\\f3\\'FC\\tab}end",
       "\uf0a7\t\uf0d8\t\uf0fc\tend"},
      {"\\f3 a b\\'20\\u-3929 ?\\u8226 ?", "\uf061 \uf062 \uf0a7\u2022"},
      // A font without a set reads in the document's code page, neither the signs nor the code page of the
      // one before; so does a font the table lacks, and the run after "\\plain".
      {"\\f1 a\\f6 a\\'e9", "\u03b1a\u00e9"},
      {"\\f2 \\'cc\\f6 \\'cc", "\u041c\u00cc"},
      {"\\f2 \\'cc\\f9 \\'cc", "\u041c\u00cc"},
      {"{\\f2 \\'cc\\plain \\'cc}\\'cc", "\u041c\u00cc\u00cc"},
      {"{\\f1 a\\plain a}a", "\u03b1aa"},
      // The letters after a "\\u" character's fallback are the font's.
      {"{\\f1\\uc2\\u183 ??bg}b", "\u2022\u03b2\u03b3b"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextOfBody(c.body), c.text) << c.body;
}

// A list level's bullet in the Symbol font is its sign, as LibreOffice writes one ("\\u183" in a Symbol
// font of the Western set); in another font the character stays.
TEST(DocumentReader, ListLevelsReadTheirBulletInTheirFont) {
  for (const auto& [font, format] : {std::pair{"\\f4", "\u2022"}, std::pair{"\\f1", "\u2022"},
                                     std::pair{"\\f0", "\u00b7"}, std::pair{"", "\u00b7"}}) {
    RecordingReader reader;
    reader.ReadRtf((std::string("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 Calibri;}{\\f1\\fcharset2 Symbol;}"
                                "{\\f4\\fcharset0 Symbol;}}{\\*\\listtable{\\list\\listhybrid{\\listlevel"
                                "\\levelnfc23{\\leveltext\\'01\\u183 ?;}{\\levelnumbers;}") +
                    font + "}\\listid7}}{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}x}")
                       .c_str());
    EXPECT_THAT(reader.Content(), ::testing::Contains(std::string("ListLevel 0 2 0 ") + format + " bullet 1"))
        << font;
  }
}

// A bullet whose level names a font the table lacks, and whose markers name none, is drawn by no font when
// it is a symbol font's private-use code (U+F020 to U+F0FF): it reads as a bullet. Any other character
// stays, and so does one whose font is known (the table's, or a marker's) and a numbered level's text.
TEST(DocumentReader, ABulletWhoseFontIsGoneReadsAsABullet) {
  const struct {
    const char* level;
    const char* marker;  // the "\\listtext" marker's font words
    const char* format;
  } cases[] = {
      {"\\levelnfc23{\\leveltext\\'01\\u61471 ?;}{\\levelnumbers;}\\f10", "", "\uf01f"},
      {"\\levelnfc23{\\leveltext\\'01\\u61472 ?;}{\\levelnumbers;}\\f10", "", "\u2022"},
      {"\\levelnfc23{\\leveltext\\'01\\u61623 ?;}{\\levelnumbers;}\\f10", "", "\u2022"},
      {"\\levelnfc23{\\leveltext\\'01\\u-3929 ?;}{\\levelnumbers;}\\f10", "", "\u2022"},
      {"\\levelnfc23{\\leveltext\\'01\\u61695 ?;}{\\levelnumbers;}\\f10", "", "\u2022"},
      {"\\levelnfc23{\\leveltext\\'01\\u61696 ?;}{\\levelnumbers;}\\f10", "", "\uf100"},
      {"\\levelnfc23{\\leveltext\\'01\\u61623 ?;}{\\levelnumbers;}", "", "\u2022"},
      {"\\levelnfc23{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}\\f10", "", "\u2022"},
      {"\\levelnfc23{\\leveltext\\'01o;}{\\levelnumbers;}\\f10", "", "o"},
      {"\\levelnfc23{\\leveltext\\'01\\u61607 ?;}{\\levelnumbers;}\\f2", "", "\uf0a7"},
      {"\\levelnfc23{\\leveltext\\'01\\u61607 ?;}{\\levelnumbers;}\\f10", "\\f2", "\uf0a7"},
      {"\\levelnfc23{\\leveltext\\'01\\u61623 ?;}{\\levelnumbers;}\\f10", "\\f1", "\u2022"},
      {"\\levelnfc0{\\leveltext\\'03\\u61623 ?\\'00.;}{\\levelnumbers\\'02;}\\f10", "", "\uf0b7{0}."},
  };
  for (const auto& c : cases) {
    RecordingReader reader;
    reader.ReadRtf((std::string("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0 Calibri;}{\\f1\\fcharset2 Symbol;}"
                                "{\\f2\\fcharset2 Wingdings;}}{\\*\\listtable{\\list{\\listlevel") +
                    c.level + "}\\listid7}}{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}" +
                    "{\\listtext\\pard\\plain " + c.marker + " \\u61623\\'3f\\tab}\\ls1 x\\par}")
                       .c_str());
    const std::string kind =
        std::string(c.level).find("nfc23") != std::string::npos ? " bullet 1" : " number 1";
    EXPECT_THAT(reader.Content(), ::testing::Contains(std::string("ListLevel 0 2 0 ") + c.format + kind))
        << c.level << " " << c.marker;
  }
}

// Number type 255 shows no number: the level text keeps what stands around the number (LibreOffice's
// outline list, which holds every heading, has nothing around it).
TEST(DocumentReader, ALevelOfNumberType255ShowsNoNumber) {
  const struct {
    const char* level;
    const char* call;
  } cases[] = {
      {"\\levelnfc255{\\leveltext\\'01\\'00;}{\\levelnumbers\\'01;}", "ListLevel 0 2 0  number 1"},
      {"\\levelnfc255{\\leveltext\\'03(\\'00);}{\\levelnumbers\\'02;}", "ListLevel 0 2 0 () number 1"},
      {"\\levelnfc0{\\leveltext\\'03(\\'00);}{\\levelnumbers\\'02;}", "ListLevel 0 2 0 ({0}) number 1"},
      {"\\levelnfc4{\\leveltext\\'01\\'00;}{\\levelnumbers\\'01;}", "ListLevel 0 2 6 {0} number 1"},
  };
  for (const auto& c : cases) {
    RecordingReader reader;
    reader.ReadRtf((std::string("{\\rtf1\\ansi{\\fonttbl{\\f0 A;}}{\\*\\listtable{\\list{\\listlevel") +
                    c.level + "}\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}x}")
                       .c_str());
    EXPECT_THAT(reader.Content(), ::testing::Contains(std::string(c.call))) << c.level;
  }
}

}  // namespace
}  // namespace bhtext::rtf
