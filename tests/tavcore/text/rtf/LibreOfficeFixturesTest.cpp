// Reads RTF that LibreOffice wrote from small HTML sources (tests/tavcore/text/fixtures) and checks
// that text, paragraphs, character attributes, lists and tables come out as in the source.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/tavcore/text/LibreOfficeText.h"
#include "tests/tavcore/text/rtf/RecordingReader.h"

namespace bhtext::rtf {
namespace {

using testing::Utf8;

struct Style {
  bool bold = false, italic = false, underline = false;
  Color color{0, 0, 0, 1};
  std::string font;
  double size = 12;
  friend bool operator==(const Style&, const Style&) = default;
};

struct TextRun {
  icu::UnicodeString text;
  Style style;
};

struct Paragraph {
  std::vector<TextRun> runs;
  int list = -1;
  int level = 0;
  bool inTable = false;
  std::string Text() const {
    std::string t;
    for (const TextRun& r : runs) t += Utf8(r.text);
    return t;
  }
};

// Keeps character state per group the way RTF scopes it.
class StyledReader : public DocumentReader {
 public:
  std::vector<Paragraph> paragraphs{1};
  std::vector<std::string> listFormats;
  int cells = 0, rows = 0;

  void OnGroupBegin() override { stack_.push_back(style_); }
  void OnGroupEnd() override {
    if (stack_.empty()) return;
    style_ = stack_.back();
    stack_.pop_back();
  }
  void OnRunReset() override {
    std::string font = style_.font;
    style_ = Style{};
    style_.font = font;
  }
  void OnBold() override { style_.bold = true; }
  void OnBoldOff() override { style_.bold = false; }
  void OnItalic() override { style_.italic = true; }
  void OnItalicOff() override { style_.italic = false; }
  void OnUnderline(int s) override { style_.underline = s != 0; }
  void OnFillColor(const Color& c) override { style_.color = c; }
  void OnFont(const UnicodeString& n) override { style_.font = Utf8(n); }
  void OnFontSize(double p) override { style_.size = p; }
  void OnText(const UnicodeString& t) override {
    auto& runs = paragraphs.back().runs;
    if (runs.empty() || !(runs.back().style == style_)) runs.push_back({"", style_});
    runs.back().text += t;
  }
  void OnTab() override { OnText(u"\t"); }
  void OnParagraphBreak() override { paragraphs.emplace_back(); }
  void OnParagraphReset() override {
    paragraphs.back().list = -1;
    paragraphs.back().level = 0;
    paragraphs.back().inTable = false;
  }
  int OnListBegin() override {
    listFormats.emplace_back();
    return static_cast<int>(listFormats.size()) - 1;
  }
  void OnListLevel(int list, int, int, const UnicodeString& format, bool, int) override {
    if (listFormats[list].empty()) listFormats[list] = Utf8(format);
  }
  void OnList(int i) override { paragraphs.back().list = i; }
  void OnListLevelIndex(int l) override { paragraphs.back().level = l; }
  void OnListNone() override { paragraphs.back().list = -1; }
  void OnInTable() override { paragraphs.back().inTable = true; }
  void OnCellEnd() override { ++cells; }
  void OnRowEnd() override { ++rows; }

  std::vector<Paragraph> NonEmpty() const {
    std::vector<Paragraph> out;
    for (const Paragraph& p : paragraphs)
      if (!p.Text().empty()) out.push_back(p);
    return out;
  }

