// Writer output read back: by our own reader (every attribute the writer carries arrives at its
// handler) and by LibreOffice (the text survives; runs without a highlight get no background).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/Command.h"
#include "support/ScratchDir.h"
#include "tavcore/text/rtf/DocumentWriter.h"
#include "tests/tavcore/text/rtf/RecordingReader.h"

namespace bhtext::rtf {
namespace {

using testing::Col;
using ::testing::Contains;
using testing::Num;
using testing::Utf8;

// Records what the recording reader leaves out.
class FullReader : public testing::RecordingReader {
 public:
  icu::UnicodeString text;
  void OnText(const UnicodeString& t) override { text += t; }
  void OnAdditionalLineSpacing(double v) override { Log("AdditionalLineSpacing " + Num(v)); }
  void OnCharacterSpacing(double v) override { Log("CharacterSpacing " + Num(v)); }
  void OnDefaultTabWidth(double v) override { Log("DefaultTabWidth " + Num(v)); }
  void OnPaperWidth(double v) override { Log("PaperWidth " + Num(v)); }
  void OnMarginLeft(double v) override { Log("MarginLeft " + Num(v)); }
  void OnMarginRight(double v) override { Log("MarginRight " + Num(v)); }
  void OnMarginTop(double v) override { Log("MarginTop " + Num(v)); }
  void OnMarginBottom(double v) override { Log("MarginBottom " + Num(v)); }
  void OnParagraphSpacing(bool b, double v) override {
    Log(std::string(b ? "SpaceBefore " : "SpaceAfter ") + Num(v));
  }
  void OnShadowRadius(double v) override { Log("ShadowRadius " + Num(v)); }
  void OnShadowColor(const Color& c) override { Log("ShadowColor " + Col(c)); }
  void OnShadowOpacity(double v) override { Log("ShadowOpacity " + Num(v)); }
  void OnNoSuperSub() override { Log("NoSuperSub"); }
  void OnShadow() override { Log("Shadow"); }
  void OnShadowOff() override { Log("ShadowOff"); }
  void OnStrikethroughOff() override { Log("StrikethroughOff"); }
  void OnRunReset() override { Log("RunReset"); }
  void OnLeftIndent(double v) override { Log("LeftIndent " + Num(v)); }
  void OnFirstLineIndent(double v) override { Log("FirstLineIndent " + Num(v)); }
  void OnStrikethroughColor(const Color& c) override { Log("StrikethroughColor " + Col(c)); }
  void OnStrokeColor(const Color& c) override { Log("StrokeColor " + Col(c)); }
  void OnStrokeWidth(double v) override { Log("StrokeWidth " + Num(v)); }
  void OnFontFeature(int f) override { Log("FontFeature " + std::to_string(f)); }
  void OnFontFeaturesReset() override { Log("FontFeaturesReset"); }
  void OnLigatures() override { Log("Ligatures"); }
  void OnLigaturesOff() override { Log("LigaturesOff"); }
  void OnListTextColor(const Color& c) override { Log("ListTextColor " + Col(c)); }
  void OnListTextSize(int s) override { Log("ListTextSize " + std::to_string(s)); }
};

TEST(RtfRoundTrip, EveryWrittenAttributeReachesItsHandler) {
  DocumentWriter w;
  w.BeginDocument();
  w.BeginList(0);
  w.AddListLevel(0, 2, 3, u"{0})", false, 4);
  w.AddListLevel(0, 1, 0, u"\u2022", true, 1);
  // A character outside ASCII before a placeholder: its "?" fallback is no level text.
  w.AddListLevel(0, 2, 0, u"\u00a7{1}.", false, 1);
  w.SetPaperWidth(612);
  w.SetLeftMargin(1);
  w.SetRightMargin(2);
  w.SetTopMargin(3);
  w.SetBottomMargin(4);
  w.BeginParagraph();
  w.ResetParagraph();
  w.AddTabStop(36, 1);
  w.AddTabStop(72, 0);
  w.SetList(0);
  w.SetListLevel(1);
  w.AddListText({1, 0, 0, 1}, 24, u"\u2022");
  w.SetLeftIndent(18);
  w.SetFirstLineIndent(-9);
  w.SetRightIndent(5);
  w.SetAlignment(3);
  w.SetParagraphSpacing(true, 6);
  w.SetParagraphSpacing(false, 3);
  w.SetLineSpacing(2, 1.5);
  w.SetAdditionalLineSpacing(2);
  w.SetDefaultTabInterval(36);
  w.SetFont(u"Liberation Sans");
  w.BoldOn();
  w.ItalicOn();
  w.UnderlineOn();
  w.StrikethroughOn();
  w.SetFontSize(18);
  w.SetCharacterSpacing(1.5);
  w.SetTextColor({0, 0.5f, 1, 1});
  w.SetStrokeWidth(-2);
  w.SetStrokeColor({0, 1, 0, 1});
  w.SetSuperscript(2);
  w.SetUnderlineColor({1, 1, 0, 1});
  w.SetHighlightColor({1, 0, 1, 1});
  w.SetBackgroundColor({0, 1, 1, 1});
  w.LigaturesOff();
  w.SmallCapsOn();
  w.ShadowOn();
  w.SetShadowRadius(3);
  w.SetShadowColor({0.2f, 0.2f, 0.2f, 1});
  w.SetShadowOpacity(0.5);
  w.SetShadowOffset(1, 2);
  w.SetStrikethroughColor({1, 0, 0, 1});
  w.AddText(u"Caf\u00e9 {x}");
  w.AddTabs(1);
  w.SetSubscript(1);
  w.ClearHighlightColor();
  w.ClearBackgroundColor();
  w.ClearUnderlineColor();
  w.MonospacedNumbersOn();
  w.AddText(u"\U0001F600");
  w.BeginParagraph();
  w.ResetParagraph();
  w.ClearList();
  w.ResetRun();
  w.ClearScript();
  w.LigaturesOn();
  w.AddText(u"end");

  FullReader reader;
  auto root = ParseGroups(w.EndDocument());
  ASSERT_TRUE(root);
  reader.Read(root.get());
  const auto calls = reader.Content();
  for (const char* call : {"ListBegin",
                           "ListLevel 0 2 3 {0}) number 4",
                           "ListLevel 0 1 0 • bullet 1",
                           "ListLevel 0 2 0 §{1}. number 1",
                           "PaperWidth 612",
                           "MarginLeft 1",
                           "MarginRight 2",
                           "MarginTop 3",
                           "MarginBottom 4",
                           "ParagraphReset",
                           "TabStop 36 1",
                           "TabStop 72 0",
                           "List 0",
                           "ListLevelIndex 1",
                           "LeftIndent 18",
                           "FirstLineIndent -9",
                           "RightIndent 5",
                           "Alignment 3",
                           "SpaceBefore 6",
                           "SpaceAfter 3",
                           "LineSpacing 2 1.5",
                           "AdditionalLineSpacing 2",
                           "DefaultTabWidth 36",
                           "Font Liberation Sans",
                           "Bold",
                           "Italic",
                           "Underline 1",
                           "Strikethrough",
                           "FontSize 18",
                           "CharacterSpacing 1.5",
                           "FillColor (0,0.5,1,1)",
                           "StrokeWidth 2",
                           "StrokeColor (0,1,0,1)",
                           "Superscript 2",
                           "UnderlineColor (1,1,0,1)",
                           "HighlightColor (1,0,1,1)",
                           "BackgroundColor (0,1,1,1)",
                           "LigaturesOff",
                           "FontFeaturesReset",
                           "FontFeature 2424833",
                           "Shadow",
                           "ShadowRadius 3",
                           "ShadowColor (0.2,0.2,0.2,1)",
                           "ShadowOpacity 0.498039",
                           "ShadowOffset 1 2",
                           "StrikethroughColor (1,0,0,1)",
                           "Tab",
                           "Subscript 1",
                           "HighlightColorReset",
                           "BackgroundColorReset",
                           "UnderlineColorReset",
                           "FontFeature 393216",
                           "ParagraphBreak",
                           "ListNone",
                           "RunReset",
                           "NoSuperSub",
                           "Ligatures"})
    EXPECT_THAT(calls, Contains(call));
  EXPECT_EQ(reader.text, u"Caf\u00e9 {x}\U0001F600end");
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Converts with LibreOffice in a profile of the test's own.
std::string LibreOfficeConvert(const tavtest::ScratchDir& dir, const std::string& rtf, const char* format,
                               const char* extension) {
  std::ofstream(dir / "doc.rtf", std::ios::binary) << rtf;
  std::string command = "HOME=" + dir.path().string() +
                        " timeout 120 libreoffice -env:UserInstallation=file://" +
                        (dir / "profile").string() + " --headless --convert-to '" + format + "' --outdir " +
                        dir.path().string() + " " + (dir / "doc.rtf").string() + " >/dev/null 2>&1";
  tavtest::RunCommand(command);
  return Slurp(dir / (std::string("doc.") + extension));
}

// A line break within a paragraph is written the way word processors write it, and read back.
TEST(RtfRoundTrip, LineBreaksAreWrittenAsLineWords) {
  DocumentWriter w;
  w.BeginDocument();
  w.BeginParagraph();
  w.AddText(u"One\u2028two\u2028\u2028three");
  const icu::UnicodeString rtf = w.EndDocument();
  EXPECT_NE(Utf8(rtf).find("One\\line two\\line\\line three"), std::string::npos) << Utf8(rtf);
  FullReader reader;
  auto root = ParseGroups(rtf);
  ASSERT_TRUE(root);
  reader.Read(root.get());
  EXPECT_EQ(reader.text, u"One\u2028two\u2028\u2028three");
}

TEST(RtfRoundTrip, FontNamesOutsideAsciiComeBack) {
  DocumentWriter w;
  w.BeginDocument();
  w.BeginParagraph();
  w.SetFont(u"\uFF2D\uFF33 \u660E\u671D");
  w.AddText(u"x");
  FullReader reader;
  auto root = ParseGroups(w.EndDocument());
  ASSERT_TRUE(root);
  reader.Read(root.get());
  EXPECT_THAT(reader.Content(), ::testing::Contains("Font \xef\xbc\xad\xef\xbc\xb3 \xe6\x98\x8e\xe6\x9c\x9d"));
}

TEST(RtfRoundTrip, LibreOfficeReadsTheWriterOutput) {
  DocumentWriter w;
  w.BeginDocument();
  const char16_t* paragraphs[] = {u"First line",
                                  u"Caf\u00e9 na\u00efve \u2014 \u0422\u0435\u043a\u0441\u0442",
                                  u"\u65e5\u672c\u8a9e and \U0001F600", u"Braces {} and back\\slash",
                                  u"One\u2028two", u"soft hy\u00adphen, e\u2011mail"};
  for (const char16_t* p : paragraphs) {
    w.BeginParagraph();
    w.ResetParagraph();
    w.SetFont(u"Liberation Sans");
    w.BoldOff();
    w.SetFontSize(12);
    w.SetTextColor({0, 0, 0, 1});
    w.ClearHighlightColor();
    w.ClearBackgroundColor();
    w.AddText(p);
  }
  std::string rtf = Utf8(w.EndDocument());
  tavtest::ScratchDir dir;
  std::string text = LibreOfficeConvert(dir, rtf, "txt:Text (encoded):UTF8", "txt");
  if (text.rfind("\xef\xbb\xbf", 0) == 0) text.erase(0, 3);
  EXPECT_EQ(text,
            "First line\nCafé naïve — Текст\n日本語 and 😀\nBraces {} and back\\slash\nOne\ntwo\n"
            "soft hy\u00adphen, e\u2011mail\n");

  // A run without highlight or background must not turn black in LibreOffice.
  std::string flat = LibreOfficeConvert(dir, rtf, "fodt", "fodt");
  ASSERT_NE(flat.find("First line"), std::string::npos);
  EXPECT_EQ(flat.find("background-color=\"#000000\""), std::string::npos);
}

}  // namespace
}  // namespace bhtext::rtf

namespace bhtext::rtf {
namespace {

std::string Iconv(const std::string& bytes, const char* from) {
  tavtest::ScratchDir dir;
  std::ofstream(dir / "in", std::ios::binary) << bytes;
  return tavtest::RunChecked("iconv -f " + std::string(from) + " -t UTF-8 '" + (dir / "in").string() + "'");
}

// A bulleted list as WordPad writes one (its bullets in the Symbol font), a run in the Symbol font and one
// in a font of the "default" character set, whose bytes are the document's code page.
TEST(RtfFromWordPad, BulletsSymbolsAndDefaultFontsReadAsOtherProgramsReadThem) {
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}"
      "{\\f1\\fnil\\fcharset2 Symbol;}{\\f2\\fnil\\fcharset1 Arial;}}\r\n"
      "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
      "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720\\sa200"
      "\\sl276\\slmult1\\f0\\fs22\\lang9 First item\\par\r\n"
      "{\\pntext\\f1\\'B7\\tab}Second item\\par\r\n"
      "\\pard\\sa200\\sl276\\slmult1 Symbols: \\f1 a\\'A5\\'BC\\'2D\\'A2\\'B2\\'60\\'E6\\'F4\\'80\\f0  and "
      "\\f2 caf\\'E9 \\'93q\\'94 \\'96\\f0\\par\r\n}\r\n";
  FullReader reader;
  auto root = ParseGroups(icu::UnicodeString::fromUTF8(rtf));
  ASSERT_TRUE(root);
  reader.Read(root.get());
  const std::string ours = Utf8(reader.text);

