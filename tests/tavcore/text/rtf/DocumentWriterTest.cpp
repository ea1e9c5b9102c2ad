#include <gtest/gtest.h>

#include <stdexcept>

#include "tavcore/text/rtf/DocumentWriter.h"
#include "tests/tavcore/text/rtf/RecordingReader.h"

namespace bhtext::rtf {
namespace {

using icu::UnicodeString;
using testing::Utf8;

constexpr const char* kEmptyHead =
    "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl}{\\colortbl;}{\\*\\expandedcolortbl;}{\\*\\listtable}{\\*"
    "\\listoverridetable}"
    "\\uc1";

std::string Body(DocumentWriter& writer) {
  std::string all = Utf8(writer.EndDocument());
  size_t at = all.find("\\uc1");
  return at == std::string::npos ? all : all.substr(at + 4, all.size() - at - 5);
}

TEST(DocumentWriter, EmptyDocuments) {
  DocumentWriter fresh;
  EXPECT_TRUE(fresh.EndDocument().isEmpty());
  DocumentWriter writer;
  writer.BeginDocument();
  EXPECT_EQ(Utf8(writer.EndDocument()), std::string(kEmptyHead) + "}");
}

TEST(DocumentWriter, EscapesText) {
  DocumentWriter writer;
  writer.BeginDocument();
  writer.SetFont(u"Café");
  writer.AddText(
      UnicodeString::fromUTF8("a\\b{c}é\xef\x80\x80\xf0\x90\x80\x80"
                              "a"));
  writer.AddTabs(0);
  writer.AddTabs(2);
  std::string all = Utf8(writer.EndDocument());
  EXPECT_NE(all.find("{\\fonttbl\\f0\\fnil Caf\\u233 ?;}"), std::string::npos) << all;
  EXPECT_NE(all.find("\\f0 a\\\\b\\{c\\}\\u233 ?\\u-4096 ?\\u-10240 ?\\u-9216 ?a\\tab\\tab}"),
            std::string::npos)
      << all;
}

TEST(DocumentWriter, WritesTheWorkedExampleWithUnsetColoursAsDefault) {
  DocumentWriter w;
  w.BeginDocument();
  w.SetPaperWidth(0);
  w.SetLeftMargin(0);
  w.SetRightMargin(0);
  w.SetTopMargin(0);
  w.SetBottomMargin(0);
  w.BeginParagraph();
  w.ResetParagraph();
  w.SetLeftIndent(0);
  w.SetFirstLineIndent(0);
  w.SetRightIndent(0);
  w.SetAlignment(0);
  w.SetParagraphSpacing(true, 0);
  w.SetParagraphSpacing(false, 0);
  w.SetLineSpacing(2, 1);
  w.SetAdditionalLineSpacing(0);
  w.SetDefaultTabInterval(0);
  w.SetFont(u"ArialMT");
  w.BoldOff();
  w.ItalicOff();
  w.UnderlineOff();
  w.StrikethroughOff();
  w.SetFontSize(12);
  w.SetCharacterSpacing(0);
  w.SetTextColor({0, 0, 0, 1});
  w.SetStrokeWidth(0);
  w.SetStrokeColor({0, 0, 0, 1});
  w.ClearScript();
  w.ClearUnderlineColor();
  w.ClearHighlightColor();
  w.ClearBackgroundColor();
  w.LigaturesOn();
  w.AddText(u"Hello");
  w.BeginParagraph();
  std::string all = Utf8(w.EndDocument());
  EXPECT_EQ(all,
            "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fnil ArialMT;}{\\colortbl;\\red0\\green0\\blue0;}"
            "{\\*\\expandedcolortbl;\\csgenericrgb\\c0\\c0\\c0\\c100000;}{\\*\\listtable}{\\*"
            "\\listoverridetable}\\uc1"
            "\\paperw0\\margl0\\margr0\\margt0\\margb0\\pard\\li0\\fi0\\ri0\\ql\\sb0\\sa0\\sl240\\slmult1\\sl"
            "leading0"
            "\\pardeftab0\\f0\\b0\\i0\\ul0\\strike0\\fs24\\expnd0\\expndtw0\\cf1\\strokewidth0\\strokec1\\nos"
            "upersub"
            "\\ulc0\\highlight0\\cb0\\CocoaLigature1 Hello\\par}");
}

TEST(DocumentWriter, WritesOperations) {
  struct Case {
    void (*call)(DocumentWriter&);
    const char* body;
  };
  const Case cases[] = {
      {[](DocumentWriter& w) { w.AddTabStop(36, 0); }, "\\tx720"},
      {[](DocumentWriter& w) { w.AddTabStop(36, 3); }, "\\tqdec\\tx720"},
      {[](DocumentWriter& w) { w.SetLineSpacing(2, 1.5); }, "\\sl360\\slmult1"},
      {[](DocumentWriter& w) { w.SetLineSpacing(1, 14); }, "\\sl280\\slmult0"},
      {[](DocumentWriter& w) { w.SetLineSpacing(0, 14); }, "\\sl-280\\slmult0"},
      {[](DocumentWriter& w) { w.SetCharacterSpacing(0.5); }, "\\expnd2\\expndtw10"},
      {[](DocumentWriter& w) { w.SetCharacterSpacing(-0.3); }, "\\expnd-1\\expndtw-6"},
      {[](DocumentWriter& w) { w.SetParagraphSpacing(false, 6.5); }, "\\sa130"},
      {[](DocumentWriter& w) { w.SetSuperscript(1); }, "\\super"},
      {[](DocumentWriter& w) { w.SetSuperscript(3); }, "\\super3"},
      {[](DocumentWriter& w) { w.SetSubscript(2); }, "\\sub2"},
      {[](DocumentWriter& w) { w.SmallCapsOn(); }, "\\AppleTypeServices\\AppleTypeServicesF2424833"},
      {[](DocumentWriter& w) { w.MonospacedNumbersOn(); }, "\\AppleTypeServices\\AppleTypeServicesF393216"},
      {[](DocumentWriter& w) { w.MonospacedNumbersOff(); }, "\\AppleTypeServices"},
      {[](DocumentWriter& w) { w.SetShadowOffset(1, -2); }, "\\shadx20\\shady-40"},
      {[](DocumentWriter& w) { w.SetShadowOpacity(0.5); }, "\\shado127"},
      {[](DocumentWriter& w) { w.SetUnderlineStyle(5); }, "\\uldashdd"},
      {[](DocumentWriter& w) { w.SetAlignment(9); }, "\\ql"},
      {[](DocumentWriter& w) { w.SetPaperWidth(1e300); }, "\\paperw2147483647"},
      {[](DocumentWriter& w) {
         w.BeginParagraph();
         w.BeginParagraph();
         w.AddText(u"a");
       },
       "\\par a"},
      {[](DocumentWriter& w) {
         w.AddText(u"Hello");
         w.BoldOn();
         w.AddText(u"World");
       },
       " Hello\\b World"},
      {[](DocumentWriter& w) { w.SetList(3); }, "\\ls0"},
  };
  for (const Case& c : cases) {
    DocumentWriter w;
    w.BeginDocument();
    c.call(w);
    EXPECT_EQ(Body(w), c.body);
  }
}

TEST(DocumentWriter, ClampsColoursInTheTables) {
  DocumentWriter w;
  w.BeginDocument();
  w.SetTextColor({1, 0.5f, 0, 1});
  w.SetTextColor({2, -1, 0, 1});
  std::string all = Utf8(w.EndDocument());
  EXPECT_NE(all.find("{\\colortbl;\\red255\\green127\\blue0;\\red255\\green0\\blue0;}"), std::string::npos)
      << all;
  EXPECT_NE(
      all.find("\\csgenericrgb\\c100000\\c50000\\c0\\c100000;\\csgenericrgb\\c100000\\c0\\c0\\c100000;"),
      std::string::npos)
      << all;
  EXPECT_NE(all.find("\\cf1\\cf2"), std::string::npos);
}

std::string ListTables(void (*setup)(DocumentWriter&)) {
  DocumentWriter w;
  w.BeginDocument();
  setup(w);
  std::string all = Utf8(w.EndDocument());
  size_t from = all.find("{\\*\\listtable"), to = all.find("\\uc1");
  return all.substr(from, to - from);
}

TEST(DocumentWriter, WritesListTables) {
  struct Case {
    const char* text;
    const char* levelText;
    const char* levelNumbers;
  };
  const Case cases[] = {
      {"{0}.", "{\\leveltext\\leveltemplateid1 \\'02\\'00.;}", "{\\levelnumbers \\'01;}"},
      {"{0}.{1}.", "{\\leveltext\\leveltemplateid1 \\'04\\'00.\\'01.;}", "{\\levelnumbers \\'01\\'03;}"},
      {"Step {0}", "{\\leveltext\\leveltemplateid1 \\'06Step \\'00;}", "{\\levelnumbers \\'06;}"},
      {"{{0}}", "{\\leveltext\\leveltemplateid1 \\'03\\{0\\};}", "{\\levelnumbers;}"},
      {"{{{0}}}", "{\\leveltext\\leveltemplateid1 \\'03\\{\\'00\\};}", "{\\levelnumbers \\'02;}"},
      {"", "{\\leveltext\\leveltemplateid1 \\'00;}", "{\\levelnumbers;}"},
      {"{7}", "{\\leveltext\\leveltemplateid1 \\'01\\'07;}", "{\\levelnumbers \\'01;}"},
      {"é{0}", "{\\leveltext\\leveltemplateid1 \\'02\\u233 ?\\'00;}", "{\\levelnumbers \\'02;}"},
  };
  for (const Case& c : cases) {
    DocumentWriter w;
    w.BeginDocument();
    w.BeginList(0);
    w.AddListLevel(0, 2, 0, UnicodeString::fromUTF8(c.text), false, 1);
    std::string all = Utf8(w.EndDocument());
    EXPECT_NE(all.find(std::string("{\\listlevel\\levelnfc0\\levelnfcn0\\leveljc0\\leveljcn0\\levelfollow0"
                                   "\\levelstartat1") +
                       c.levelText + c.levelNumbers + "}"),
              std::string::npos)
        << c.text << "\n"
        << all;
  }

  EXPECT_EQ(ListTables([](DocumentWriter& w) {
              w.BeginList(5);
              w.BeginList(2);
              w.BeginList(5);
              w.AddListLevel(7, 1, 1, u"{0}", false, 1);
            }),
            "{\\*\\listtable{\\list\\listid2\\listtemplateid2\\listhybrid}{"
            "\\list\\listid1\\listtemplateid1\\listhybrid}}"
            "{\\*\\listoverridetable{\\listoverride\\listid2\\listoverridecount0\\ls2}"
            "{\\listoverride\\listid1\\listoverridecount0\\ls1}}");

  DocumentWriter bad;
  bad.BeginDocument();
  bad.BeginList(0);
  bad.AddListLevel(0, 2, 0, u"{99999999999}", false, 1);
  EXPECT_THROW(bad.EndDocument(), std::out_of_range);
}

TEST(DocumentWriter, MapsListLevelCodes) {
  struct Case {
    int follow, style;
    bool bullet;
    const char* words;
  };
  const Case cases[] = {
      {2, 3, true, "\\levelnfc23\\levelnfcn23\\leveljc0\\leveljcn0\\levelfollow0"},
      {1, 0, false, "\\levelnfc0\\levelnfcn0\\leveljc0\\leveljcn0\\levelfollow1"},
      {0, 11, false, "\\levelnfc0\\levelnfcn0\\leveljc0\\leveljcn0\\levelfollow2"},
      {0, 2, false, "\\levelnfc5\\levelnfcn5\\leveljc0\\leveljcn0\\levelfollow2"},
      {0, 10, false, "\\levelnfc61\\levelnfcn61\\leveljc0\\leveljcn0\\levelfollow2"},
  };
  for (const Case& c : cases) {
    DocumentWriter w;
    w.BeginDocument();
    w.BeginList(0);
    w.AddListLevel(0, c.follow, c.style, u"{0}", c.bullet, 1);
    EXPECT_NE(Utf8(w.EndDocument()).find(c.words), std::string::npos) << c.words;
  }
}

TEST(DocumentWriter, WritesListMarkers) {
  DocumentWriter w;
  w.BeginDocument();
  w.AddListText({0, 0, 0, 1}, 24, u"1.");
  w.AddListText({0, 0, 0, 1}, 19.5, u"2.");
  w.AddListText({0, 0, 0, 1}, 19.4, u"3.");
  EXPECT_EQ(Body(w), "{\\listtext\\cf1\\fs48 1.}{\\listtext\\cf1\\fs40 2.}{\\listtext\\cf1\\fs38 3.}");
}

TEST(DocumentWriter, SecondBeginKeepsTheFirstDocument) {
  DocumentWriter w;
  w.BeginDocument();
  w.SetFont(u"A");
  w.EndDocument();
  w.BeginDocument();
  w.SetFont(u"B");
  EXPECT_NE(Utf8(w.EndDocument()).find("{\\fonttbl\\f0\\fnil A;\\f1\\fnil B;}"), std::string::npos);
}

}  // namespace
}  // namespace bhtext::rtf
