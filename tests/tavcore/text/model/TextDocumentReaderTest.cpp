#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tavcore/text/model/TextDocumentReader.h"
#include "tests/tavcore/text/model/ModelTestSupport.h"

namespace bhtext {
namespace {

using namespace testing;

std::unique_ptr<TextDocument> ReadRtf(const char* rtf) {
  TextDocumentReader reader;
  return reader.Read(U(rtf));
}

constexpr const char* kHead =
    "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639{\\fonttbl\\f0\\fnil Helvetica;\\f1\\fnil Menlo;}"
    "{\\colortbl;\\red255\\green0\\blue0;}";

std::unique_ptr<TextDocument> Body(const std::string& body) { return ReadRtf((kHead + body + "}").c_str()); }

TEST(TextDocumentReader, ParagraphsRunsAndFonts) {
  auto doc = Body("One\\par Two");
  EXPECT_EQ(Runs(*doc), "'One'|'Two'");
  EXPECT_EQ(S(doc->GetParagraph(0)->GetRun(0)->GetSettings().GetFont().GetPostScriptName()), "Helvetica");
  auto tabs = Body("a\\tab b");
  EXPECT_EQ(Runs(*tabs), "'a',<tab*1>,'b'");
  auto group = Body("{\\b bold} normal");
  EXPECT_EQ(Runs(*group), "'bold',' normal'");
  EXPECT_TRUE(group->GetParagraph(0)->GetRun(0)->GetSettings().GetFont().IsBold());
  EXPECT_FALSE(group->GetParagraph(0)->GetRun(1)->GetSettings().GetFont().IsBold());
  auto bold = Body("\\b\\f1 x\\plain\\f1 y");
  EXPECT_TRUE(bold->GetParagraph(0)->GetRun(0)->GetSettings().GetFont().IsBold());
  EXPECT_EQ(S(bold->GetParagraph(0)->GetRun(0)->GetSettings().GetFont().GetFamilyName()), "Menlo");
  EXPECT_FALSE(bold->GetParagraph(0)->GetRun(1)->GetSettings().GetFont().IsBold());
  EXPECT_TRUE(Body("Double-click to edit")->GetText().isEmpty());
  EXPECT_EQ(S(ReadRtf("not rtf")->GetText()), "");
  EXPECT_EQ(ReadRtf("not rtf")->GetParagraphCount(), 1u);
}

TEST(TextDocumentReader, Settings) {
  auto colours = Body("\\highlight1 a\\cb0 b\\cf1 c");
  const auto& runs = colours->GetParagraph(0)->Runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_TRUE(runs[0]->GetSettings().GetBackgroundColor().has_value());
  EXPECT_FALSE(runs[1]->GetSettings().GetBackgroundColor().has_value());
  EXPECT_EQ(runs[2]->GetSettings().GetFill()->GetColor(), (Color{1, 0, 0, 1}));

  struct Case {
    const char* body;
    int mode;
    double height;
  };
  for (const Case& c :
       {Case{"\\sl360\\slmult1 x", kLineHeightMultiple, 1.5},
        Case{"\\sl-240\\slmult0 x", kLineHeightExactly, 12}, Case{"\\sl240 x", kLineHeightAtLeast, 12}}) {
    auto doc = Body(c.body);
    EXPECT_EQ(doc->GetParagraph(0)->GetSettings().lineHeightMode, c.mode) << c.body;
    EXPECT_EQ(doc->GetParagraph(0)->GetSettings().lineHeight, c.height) << c.body;
  }
  auto indent = Body("\\ri720 x");
  EXPECT_EQ(indent->GetParagraph(0)->GetSettings().tailIndent, 401);
  EXPECT_EQ(indent->GetParagraph(0)->GetSettings().tailIndentFromLeadingEdge, 1);

  auto features = Body(
      "\\AppleTypeServices\\AppleTypeServicesF2424833 a\\AppleTypeServicesF393216 b"
      "\\AppleTypeServicesF393217 c\\AppleTypeServices d");
  const auto& f = features->GetParagraph(0)->Runs();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0]->GetSettings().GetCapitalization(), kSmallCaps);
  EXPECT_TRUE(f[1]->GetSettings().GetMonospacedNumbers());
  EXPECT_FALSE(f[2]->GetSettings().GetMonospacedNumbers());
  EXPECT_EQ(f[3]->GetSettings().GetCapitalization(), kCapsNone);
}

