#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "graphicsData.pb.h"
#include "support/MemoryCap.h"
#include "tavcore/text/model/GraphicsText.h"
#include "tests/tavcore/text/model/ModelTestSupport.h"

namespace bhtext {
namespace {

using namespace testing;

// A document that uses every attribute the stored form carries.
std::unique_ptr<TextDocument> RichDocument() {
  auto doc = std::make_unique<TextDocument>(true);
  DocumentSettings& ds = doc->GetSettings();
  ds.verticalAlignment = kVerticalBottom;
  ds.transform = kTransformReplaceLineReturns;
  ds.transformDelimiter = u" / ";
  ds.scaleBehavior = kScaleFontDown;
  ds.margins = {1, 2, 3, 4};
  ds.shadow = {true, 3.0f, 0.5f, {0, 0, 1, 1}, 30.0f, 2.0f};
  ds.chordZiv = {true, 2, Color{1, 0, 1, 1}};

  ListLevelStyle numbered;
  numbered.SetPrefix(u"(");
  numbered.SetSuffix(u")");
  numbered.SetNumberStyle(kListUpperRoman);
  numbered.SetStartAt(3);
  ListLevelStyle bullet;
  bullet.SetBulletKind(2);
  doc->GetLists() = {TextList{numbered}, TextList{bullet}};

  int p = 0;
  auto add = [&](const char* text, const RunSettings& s) { p = doc->InsertText(p, U(text), s); };
  RunSettings bold = Bold();
  RunSettings italic;
  italic.SetFont(FontDescriptor(u"Arial", u"Italic", u"Arial-ItalicMT", 400, 5, true, 0));
  RunSettings underline;
  underline.SetUnderline(true).SetUnderlineColor(Color{0, 1, 0, 1});
  RunSettings strike;
  strike.SetStrikethrough(true).SetKerning(1.5).SetFontSize(30);
  RunSettings gradient;
  gradient.SetFill(std::make_shared<GradientTextFill>(Color{1, 0, 0, 1}, Color{0, 0, 1, 1}, 45, true));
  RunSettings cut;
  cut.SetFill(std::make_shared<CutOutTextFill>());
  RunSettings blur;
  auto blurFill = std::make_shared<BackgroundBlurTextFill>();
  blurFill->SetBlurAmount(0.25);
  blurFill->SetSaturation(0.75);
  blur.SetFill(blurFill);
  RunSettings invert;
  invert.SetFill(std::make_shared<BackgroundInvertTextFill>());
  RunSettings media;
  auto mediaFill = std::make_shared<MediaTextFill>();
  bh::data::Media message;
  message.mutable_uuid()->set_string("0BA3D1F1-0000-4000-8000-000000000001");
  mediaFill->SetMedia(message);
  media.SetFill(mediaFill);
  RunSettings chord;
  chord.SetChord(u"Am7").SetPreserveForegroundColor(true).SetCharacterSizeMode(kSizeScaledByDocumentWidth);
  RunSettings decorated;
  decorated.SetStroke({2, {1, 1, 0, 1}}).SetSuperscript(1).SetBackgroundColor(Color{1, 1, 0, 1});
  RunSettings low;
  low.SetSuperscript(-2).SetLigatures(false).SetCapitalization(kAllCaps);
  RunSettings caps;
  caps.SetCapitalization(kSmallCaps).SetMonospacedNumbers(true).SetFontScaleFactor(0.5);

  add("Bold ", bold);
  add("italic ", italic);
  add("under ", underline);
  add("struck\tand tabbed ", strike);
  add("gradient ", gradient);
  add("cut ", cut);
  add("blur ", blur);
  add("invert ", invert);
  add("media ", media);
  add("chord ", chord);
  add("up ", decorated);
  add("low ", low);
  add("caps 123\n", caps);
  add("first item\n", RunSettings{});
  add("second item\n", Red());
  add("bullet\n", RunSettings{});
  add("Café 😀", RunSettings{});

  auto& first = doc->GetParagraph(0)->GetSettings();
  first.alignment = kAlignJustified;
  first.lineHeightMode = kLineHeightExactly;
  first.lineHeight = 14;
  first.lineSpacing = 2;
  first.spacingBefore = 6;
  first.spacingAfter = 3;
  first.headIndent = 10;
  first.firstLineHeadIndent = 5;
  first.tailIndent = 7;
  first.defaultTabInterval = 36;
  first.tabStops = {{72, kTabRight}, {144, kTabDecimal}};
  for (int i : {1, 2}) {
    auto& s = doc->GetParagraph(i)->GetSettings();
    s.listIndex = 0;
    s.listLevel = 0;
  }
  auto& b = doc->GetParagraph(3)->GetSettings();
  b.listIndex = 1;
  b.listLevel = 0;
  b.listMarkerColor = Color{0, 0, 1, 1};
  b.SetListMarkerScale(2);
  doc->GetParagraph(4)->GetSettings().lineHeightMode = kLineHeightMultiple;
  doc->GetParagraph(4)->GetSettings().lineHeight = 1.5;

  TextDocumentAttributes& attributes = doc->GetAttributes();
  attributes.run = Bold();
  attributes.run.SetFontSize(40).SetUnderline(true).SetStrikethrough(true).SetBackgroundColor(
      Color{0, 0, 0, 1});
  attributes.paragraph.alignment = kAlignCenter;
  attributes.paragraph.lineHeightMode = kLineHeightMultiple;
  attributes.paragraph.lineHeight = 1.25;
  attributes.paragraph.tabStops = {{50, kTabLeft}};
  attributes.paragraph.listIndex = 1;
  attributes.paragraph.listLevel = 0;
  return doc;
}

std::string Diff(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  std::string report;
  google::protobuf::util::MessageDifferencer differencer;
  differencer.ReportDifferencesToString(&report);
  differencer.Compare(a, b);
  return report;
}

TEST(GraphicsText, StoredFormSurvivesAReadAndAWrite) {
  auto doc = RichDocument();
  bh::data::Graphics_Text stored = ToGraphicsText(*doc);
  ProtoReader reader;
  auto read = reader.Read(stored);
  bh::data::Graphics_Text again = ToGraphicsText(*read);
  EXPECT_EQ(Diff(stored, again), "");

  EXPECT_EQ(S(read->GetText()), S(doc->GetText()));
  ASSERT_EQ(read->GetParagraphCount(), doc->GetParagraphCount());
  for (size_t i = 0; i < doc->GetParagraphCount(); ++i) {
    auto original = doc->GetParagraph(static_cast<int>(i));
    auto copy = read->GetParagraph(static_cast<int>(i));
    const ParagraphSettings& a = original->GetSettings();
    const ParagraphSettings& b = copy->GetSettings();
    EXPECT_EQ(a.alignment, b.alignment) << i;
    EXPECT_EQ(a.lineHeightMode, b.lineHeightMode) << i;
    EXPECT_DOUBLE_EQ(a.lineHeight, b.lineHeight) << i;
    EXPECT_EQ(a.tabStops, b.tabStops) << i;
    EXPECT_EQ(a.listIndex, b.listIndex) << i;
    EXPECT_EQ(a.listLevel, b.listLevel) << i;
    EXPECT_EQ(a.headIndent, b.headIndent) << i;
    EXPECT_EQ(a.firstLineHeadIndent, b.firstLineHeadIndent) << i;
    EXPECT_EQ(a.tailIndent, b.tailIndent) << i;
    EXPECT_EQ(a.spacingBefore, b.spacingBefore) << i;
    EXPECT_EQ(a.spacingAfter, b.spacingAfter) << i;
    EXPECT_EQ(a.defaultTabInterval, b.defaultTabInterval) << i;
    ASSERT_EQ(original->GetRunCount(), copy->GetRunCount()) << i;
    for (size_t r = 0; r < original->GetRunCount(); ++r) {
      RunSettings x = original->GetRun(r)->GetSettings();
      RunSettings y = copy->GetRun(r)->GetSettings();
      EXPECT_EQ(S(x.GetFont().GetPostScriptName()), S(y.GetFont().GetPostScriptName()));
      EXPECT_EQ(x.GetFont().IsBold(), y.GetFont().IsBold());
      EXPECT_EQ(x.GetFont().GetItalic(), y.GetFont().GetItalic());
      // Fonts are matched by name against the installed fonts, so compare the rest.
      y.SetFont(x.GetFont());
      EXPECT_TRUE(x == y) << "paragraph " << i << " run " << r << " '" << S(original->GetRun(r)->GetText())
                          << "'";
    }
  }
  const DocumentSettings& s = read->GetSettings();
  EXPECT_EQ(s.verticalAlignment, kVerticalBottom);
  EXPECT_EQ(s.transform, kTransformReplaceLineReturns);
  EXPECT_EQ(S(s.transformDelimiter), " / ");
  EXPECT_EQ(s.scaleBehavior, kScaleFontDown);
  EXPECT_TRUE(s.shadow.enabled);
  EXPECT_EQ(s.shadow.color, (Color{0, 0, 1, 1}));
  EXPECT_EQ(s.chordZiv.notation, 2);
  EXPECT_EQ(s.margins.bottom, 4);
  // Numbered levels keep their template, style and start; RTF has no place for prefix and suffix.
  ASSERT_EQ(read->GetLists().size(), doc->GetLists().size());
  for (size_t i = 0; i < doc->GetLists().size(); ++i) {
    const ListLevelStyle& a = doc->GetLists()[i][0];
    const ListLevelStyle& b = read->GetLists()[i][0];
    EXPECT_EQ(S(a.GetMarkerTemplate()), S(b.GetMarkerTemplate()));
    EXPECT_EQ(a.IsBullet(), b.IsBullet());
    EXPECT_EQ(a.GetNumberStyle(), b.GetNumberStyle());
    EXPECT_EQ(a.GetStartAt(), b.GetStartAt());
  }
  EXPECT_EQ(read->GetAttributes().paragraph.alignment, kAlignCenter);
}

TEST(GraphicsText, ListMarkersCountItemsAsShown) {
  auto doc = Doc("intro|a|b|c");
  ListLevelStyle numbered;
  numbered.SetSuffix(u".");
  numbered.SetNumberStyle(kListDecimal);
  doc->GetLists() = {TextList{numbered}};
  for (int i : {1, 2, 3}) {
    doc->GetParagraph(i)->GetSettings().listIndex = 0;
    doc->GetParagraph(i)->GetSettings().listLevel = 0;
  }
  std::string rtf = ToGraphicsText(*doc).rtf_data();
  EXPECT_NE(rtf.find(" 1.}"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find(" 3.}"), std::string::npos) << rtf;
  EXPECT_EQ(rtf.find(" 4.}"), std::string::npos) << rtf;
  // A list index past the document's lists still writes a marker.
  doc->GetParagraph(1)->GetSettings().listIndex = 7;
  doc->GetParagraph(1)->GetSettings().listLevel = 9;
  EXPECT_FALSE(ToGraphicsText(*doc).rtf_data().empty());
  // Levels come from documents ("\\ilvl"): a huge one is written like any other, at once.
  for (int i : {1, 2}) {
    doc->GetParagraph(i)->GetSettings().listIndex = 0;
    doc->GetParagraph(i)->GetSettings().listLevel = 2000000000;
  }
  {
    tavtest::MemoryCap cap(256u << 20);  // counting every level below would take tens of gigabytes
    ASSERT_NO_THROW(rtf = ToGraphicsText(*doc).rtf_data());
  }
  EXPECT_NE(rtf.find("\\ilvl2000000000"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find(" 1.}"), std::string::npos) << rtf;  // the level-0 item after them
  // A marker shows the numbers of levels 0..63 at most; the second item of level 63 counts on.
  ListLevelStyle deep;
  deep.SetNumberStyle(kListDecimal);
  deep.SetMarkerTemplate(u"{0}.{63}.{64}");
  doc->GetLists() = {TextList(66, deep)};
  for (auto [level, second] : {std::pair{63, "1.2."}, {64, "1.1."}, {65, "1.1."}}) {
    for (int i : {1, 2}) doc->GetParagraph(i)->GetSettings().listLevel = level;
    rtf = ToGraphicsText(*doc).rtf_data();
    const size_t first = rtf.find(" 1.1.\\{64\\}");
    ASSERT_NE(first, std::string::npos) << level << rtf;
    EXPECT_NE(rtf.find(std::string(" ") + second + "\\{64\\}", first + 1), std::string::npos) << level << rtf;
  }
}

// The markers written for other readers are those drawn: a list counts on over a paragraph outside it,
// and a deeper level shows the number of the item above it.
TEST(GraphicsText, ListMarkersCountOnOverTheParagraphsBetweenItems) {
  auto doc = Doc("a|b|plain|c|d");
  ListLevelStyle top, deeper;
  top.SetNumberStyle(kListDecimal);
  top.SetMarkerTemplate(u"{0}.");
  deeper.SetNumberStyle(kListDecimal);
  deeper.SetMarkerTemplate(u"{0}.{1}");
  doc->GetLists() = {TextList{top, deeper}};
  for (auto [paragraph, level] : {std::pair{0, 0}, {1, 0}, {3, 1}, {4, 0}}) {
    doc->GetParagraph(paragraph)->GetSettings().listIndex = 0;
    doc->GetParagraph(paragraph)->GetSettings().listLevel = level;
  }
  const std::string rtf = ToGraphicsText(*doc).rtf_data();
  size_t at = 0;
  for (const char* marker : {" 1.}", " 2.}", " 2.1}", " 3.}"}) {
    at = rtf.find(marker, at);
    ASSERT_NE(at, std::string::npos) << marker << rtf;
  }
}

TEST(GraphicsText, DocumentEnumsOutsideTheirRangesAreWrittenAsTheDefault) {
  // Values come from stored documents: the last one of each range maps, the next one and -1 fall back.
  struct Row {
    int32_t DocumentSettings::*field;
    int32_t value;
    int written;
  };
  const Row rows[] = {
      {&DocumentSettings::verticalAlignment, 2, 2},
      {&DocumentSettings::verticalAlignment, 3, 1},
      {&DocumentSettings::verticalAlignment, -1, 1},
      {&DocumentSettings::transform, 4, 3},
      {&DocumentSettings::transform, 5, 0},
      {&DocumentSettings::transform, -1, 0},
      {&DocumentSettings::scaleBehavior, 4, 4},
      {&DocumentSettings::scaleBehavior, 5, 0},
      {&DocumentSettings::scaleBehavior, -1, 0},
  };
  for (const Row& row : rows) {
    auto doc = Doc("a");
    doc->GetSettings().*row.field = row.value;
    const auto out = ToGraphicsText(*doc);
    const int written = row.field == &DocumentSettings::verticalAlignment ? static_cast<int>(out.vertical_alignment())
                        : row.field == &DocumentSettings::transform       ? static_cast<int>(out.transform())
                                                                          : static_cast<int>(out.scale_behavior());
    EXPECT_EQ(written, row.written) << row.value;
  }
}

TEST(GraphicsText, AMarkerTemplateRtfCannotHoldKeepsTheText) {
  // Such a template comes from a level text of a read document; only the marker may suffer.
  auto doc = Doc("keep me|and me");
  ListLevelStyle odd;
  odd.SetMarkerTemplate(u"{99999999999}");
  doc->GetLists() = {TextList{odd}};
  doc->GetParagraph(0)->GetSettings().listIndex = 0;
  doc->GetParagraph(0)->GetSettings().listLevel = 0;
  bh::data::Graphics_Text stored = ToGraphicsText(*doc);
  EXPECT_EQ(S(ProtoReader().Read(stored)->GetText()), "keep me\nand me") << stored.rtf_data();
  EXPECT_EQ(doc->GetLists()[0][0].GetMarkerTemplate(), U("{99999999999}"));  // the document is untouched
}

TEST(GraphicsText, TheLowestBaselineShiftIsWrittenAsASubscript) {
  // Stored messages carry any 32-bit shift; its negation must not overflow.
  RunSettings low;
  low.SetSuperscript(INT32_MIN);
  auto doc = std::make_unique<TextDocument>(true);
  doc->InsertText(0, u"x", low);
  std::string rtf = ToGraphicsText(*doc).rtf_data();
  EXPECT_NE(rtf.find("\\sub2147483647"), std::string::npos) << rtf;
  EXPECT_EQ(rtf.find("\\sub-"), std::string::npos) << rtf;
}

TEST(GraphicsText, ReadsMessagesAsStored) {
  bh::data::Graphics_Text empty;
  auto doc = ProtoReader().Read(empty);
  EXPECT_EQ(doc->GetSettings().verticalAlignment, kVerticalTop);
  EXPECT_TRUE(doc->GetSettings().transformDelimiter.isEmpty());

  bh::data::Graphics_Text text;
  auto* attributes = text.mutable_attributes();
  attributes->mutable_font()->set_bold(true);
  attributes->mutable_font()->set_size(0);
  attributes->mutable_background_color()->set_alpha(0);
  text.set_vertical_alignment(static_cast<bh::data::Graphics_Text_VerticalAlignment>(99));
  auto* custom = attributes->add_custom_attributes();
  custom->mutable_range()->set_end(-1);
  custom->set_chord("C");
  auto* caps = attributes->add_custom_attributes();
  caps->mutable_range()->set_end(-1);
  caps->set_capitalization(static_cast<bh::data::Graphics_Text_Attributes_Capitalization>(42));
  auto read = ProtoReader().Read(text);
  const RunSettings& run = read->GetAttributes().run;
  EXPECT_EQ(run.GetFont().GetWeight(), 700);
  EXPECT_EQ(run.GetFontSize(), 1);
  EXPECT_FALSE(run.GetBackgroundColor());
  EXPECT_TRUE(run.GetChord().isEmpty());
  EXPECT_EQ(run.GetCapitalization(), kCapsNone);
  EXPECT_EQ(read->GetSettings().verticalAlignment, kVerticalMiddle);
  EXPECT_TRUE(read->GetParagraph(0)->GetRun(0)->GetSettings() == run);

  // Mode 1 standardises superscripts.
  bh::data::Graphics_Text old;
  old.mutable_attributes()->set_superscript(2);
  old.mutable_attributes()->mutable_font()->set_size(12);
  auto standardised = ProtoReader(1).Read(old);
  EXPECT_EQ(standardised->GetAttributes().run.GetSuperscript(), 1);
  EXPECT_EQ(standardised->GetAttributes().run.GetFontSize(), 24);
}

TEST(GraphicsText, CustomAttributeRanges) {
  bh::data::Graphics_Text text;
  rtf::DocumentWriter writer;
  text.set_rtf_data(ToUtf8(WriteDocument(writer, Doc("abcdefgh").get())));
  auto* custom = text.mutable_attributes()->add_custom_attributes();
  custom->mutable_range()->set_start(5);
  custom->mutable_range()->set_end(2);
  custom->set_chord("G");
  auto doc = ProtoReader().Read(text);
  EXPECT_EQ(Runs(*doc), "'ab','cde','fgh'");
  EXPECT_EQ(S(doc->GetParagraph(0)->GetRun(1)->GetSettings().GetChord()), "G");
}

}  // namespace
}  // namespace bhtext
