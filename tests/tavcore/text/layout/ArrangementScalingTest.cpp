// Long texts in shapes that once took time growing with the square of their size: a chord over
// every paragraph of stored slide text, and thousands of runs of alternating fonts in a box one
// pixel wide. Each test has its own short time-out (CMakeLists.txt), far above what the linear
// arrangement takes and far below what the square took.
#include "ArrangeTestSupport.h"
#include "graphicsData.pb.h"
#include "tavcore/text/model/GraphicsText.h"
#include "tavcore/text/model/TextDocumentReader.h"

namespace arrangetest {
namespace {

const auto* const kScalingFonts = ::testing::AddGlobalTestEnvironment(new FontsEnvironment);

TEST(ArrangementScaling, AChordOverThirtyTwoThousandParagraphs) {
  constexpr int kParagraphs = 32000;
  std::string rtf = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Liberation Sans;}\\f0\\fs48 ";
  for (int p = 0; p < kParagraphs; ++p) rtf += "Amazing grace\\par ";
  rtf += "}";
  bh::data::Graphics_Text stored;
  stored.set_rtf_data(rtf);
  auto* chord = stored.mutable_attributes()->add_custom_attributes();
  chord->mutable_range()->set_start(0);
  chord->mutable_range()->set_end(kParagraphs * 14);
  chord->set_chord("G");
  std::shared_ptr<TextDocument> document = ProtoReader().Read(stored);
  ASSERT_EQ(document->GetParagraphCount(), static_cast<size_t>(kParagraphs + 1));
  auto text = Arrange(document, 1920, 1080, true);
  const auto& lines = text->GetLines();
  ASSERT_GE(lines.size(), static_cast<size_t>(kParagraphs));
  // Every paragraph's line carries the chord above it, the last as the first.
  for (size_t i : {size_t{0}, static_cast<size_t>(kParagraphs - 1)}) {
    EXPECT_GT(lines[i].GetChordRowHeight(), 0) << i;
    EXPECT_TRUE(std::any_of(lines[i].GetCharacters().begin(), lines[i].GetCharacters().end(),
                            [](const auto& c) { return c->IsAnnotation(); }))
        << i;
  }
}

TEST(ArrangementScaling, EightThousandFontRunsInAOnePixelBox) {
  constexpr int kRuns = 8000;
  const char16_t* families[] = {u"Liberation Sans", u"Liberation Serif", u"Liberation Mono"};
  DocBuilder b;
  b.Paragraph();
  for (int r = 0; r < kRuns; ++r) b.Text(u"ab ", Settings(families[r % 3], 20 + r % 5));
  auto text = Arrange(b.Build(), 1, 1);
  const auto& lines = text->GetLines();
  // Nothing fits: each character has a line to itself.
  ASSERT_EQ(lines.size(), static_cast<size_t>(3 * kRuns));
  const icu::UnicodeString source = b.Build()->GetText();
  for (size_t i : {size_t{0}, size_t{1}, size_t{2}, lines.size() - 3, lines.size() - 2, lines.size() - 1})
    EXPECT_EQ(LineText(lines[i], source), std::string(1, "ab "[i % 3])) << i;
}

// Not a scaling case, but one the fuzzed documents found: a row defined twice before its first cell's
// edge left a paragraph in a cell past the document's cells, and the arrangement threw.
TEST(ArrangedText, ARowDefinedTwiceIsArranged) {
  TextDocumentReader reader;
  auto doc = reader.Read(u"{\\rtf1{\\fonttbl\\f0 Arial;}\\trowd\\trowd\\intbl a\\cell\\row b}");
  ASSERT_TRUE(doc);
  std::shared_ptr<ArrangedText> text;
  ASSERT_NO_THROW(text = Arrange(std::move(doc), 1920, 1080));
  EXPECT_EQ(text->GetLines().size(), 2u);
}

}  // namespace
}  // namespace arrangetest