TEST(TextDocumentReader, StateDoesNotCarryOverBetweenReads) {
  TextDocumentReader reader;
  reader.Read(U((std::string(kHead) + "\\b x}").c_str()));
  auto second = reader.Read(U((std::string(kHead) + "\\f1 y}").c_str()));
  EXPECT_FALSE(second->GetParagraph(0)->GetRun(0)->GetSettings().GetFont().IsBold());
}

// The first paragraph's runs as text:flags, B bold and I italic.
std::string StyledRuns(const TextDocument& doc) {
  std::string out;
  for (const RunPtr& run : doc.GetParagraph(0)->Runs()) {
    const FontDescriptor& font = run->GetSettings().GetFont();
    out += (out.empty() ? "" : " ") + S(run->GetText());
    if (font.IsBold() || font.GetItalic())
      out += std::string(":") + (font.IsBold() ? "B" : "") + (font.GetItalic() ? "I" : "");
  }
  return out;
}

// A group gives back the run settings it found, whether it changes them before, after or only
// inside the groups it holds, and text after a change never joins the run before it.
TEST(TextDocumentReader, GroupsGiveBackTheSettingsTheyChange) {
  struct Case {
    const char* body;
    const char* runs;
  };
  const Case cases[] = {
      {"a{\\b b{\\i c}d}e", "a b:B c:BI d:B e"},
      {"{{\\b a}b}c", "a:B bc"},
      {"{\\b a{b}\\i c}d", "ab:B c:BI d"},
      {"{a{\\i b}\\b c}d", "a b:I c:B d"},
      {"{a{\\i b}c}d", "a b:I cd"},
      {"\\b a{\\plain b}c", "a:B b c:B"},
      {"a{\\b}b", "ab"},
      {"a{\\b b}c", "a b:B c"},
      {"a\\b b\\i c", "a b:B c:BI"},
      {"{\\i a{\\b b{\\i0 c}}}d", "a:I b:BI c:B d"},
  };
  for (const Case& c : cases) EXPECT_EQ(StyledRuns(*Body(c.body)), c.runs) << c.body;
}

TEST(PlainTextReader, Text) {
  rtf::PlainTextReader reader;
  EXPECT_EQ(S(reader.ReadText(U((std::string(kHead) + "one\\par two\\tab x\\par three}").c_str()))),
            "one\r\ntwox\r\nthree");
  EXPECT_TRUE(reader.ReadText(u"plain").isEmpty());
}