 private:
  Style style_;
  std::vector<Style> stack_;
};

std::unique_ptr<StyledReader> ReadFixture(const char* name) {
  std::string rtf = texttest::Fixture(name);
  EXPECT_FALSE(rtf.empty()) << name;
  auto reader = std::make_unique<StyledReader>();
  auto root = ParseGroups(icu::UnicodeString::fromUTF8(rtf));
  EXPECT_TRUE(root) << name;
  reader->Read(root.get());
  return reader;
}

std::vector<std::string> Texts(const std::vector<Paragraph>& paragraphs) {
  std::vector<std::string> out;
  for (const Paragraph& p : paragraphs) out.push_back(p.Text());
  return out;
}

TEST(LibreOfficeFixtures, TextAndParagraphs) {
  auto reader = ReadFixture("paragraphs.rtf");
  EXPECT_THAT(Texts(reader->NonEmpty()),
              ::testing::ElementsAre("First paragraph.", "Second, with café and naïve.", "Третий абзац",
                                     "日本語のテキスト", "Smile 😀 done"));
}

const TextRun* FindRun(const std::vector<Paragraph>& paragraphs, const std::string& text) {
  for (const Paragraph& p : paragraphs)
    for (const TextRun& r : p.runs)
      if (Utf8(r.text) == text) return &r;
  return nullptr;
}

TEST(LibreOfficeFixtures, CharacterAttributes) {
  auto reader = ReadFixture("formatting.rtf");
  auto paragraphs = reader->NonEmpty();
  ASSERT_EQ(paragraphs.size(), 4u);
  struct Expect {
    const char* text;
    bool bold, italic, underline;
  };
  for (const Expect& e : {Expect{"Plain ", false, false, false}, Expect{"bold", true, false, false},
                          Expect{"italic", false, true, false}, Expect{"under", false, false, true},
                          Expect{"both", true, true, false}}) {
    const TextRun* run = FindRun(paragraphs, e.text);
    ASSERT_TRUE(run) << e.text;
    EXPECT_EQ(run->style.bold, e.bold) << e.text;
    EXPECT_EQ(run->style.italic, e.italic) << e.text;
    EXPECT_EQ(run->style.underline, e.underline) << e.text;
  }
  EXPECT_EQ(FindRun(paragraphs, "red")->style.color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(FindRun(paragraphs, "blue")->style.color, (Color{0, 0, 1, 1}));
  EXPECT_EQ(FindRun(paragraphs, "green")->style.color, (Color{0, 128 / 255.0f, 0, 1}));
  EXPECT_EQ(FindRun(paragraphs, "mono")->style.font, "Liberation Mono");
  EXPECT_EQ(FindRun(paragraphs, "sans")->style.font, "Liberation Sans");
  EXPECT_EQ(FindRun(paragraphs, "big")->style.size, 24);
  EXPECT_EQ(FindRun(paragraphs, "small")->style.size, 8);
  EXPECT_EQ(FindRun(paragraphs, "bold")->style.size, 12);
}

TEST(LibreOfficeFixtures, ListsWithoutTheHybridMark) {
  auto reader = ReadFixture("lists.rtf");
  auto paragraphs = reader->NonEmpty();
  EXPECT_THAT(Texts(paragraphs),
              ::testing::ElementsAre("Before", "one", "two", "three", "dot a", "dot b", "After"));
  ASSERT_EQ(paragraphs.size(), 7u);
  EXPECT_EQ(paragraphs[0].list, -1);
  EXPECT_GE(paragraphs[1].list, 0);
  EXPECT_EQ(paragraphs[2].list, paragraphs[1].list);
  EXPECT_EQ(paragraphs[3].list, paragraphs[1].list);
  EXPECT_GE(paragraphs[4].list, 0);
  EXPECT_NE(paragraphs[4].list, paragraphs[1].list);
  EXPECT_EQ(paragraphs[5].list, paragraphs[4].list);
  EXPECT_EQ(paragraphs[6].list, -1);
  EXPECT_EQ(reader->listFormats[paragraphs[1].list], "{0}.");
  // Every list a paragraph names was created.
  for (const Paragraph& p : paragraphs) EXPECT_LT(p.list, static_cast<int>(reader->listFormats.size()));
}

TEST(LibreOfficeFixtures, Tables) {
  auto reader = ReadFixture("table.rtf");
  auto paragraphs = reader->NonEmpty();
  EXPECT_THAT(Texts(paragraphs), ::testing::ElementsAre("a1", "b1", "a2", "b2", "below"));
  EXPECT_EQ(reader->cells, 4);
  EXPECT_EQ(reader->rows, 2);
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(paragraphs[i].inTable);
  EXPECT_FALSE(paragraphs[4].inTable);
}

TEST(LibreOfficeFixtures, DocumentInformationIsNotText) {
  auto reader = ReadFixture("info.rtf");
  EXPECT_THAT(Texts(reader->NonEmpty()), ::testing::ElementsAre("Body text only"));
}

// The non-empty lines of LibreOffice's text export of a fixture, each without the list label LibreOffice
// puts before a list paragraph ("    • ", a bullet of its own for every list).
std::vector<std::string> LibreOfficeText(const char* name) {
  std::vector<std::string> lines = texttest::LibreOfficeLines(name);
  for (std::string& line : lines)
    if (line.rfind("    \u2022 ", 0) == 0) line.erase(0, std::string("    \u2022 ").size());
  return lines;
}

// WordPad's RTF: list markers for old readers ("\pntext", in the Symbol font and in Wingdings), a
// Cyrillic run and a Symbol run inside groups, runs of symbol fonts with spaces. Every paragraph reads as
// LibreOffice reads it, the text after each group in the paragraph's own font; the markers are the
// Symbol font's bullet and Wingdings' private-use codes (LibreOffice draws its own bullet for each list).
// LibreOffice's RTF of the same document (its list markers in "\listtext", its Symbol text as private-use
// characters in a Symbol font of the Western set) reads the same, without the markers.
TEST(LibreOfficeFixtures, SymbolFontsAndCodePagesLastAsLongAsTheirGroup) {
  const std::vector<std::string> markers = {"\u2022", "\u2022", "", "", "", "\uf0a7", "\uf0d8", "\uf0fc", ""};
  for (const char* name : {"wordpad", "libreoffice-wordpad"}) {
    SCOPED_TRACE(name);
    const bool wordpad = name == std::string("wordpad");
    const std::vector<std::string> theirs = LibreOfficeText((std::string(name) + ".txt").c_str());
    ASSERT_EQ(theirs, (std::vector<std::string>{
                          "list \u201citem\u201d", "second \u2013 item", "Bookmark\u2014text.",
                          "caf\u00e9 \u041c\u0438\u0440 caf\u00e9", "\u03b1\u03b2\u03b3 abg", "square",
                          "arrow", "tick", "Signs \u03b1 \u03b2 \u03b3 and \uf04a\uf04a end."}));
    auto reader = ReadFixture((std::string(name) + ".rtf").c_str());
    const std::vector<std::string> ours = Texts(reader->NonEmpty());
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      const std::string marker = wordpad && !markers[i].empty() ? markers[i] + "\t" : "";
      EXPECT_EQ(ours[i], marker + theirs[i]) << i;
    }
  }
}

// Word's bullets as LibreOffice saves them: each level's font a number past the end of the font table,
// each "\\listtext" marker in no font, the private-use codes of the Symbol font's bullet and of Wingdings'
// square, arrowhead and tick. Each list's marker reads as LibreOffice reads it, a bullet; the paragraphs
// and the one after the lists as LibreOffice reads them.
TEST(LibreOfficeFixtures, WordsBulletsWhoseFontsAreGoneReadAsBullets) {
  const std::vector<std::string> theirs = LibreOfficeText("libreoffice-word-bullets.txt");
  ASSERT_EQ(theirs, (std::vector<std::string>{"Before", "bullet", "square", "arrow", "tick", "After"}));
  auto reader = ReadFixture("libreoffice-word-bullets.rtf");
  const std::vector<Paragraph> ours = reader->NonEmpty();
  EXPECT_EQ(Texts(ours), theirs);
  ASSERT_EQ(ours.size(), 6u);
  EXPECT_EQ(ours.front().list, -1);
  EXPECT_EQ(ours.back().list, -1);
  for (size_t i = 1; i + 1 < ours.size(); ++i) {
    ASSERT_GE(ours[i].list, 0) << theirs[i];
    EXPECT_EQ(reader->listFormats[ours[i].list], "\u2022") << theirs[i];
  }
}

// Fonts as Word writes them: "\\plain" takes the run back to the document's font, its code page and its
// signs, inside a group of the Symbol font and of a Cyrillic one; a font without a character set reads
// in the document's code page, after a Cyrillic font as under the Cyrillic code page; the letter after a
// "\\u" character's fallback is the Symbol font's. Every line as LibreOffice reads it.
TEST(LibreOfficeFixtures, PlainAndFontsWithoutACharacterSetReadInTheDocumentsCodePage) {
  for (const char* name : {"fonts", "fonts-1251"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> theirs = texttest::LibreOfficeLines(std::string(name) + ".txt");
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(Texts(ReadFixture((std::string(name) + ".rtf").c_str())->NonEmpty()), theirs);
  }
  EXPECT_EQ(texttest::LibreOfficeLines("fonts.txt"),
            (std::vector<std::string>{"\u03b1b c", "\u041c\u00e9 \u00e9", "\u041c\u0438\u0440 caf\u00e9",
                                      "\u2022\u03b2 b", "\u03b1\u03b2ab"}));
}

// "\\plain" goes back to the default font ("\\deffN"): its code page, in a group and out of one, after
// the Symbol font, and the paragraphs after; the text before the first font word is in the document's
// code page, and so is a "\\plain" whose default the table lacks or that has none. Every line as
// LibreOffice reads it.
TEST(LibreOfficeFixtures, PlainGoesBackToTheDefaultFontsCodePage) {
  for (const char* name :
       {"default-font", "default-font-1251", "default-font-missing", "default-font-absent"}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> theirs = texttest::LibreOfficeLines(std::string(name) + ".txt");
    ASSERT_GE(theirs.size(), 3u);
    EXPECT_EQ(Texts(ReadFixture((std::string(name) + ".rtf").c_str())->NonEmpty()), theirs);
  }
  EXPECT_EQ(texttest::LibreOfficeLines("default-font.txt"),
            (std::vector<std::string>{
                "\u00cc\u00e8\u00f0", "caf\u00e9 \u041c\u0438\u0440", "\u03b1\u041c\u0438\u0440 caf\u00e9",
                "\u03b1 \u041c\u0438\u0440 caf\u00e9\u041c\u0438\u0440 \u041c\u0438\u0440",
                "caf\u00e9\u041c\u0438\u0440 caf\u00e9", "caf\u00e9", "\u00cc\u00e8\u00f0"}));
}

// A file whose groups never close reads what it holds, as LibreOffice reads the same file closed.
TEST(LibreOfficeFixtures, AFileCutShortReadsWhatItHolds) {
  const std::vector<std::string> theirs = texttest::LibreOfficeLines("unclosed.txt");
  ASSERT_EQ(theirs, (std::vector<std::string>{"First", "Second", "Third fourth"}));
  const std::vector<Paragraph> ours = ReadFixture("unclosed.rtf")->NonEmpty();
  EXPECT_EQ(Texts(ours), theirs);
  const TextRun *second = FindRun(ours, "Second"), *fourth = FindRun(ours, "fourth");
  ASSERT_TRUE(second && fourth);
  EXPECT_TRUE(second->style.bold);
  EXPECT_TRUE(fourth->style.bold && fourth->style.italic);
}

}  // namespace
}  // namespace bhtext::rtf