  tavtest::ScratchDir dir;
  const std::string theirs = LibreOfficeConvert(dir, rtf, "txt:Text (encoded):UTF8", "txt");
  ASSERT_NE(theirs.find("First item"), std::string::npos) << "LibreOffice gave: " << theirs;
  const auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // The bullets: LibreOffice shows U+2022 before each item, and so do we.
  EXPECT_EQ(count(theirs, "\u2022"), 2u) << theirs;
  EXPECT_EQ(count(ours, "\u2022"), 2u) << ours;
  EXPECT_NE(ours.find("\u2022First item"), std::string::npos) << ours;  // the tab is told apart
  // Each bullet's group ends its font: the item after it is in the paragraph's own.
  EXPECT_NE(ours.find("\u2022Second item"), std::string::npos) << ours;
  EXPECT_NE(theirs.find("Second item"), std::string::npos) << theirs;
  EXPECT_EQ(ours.find("\uFFFD"), std::string::npos) << ours;
  // The Symbol font's signs, plain letters among them, as the public table names them (LibreOffice keeps
  // private-use codes, which only a Symbol font draws); bytes that name only a glyph of the font keep the
  // private-use codes that LibreOffice gives them.
  EXPECT_NE(ours.find("\u03B1\u221E\u2026\u2212\u2032\u2033\uF060\uF0E6\uF0F4\uF080"), std::string::npos) << ours;
  for (const char* glyph : {"\uF060", "\uF0E6", "\uF0F4", "\uF080"}) EXPECT_NE(theirs.find(glyph), std::string::npos);
  // The default set's bytes are the document's code page, as iconv reads code page 1252.
  EXPECT_NE(ours.find(Iconv("caf\xE9 \x93q\x94 \x96", "CP1252")), std::string::npos) << ours;
}

}  // namespace
}  // namespace bhtext::rtf