std::unique_ptr<TextDocument> ReadFixture(const char* name) {
  std::ifstream in(std::string(TAV_SOURCE_DIR) + "/tests/tavcore/text/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  TextDocumentReader reader;
  return reader.Read(U(s.str().c_str()));
}

std::vector<std::string> NonEmptyTexts(const TextDocument& doc) {
  std::vector<std::string> out;
  for (size_t i = 0; i < doc.GetParagraphCount(); ++i) {
    std::string t = S(doc.GetParagraph(static_cast<int>(i))->GetText());
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

const RunSettings* FindRun(const TextDocument& doc, const char* text) {
  for (size_t i = 0; i < doc.GetParagraphCount(); ++i)
    for (const RunPtr& run : doc.GetParagraph(static_cast<int>(i))->Runs())
      if (S(run->GetText()) == text) return &run->GetSettings();
  return nullptr;
}

TEST(LibreOfficeDocuments, ParagraphsAndRuns) {
  auto doc = ReadFixture("paragraphs.rtf");
  EXPECT_EQ(NonEmptyTexts(*doc),
            (std::vector<std::string>{"First paragraph.", "Second, with café and naïve.", "Третий абзац",
                                      "日本語のテキスト", "Smile 😀 done"}));
  auto formatting = ReadFixture("formatting.rtf");
  ASSERT_TRUE(FindRun(*formatting, "bold"));
  EXPECT_TRUE(FindRun(*formatting, "bold")->GetFont().IsBold());
  EXPECT_TRUE(FindRun(*formatting, "italic")->GetFont().GetItalic());
  EXPECT_TRUE(FindRun(*formatting, "under")->GetUnderline());
  EXPECT_TRUE(FindRun(*formatting, "both")->GetFont().IsBold());
  EXPECT_TRUE(FindRun(*formatting, "both")->GetFont().GetItalic());
  EXPECT_EQ(FindRun(*formatting, "red")->GetFill()->GetColor(), (Color{1, 0, 0, 1}));
  EXPECT_EQ(S(FindRun(*formatting, "mono")->GetFont().GetFamilyName()), "Liberation Mono");
  EXPECT_EQ(FindRun(*formatting, "big")->GetFontSize(), 24);
  EXPECT_EQ(FindRun(*formatting, "small")->GetFontSize(), 8);
}

TEST(LibreOfficeDocuments, ListsAndTables) {
  auto doc = ReadFixture("lists.rtf");
  EXPECT_EQ(NonEmptyTexts(*doc),
            (std::vector<std::string>{"Before", "one", "two", "three", "dot a", "dot b", "After"}));
  std::vector<ParagraphPtr> paragraphs;
  for (size_t i = 0; i < doc->GetParagraphCount(); ++i)
    if (!doc->GetParagraph(static_cast<int>(i))->GetText().isEmpty())
      paragraphs.push_back(doc->GetParagraph(static_cast<int>(i)));
  ASSERT_EQ(paragraphs.size(), 7u);
  const auto& one = paragraphs[1]->GetSettings();
  ASSERT_TRUE(one.IsListItem());
  ASSERT_LT(static_cast<size_t>(one.listIndex), doc->GetLists().size());
  const ListLevelStyle& numbered = doc->GetLists()[static_cast<size_t>(one.listIndex)][0];
  EXPECT_FALSE(numbered.IsBullet());
  EXPECT_EQ(S(numbered.GetMarkerTemplate()), "{0}.");
  const auto& dot = paragraphs[4]->GetSettings();
  ASSERT_TRUE(dot.IsListItem());
  EXPECT_TRUE(doc->GetLists()[static_cast<size_t>(dot.listIndex)][0].IsBullet());
  EXPECT_FALSE(paragraphs[0]->GetSettings().IsListItem());
  EXPECT_FALSE(paragraphs[6]->GetSettings().IsListItem());

  auto table = ReadFixture("table.rtf");
  EXPECT_EQ(NonEmptyTexts(*table), (std::vector<std::string>{"a1", "b1", "a2", "b2", "below"}));
  EXPECT_EQ(table->GetCellCount(), 4u);
  std::vector<int> cells;
  for (size_t i = 0; i < table->GetParagraphCount(); ++i) {
    auto p = table->GetParagraph(static_cast<int>(i));
    if (!p->GetText().isEmpty()) cells.push_back(p->GetSettings().tableCellIndex);
  }
  EXPECT_EQ(cells, (std::vector<int>{0, 1, 2, 3, -1}));
  EXPECT_GT(table->GetCell(1).left, 0);
  EXPECT_EQ(NonEmptyTexts(*ReadFixture("info.rtf")), std::vector<std::string>{"Body text only"});
}

// The non-empty lines of LibreOffice's text export of a fixture, without its byte-order mark.
std::vector<std::string> LibreOfficeLines(const char* name) {
  std::ifstream in(std::string(TAV_SOURCE_DIR) + "/tests/tavcore/text/fixtures/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string theirs = s.str();
  if (theirs.rfind("\xef\xbb\xbf", 0) == 0) theirs.erase(0, 3);
  std::vector<std::string> lines;
  std::istringstream text(theirs);
  for (std::string line; std::getline(text, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Shift+Enter breaks, soft and non-breaking hyphens as LibreOffice writes them: the text equals
// LibreOffice's own text export of the file. Its export ends a line as it ends a paragraph, and
// keeps the no-break space our reader reads as a space.
TEST(LibreOfficeDocuments, LineBreaksAndHyphensKeepTheirText) {
  auto doc = ReadFixture("breaks.rtf");
  EXPECT_EQ(NonEmptyTexts(*doc)[0], "One\u2028two\u2028\u2028three");
  std::string ours = S(doc->GetText());
  for (size_t at; (at = ours.find("\u2028")) != std::string::npos;) ours.replace(at, 3, "\n");
  std::ifstream in(std::string(TAV_SOURCE_DIR) + "/tests/tavcore/text/fixtures/breaks.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string theirs = s.str();
  if (theirs.rfind("\xef\xbb\xbf", 0) == 0) theirs.erase(0, 3);
  for (size_t at; (at = theirs.find("\u00a0")) != std::string::npos;) theirs.replace(at, 2, " ");
  while (!ours.empty() && ours.back() == '\n') ours.pop_back();
  while (!theirs.empty() && theirs.back() == '\n') theirs.pop_back();
  EXPECT_EQ(ours, theirs);
}

// pandoc's RTF: a list item's "\\bullet", and every symbol word of the standard written raw, reads
// as LibreOffice's text export of the file reads it (each word its character; a tab stays a tab).
TEST(LibreOfficeDocuments, SymbolWordsReadAsLibreOfficeReadsThem) {
  auto doc = ReadFixture("symbols.rtf");
  const std::vector<std::string> lines = LibreOfficeLines("symbols.txt");
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "\u2022\ta list item pandoc marks with a bullet");
  EXPECT_EQ(NonEmptyTexts(*doc), lines);
}

// A row definition right after another, before any cell's right edge (as a damaged document has
// it): each row has its own first cell, and every paragraph's cell is one the document holds, so the
// arrangement finds it.
TEST(TextDocumentReader, ARowDefinedTwiceInARowStillNamesItsCell) {
  for (const char* body :
       {"\\trowd\\trowd\\intbl a\\cell\\row b", "\\trowd\\intbl a\\cell\\trowd\\trowd\\intbl c\\cell\\row",
        "\\trowd\\cellx100\\trowd\\intbl a\\cell\\row"}) {
    SCOPED_TRACE(body);
    TextDocumentReader reader;
    auto doc = reader.Read(U((std::string("{\\rtf1{\\fonttbl\\f0 Arial;}") + body + "}").c_str()));
    ASSERT_TRUE(doc);
    for (size_t i = 0; i < doc->GetParagraphCount(); ++i)
      EXPECT_LT(doc->GetParagraph(static_cast<int>(i))->GetSettings().tableCellIndex,
                static_cast<int>(doc->GetCellCount()))
          << i;
  }
}

// A table inside a cell, as LibreOffice writes it ("\nestcell", "\itap2", the inner row's settings in
// "\*\nesttableprops" and a "\nonesttables" stand-in): every cell, inner or outer, is a paragraph of
// its own, as in LibreOffice's own text export of the file, and the inner cells' paragraphs stay in
// the outer cell that holds them.
TEST(LibreOfficeDocuments, NestedTableCellsStayApart) {
  auto doc = ReadFixture("nested.rtf");
  const std::vector<std::string> lines = LibreOfficeLines("nested.txt");
  ASSERT_EQ(lines, (std::vector<std::string>{"Outer 1", "Outer 2", "Outer 3", "Inner 1", "Inner 2", "Inner 3",
                                             "Inner 4", "Outer 3 after", "Outer 4", "After"}));
  EXPECT_EQ(NonEmptyTexts(*doc), lines);
  std::map<std::string, int> cells;
  for (size_t i = 0; i < doc->GetParagraphCount(); ++i) {
    auto p = doc->GetParagraph(static_cast<int>(i));
    cells[S(p->GetText())] = p->GetSettings().tableCellIndex;
  }
  EXPECT_GE(cells["Outer 3"], 0);
  for (const char* inner : {"Inner 1", "Inner 2", "Inner 3", "Inner 4", "Outer 3 after"})
    EXPECT_EQ(cells[inner], cells["Outer 3"]) << inner;
  EXPECT_NE(cells["Outer 4"], cells["Outer 3"]);
  EXPECT_EQ(cells["After"], -1);
}

}  // namespace
}  // namespace bhtext
