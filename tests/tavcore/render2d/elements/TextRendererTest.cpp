// The text renderer's layers and contents built from arranged text, and what its drawing leaves
// on a canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "ElementTestSupport.h"
#include "tavcore/render2d/elements/TextRenderer.h"
#include "tavcore/render2d/raster/Surface.h"

// Named, not anonymous: its using-directives stay out of the files batched with it.
namespace text_renderer_test {

using namespace bhtext;
using bh2d::renderer::TextRenderer;

RunSettings Style(double size = 60, const char16_t* family = u"Liberation Sans") {
  RunSettings s;
  s.SetFont(FontDescriptor(family, u"Regular", u"", 400, 5, false, 0)).SetFontSize(size);
  s.SetFill(MakeSolidFill({1, 1, 1, 1}));
  return s;
}

class Doc {
 public:
  Doc() : doc_(std::make_shared<TextDocument>(false)) { doc_->GetSettings().verticalAlignment = 0; }
  Doc& Paragraph() {
    paragraph_ = std::make_shared<bhtext::Paragraph>(ParagraphSettings{});
    doc_->AppendParagraph(paragraph_);
    return *this;
  }
  Doc& Text(const icu::UnicodeString& text, const RunSettings& settings = Style()) {
    if (!paragraph_) Paragraph();
    paragraph_->AppendRun(std::make_shared<PlainTextRun>(text, settings));
    return *this;
  }
  Doc& Shadow() {
    auto& s = doc_->GetSettings().shadow;
    s.enabled = true;
    s.angle = 0;
    s.offset = 10;
    s.radius = 4;
    s.opacity = 1;
    return *this;
  }
  std::shared_ptr<ArrangedText> Arrange(double width = 1000, double height = 600) {
    elementtest::InitFonts();
    auto text = std::make_shared<ArrangedText>();
    text->SetDocument(doc_);
    text->SetSize(width, height);
    return text;
  }

 private:
  std::shared_ptr<TextDocument> doc_;
  std::shared_ptr<bhtext::Paragraph> paragraph_;
};

std::string Layers(const TextRenderer& r) {
  std::string out;
  for (const auto& l : r.GetLayers()) {
    out += l.has_composite() ? "composite" : l.has_cut_out() ? "cut_out" : l.has_media() ? "media" : "other";
    out += " " + std::to_string(l.build_index());
    if (l.build_out()) out += " out " + std::to_string(l.build_out_index());
    out += ";";
  }
  return out;
}

TEST(TextRendererBuild, LayersByFillShadowAndBuild) {
  TextRenderer r(nullptr);
  r.SetArrangedText(Doc().Text("Amazing grace").Arrange(), TextRenderer::kNone, false);
  EXPECT_EQ(Layers(r), "composite 0;");
  ASSERT_EQ(r.GetContents()[0].fills.size(), 1u) << "one path for the run";

  auto shadowed = Doc().Text("Amazing grace").Shadow().Arrange();
  r.SetArrangedText(shadowed, TextRenderer::kNone, false);
  EXPECT_EQ(Layers(r), "composite 0;composite 0;");
  EXPECT_FALSE(r.GetContents()[0].shadowShapes.empty()) << "the shadow layer comes first";
  EXPECT_TRUE(r.GetContents()[1].shadowShapes.empty());
  r.SetArrangedText(shadowed, TextRenderer::kNone, true);
  EXPECT_EQ(Layers(r), "composite 0;") << "merged when scrolling";

  RunSettings highlighted = Style();
  highlighted.SetBackgroundColor(Color{1, 1, 0, 1});
  RunSettings cut = Style();
  cut.SetFill(std::make_shared<CutOutTextFill>());
  r.SetArrangedText(Doc().Text("one ").Text("two", highlighted).Arrange(), TextRenderer::kNone, false);
  EXPECT_EQ(Layers(r), "composite 0;") << "a highlight layer merges without a cut-out";
  r.SetArrangedText(Doc().Text("one ").Text("two", highlighted).Text(" three", cut).Arrange(), TextRenderer::kNone,
                    false);
  // The highlight is reported when its run ends and joins the first plain layer; the cut-out
  // word keeps its own layer, so nothing is merged.
  EXPECT_EQ(Layers(r), "composite 0;cut_out 0;");
  EXPECT_EQ(r.GetContents()[0].highlights.size(), 1u);

  // Empty texts keep the structure their first characters will have.
  r.SetArrangedText(Doc().Text("", cut).Arrange(), TextRenderer::kNone, false);
  EXPECT_EQ(Layers(r), "cut_out 0;");
  EXPECT_EQ(r.GetContents()[0].fills.size(), 1u);
  RunSettings black = Style();
  black.SetFill(MakeSolidFill({0, 0, 0, 1}));
  r.SetArrangedText(Doc().Text("", black).Arrange(), TextRenderer::kNone, false);
  EXPECT_EQ(Layers(r), "composite 0;");
}

TEST(TextRendererBuild, UnderlineAndBulletBuilds) {
  TextRenderer r(nullptr);
  RunSettings underlined = Style();
  underlined.SetUnderline(true);
  r.SetArrangedText(Doc().Text("first ").Text("second", underlined).Text(" third").Arrange(), TextRenderer::kUnderline,
                    false);
  // The blank line shows from the start and goes at step 1; the word and its underline come then.
  EXPECT_EQ(Layers(r), "composite 0;composite 0 out 1;composite 1;");
  EXPECT_EQ(r.GetContents()[1].underlines.size(), 1u);
  EXPECT_TRUE(r.GetContents()[1].fills.empty());
  EXPECT_FALSE(r.GetContents()[2].underlines.empty());
  r.SetArrangedText(Doc().Text("a ").Text("b", underlined).Text(" c ").Text("d", underlined).Arrange(),
                    TextRenderer::kUnderline, false);
  EXPECT_EQ(Layers(r), "composite 0;composite 0 out 1;composite 0 out 2;composite 1;composite 2;");

  r.SetArrangedText(Doc().Text("one").Paragraph().Paragraph().Text("two").Paragraph().Text("three").Arrange(),
                    TextRenderer::kBullet, false);
  EXPECT_EQ(Layers(r), "composite 0;composite 1;composite 2;") << "the empty paragraph does not count";
}

TEST(TextRendererBuild, EqualStrokesShareOnePathAcrossLines) {
  RunSettings stroked = Style();
  stroked.SetStroke({2, {1, 0, 0, 1}});
  RunSettings again = Style();
  again.SetStroke({2, {1, 0, 0, 1}});
  TextRenderer r(nullptr);
  r.SetArrangedText(Doc().Text("one", stroked).Paragraph().Text("two", again).Arrange(), TextRenderer::kNone, false);
  ASSERT_EQ(r.GetLayers().size(), 1u);
  const auto& c = r.GetContents()[0];
  ASSERT_EQ(c.strokes.size(), 1u);
  EXPECT_EQ(c.strokes[0].paint.strokeWidth, 4) << "twice the width, half of it hidden under the glyph";
  EXPECT_EQ(c.fills.size(), 2u) << "two runs, two fill objects";
}

TEST(TextRendererBuild, ColourGlyphsLandAtTheirBitmapScale) {
  TextRenderer r(nullptr);
  auto text = Doc().Text(u"\U0001F600", Style(40, u"Noto Color Emoji")).Arrange();
  r.SetArrangedText(text, TextRenderer::kNone, false);
  ASSERT_EQ(r.GetLayers().size(), 1u);
  ASSERT_EQ(r.GetContents()[0].bitmapGlyphs.size(), 1u);
  const auto& entry = r.GetContents()[0].bitmapGlyphs[0];
  const auto& c = *text->GetLines().at(0).GetCharacters().at(0);
  const float s = float(c.GetBitmapScale());
  EXPECT_LT(s, 1.0f);
  const float x = float(c.Position().x), y = float(c.Position().y);
  EXPECT_EQ(entry.destination, (bh2d::raster::Rect{x, y, x + float(entry.image->width()) * s,
                                                    y + float(entry.image->height()) * s}));
}

// A box of repeated emoji holds one picture per distinct glyph, not a copy of the strike's bitmap per
// character (4,096 of them held 290 MB).
TEST(TextRendererBuild, RepeatedColourGlyphsShareOnePicture) {
  TextRenderer r(nullptr);
  icu::UnicodeString emoji;
  for (int i = 0; i < 60; ++i) emoji += UChar32(i % 3 == 0 ? 0x1F600 : i % 3 == 1 ? 0x1F601 : 0x1F602);
  auto text = Doc().Text(emoji, Style(40, u"Noto Color Emoji")).Arrange(4000, 4000);
  r.SetArrangedText(text, TextRenderer::kNone, false);
  ASSERT_EQ(r.GetLayers().size(), 1u);
  const auto& glyphs = r.GetContents()[0].bitmapGlyphs;
  ASSERT_EQ(glyphs.size(), 60u);
  std::set<const bh2d::raster::Image*> pictures;
  for (const auto& entry : glyphs) pictures.insert(entry.image.get());
  EXPECT_EQ(pictures.size(), 3u);
  EXPECT_NE(glyphs[0].destination, glyphs[3].destination) << "each character keeps its own place";
  EXPECT_EQ(glyphs[0].image, glyphs[3].image);
}

// Drawing.

bh2d::raster::Pixel At(bh2d::raster::Surface& s, float x, float y) { return s.pixels().At(int(x), int(y)); }

// "Strike Twenty" holds one 20x20 colour picture (red, green / blue, yellow quadrants) in a strike
// of 20 pixels per em: at 10 px it lands as a 10x10 square at the character's place.
TEST(TextRendererDraw, AColourGlyphIsScaledFromItsStrike) {
  struct Case {
    double size;
    float scale;
  };
  for (const Case& c : {Case{10, 0.5f}, Case{20, 1}, Case{30, 1.5f}}) {
    SCOPED_TRACE(c.size);
    TextRenderer r(nullptr);
    auto text = Doc().Text(u"\U0001F600", Style(c.size, u"Strike Twenty")).Arrange();
    r.SetArrangedText(text, TextRenderer::kNone, false);
    ASSERT_EQ(r.GetLayers().size(), 1u);
    ASSERT_EQ(r.GetContents()[0].bitmapGlyphs.size(), 1u);
    const auto& entry = r.GetContents()[0].bitmapGlyphs[0];
    ASSERT_EQ(entry.image->width(), 20);
    ASSERT_EQ(entry.image->height(), 20);
    const auto& ch = *text->GetLines().at(0).GetCharacters().at(0);
    EXPECT_EQ(float(ch.GetBitmapScale()), c.scale);
    const float x = float(ch.Position().x), y = float(ch.Position().y), side = 20 * c.scale;
    EXPECT_EQ(entry.destination, (bh2d::raster::Rect{x, y, x + side, y + side}));

    auto surface = bh2d::raster::Surface::Make(200, 100);
    r.Draw(surface->getCanvas(), {});
    const float near = side / 4, far = side * 3 / 4;
    EXPECT_EQ(At(*surface, x + near, y + near), (bh2d::raster::Pixel{0, 0, 255, 255}));
    EXPECT_EQ(At(*surface, x + far, y + near), (bh2d::raster::Pixel{0, 255, 0, 255}));
    EXPECT_EQ(At(*surface, x + near, y + far), (bh2d::raster::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(At(*surface, x + far, y + far), (bh2d::raster::Pixel{0, 255, 255, 255}));
    EXPECT_EQ(At(*surface, x + side + 2, y + near).a, 0) << "nothing beyond the scaled square";
    EXPECT_EQ(At(*surface, x + near, y + side + 2).a, 0);
  }
}

TEST(TextRendererDraw, CutOutTextClearsTheHighlightUnderIt) {
  RunSettings cut = Style(120);
  cut.SetFill(std::make_shared<CutOutTextFill>());
  cut.SetBackgroundColor(Color{1, 0, 0, 1});
  TextRenderer r(nullptr);
  r.SetArrangedText(Doc().Text("l", cut).Arrange(), TextRenderer::kNone, false);
  ASSERT_EQ(Layers(r), "composite 0;cut_out 0;");
  auto surface = bh2d::raster::Surface::Make(400, 300);
  r.Draw(surface->getCanvas(), {});
  const auto glyph = r.GetContents()[1].fills.at(0).path.computeTightBounds();
  EXPECT_EQ(At(*surface, glyph.centerX(), glyph.centerY()).a, 0) << "cut through the highlight";
  EXPECT_EQ(At(*surface, glyph.right + 4, glyph.centerY()), (bh2d::raster::Pixel{0, 0, 255, 255}));
}

TEST(TextRendererDraw, StrokeUnderAHalfTransparentFillShowsOnlyOutside) {
  RunSettings stroked = Style(120);
  stroked.SetFill(MakeSolidFill({0, 0, 1, 0.5f}));
  stroked.SetStroke({3, {1, 0, 0, 1}});
  TextRenderer r(nullptr);
  r.SetArrangedText(Doc().Text("l", stroked).Arrange(), TextRenderer::kNone, false);
  auto surface = bh2d::raster::Surface::Make(400, 300);
  r.Draw(surface->getCanvas(), {});
  const auto glyph = r.GetContents()[0].fills.at(0).path.computeTightBounds();
  const auto inside = At(*surface, glyph.centerX(), glyph.centerY());
  EXPECT_EQ(inside.r, 0) << "no stroke colour under the fill";
  EXPECT_NEAR(inside.b, 128, 1);
  EXPECT_NEAR(inside.a, 128, 1);
  EXPECT_EQ(At(*surface, glyph.left - 1.5f, glyph.centerY()), (bh2d::raster::Pixel{0, 0, 255, 255}));
}

TEST(TextRendererDraw, DocumentShadowMovesRightAtAngleZero) {
  TextRenderer r(nullptr);
  r.SetArrangedText(Doc().Text("l", Style(120)).Shadow().Arrange(), TextRenderer::kNone, false);
  const auto shadow = r.DocumentShadow();
  ASSERT_TRUE(shadow);
  EXPECT_NEAR(shadow->dx, 10, 1e-5);
  EXPECT_NEAR(shadow->dy, 0, 1e-5);
  auto surface = bh2d::raster::Surface::Make(400, 300);
  TextRenderer::DrawOptions options;
  options.layerIndex = 0;
  r.Draw(surface->getCanvas(), options);
  const auto glyph = std::get<TextRenderer::FillShadow>(r.GetContents()[0].shadowShapes.at(0)).path.computeTightBounds();
  const auto shade = At(*surface, glyph.centerX() + 10, glyph.centerY());
  EXPECT_GT(shade.a, 200) << "the stem's shadow lies 10 to the right";
  EXPECT_EQ(shade.r, 0);
  EXPECT_EQ(At(*surface, glyph.centerX() - 10, glyph.centerY()).a, 0);
}

// A row of two cells in a frame as wide as the page less its default margins (page units are
// points): the first red with a blue border of width 2, the second without either.
TEST(TextRendererDraw, CellBackgroundsAndBordersStayInsideTheVisibleArea) {
  elementtest::InitFonts();
  auto doc = std::make_shared<TextDocument>(false);
  doc->GetSettings().verticalAlignment = 0;
  doc->BeginTableRow();
  TableCell& first = doc->GetCurrentCell();
  first.backgroundColor = {1, 0, 0, 1};
  first.borderWidth = 2;
  first.borderColor = Color{0, 0, 1, 1};
  doc->SetCellRightEdge(150);
  doc->GetCurrentCell();
  doc->SetCellRightEdge(300);
  for (int32_t cell : {0, 1}) {
    ParagraphSettings in;
    in.tableCellIndex = cell;
    auto paragraph = std::make_shared<bhtext::Paragraph>(in);
    paragraph->AppendRun(std::make_shared<PlainTextRun>(u"x", Style(20)));
    doc->AppendParagraph(paragraph);
  }
  auto text = std::make_shared<ArrangedText>();
  text->SetDocument(doc);
  text->SetSize(432, 300);
  TextRenderer r(nullptr);
  r.SetArrangedText(text, TextRenderer::kNone, false);
  ASSERT_EQ(text->GetCellFrames().size(), 2u);
  const auto& frame = text->GetCellFrames()[0];
  ASSERT_EQ(frame.top, 0);
  // Below the baseline of the cells' "x", above the bottom border.
  const float low = float(frame.bottom) - 3;
  const bh2d::raster::Pixel red{0, 0, 255, 255}, blue{255, 0, 0, 255}, clear{0, 0, 0, 0};

  auto surface = bh2d::raster::Surface::Make(432, 300);
  r.Draw(surface->getCanvas(), {});
  EXPECT_EQ(At(*surface, 75, low), red) << "the background fills the cell";
  // At the frame's edge the border is drawn 1.5 inside it (width 2 covers 0.5 to 2.5), elsewhere
  // on the cell's side (149 to 151).
  EXPECT_EQ(At(*surface, 1, low), blue);
  EXPECT_EQ(At(*surface, 75, 1), blue);
  EXPECT_EQ(At(*surface, 3, low), red);
  EXPECT_EQ(At(*surface, 149, low), blue);
  EXPECT_EQ(At(*surface, 150, low), blue);
  EXPECT_EQ(At(*surface, 152, low), clear) << "the second cell has neither";
  EXPECT_EQ(At(*surface, 75, float(frame.bottom) + 3), clear);

  TextRenderer::DrawOptions engineFills;
  engineFills.flags = 4;
  auto bare = bh2d::raster::Surface::Make(432, 300);
  r.Draw(bare->getCanvas(), engineFills);
  EXPECT_EQ(At(*bare, 75, low), clear) << "no cell boxes for the engine's own fills";
  EXPECT_EQ(At(*bare, 1, low), clear);
}

// As the element renderer draws a cut-out layer into the layers under it: no highlight, stroke or
// shadow, the glyphs punched out (or painted with the mask paint).
TEST(TextRendererDraw, ACutOutLayerWithoutShadowsOnlyPunchesItsGlyphs) {
  RunSettings cut = Style(120);
  cut.SetFill(std::make_shared<CutOutTextFill>());
  cut.SetBackgroundColor(Color{1, 0, 0, 1});
  cut.SetStroke({3, {1, 0, 0, 1}});
  TextRenderer r(nullptr);
  r.SetArrangedText(Doc().Text("l", cut).Shadow().Arrange(), TextRenderer::kNone, false);
  size_t layer = 0;
  while (layer < r.GetLayers().size() && !r.GetLayers()[layer].has_cut_out()) ++layer;
  ASSERT_LT(layer, r.GetLayers().size()) << Layers(r);
  const auto& content = r.GetContents()[layer];
  ASSERT_FALSE(content.fills.empty());
  const auto glyph = content.fills[0].path.computeTightBounds();
  const bh2d::raster::Pixel green{0, 255, 0, 255};

  TextRenderer::DrawOptions options;
  options.flags = 4;
  options.drawShadows = false;
  options.layerIndex = int32_t(layer);
  auto surface = bh2d::raster::Surface::Make(400, 300);
  surface->getCanvas().clear({0, 1, 0, 1});
  r.Draw(surface->getCanvas(), options);
  EXPECT_EQ(At(*surface, glyph.centerX(), glyph.centerY()).a, 0) << "the glyph is punched out";
  EXPECT_EQ(At(*surface, glyph.right + 6, glyph.centerY()), green) << "no highlight";
  EXPECT_EQ(At(*surface, glyph.left - 1.5f, glyph.centerY()), green) << "no stroke";
  EXPECT_EQ(At(*surface, glyph.centerX() + 10, glyph.centerY() - 20), green) << "no shadow";

  options.maskPaint = bh2d::raster::Paint{};
  options.maskPaint->color = {1, 1, 1, 1};
  auto masked = bh2d::raster::Surface::Make(400, 300);
  masked->getCanvas().clear({0, 1, 0, 1});
  r.Draw(masked->getCanvas(), options);
  EXPECT_EQ(At(*masked, glyph.centerX(), glyph.centerY()), (bh2d::raster::Pixel{255, 255, 255, 255}))
      << "the mask paint instead";
  EXPECT_EQ(At(*masked, glyph.right + 6, glyph.centerY()), green);
}

// An underline takes its run's fill: under a cut-out word it is punched out with the glyphs.
TEST(TextRendererDraw, AnUnderlinedCutOutRunPunchesItsUnderlineToo) {
  RunSettings cut = Style(120);
  cut.SetFill(std::make_shared<CutOutTextFill>());
  cut.SetUnderline(true);
  TextRenderer r(nullptr);
  r.SetArrangedText(Doc().Text("ll", cut).Arrange(), TextRenderer::kNone, false);
  ASSERT_EQ(Layers(r), "cut_out 0;");
  const auto& content = r.GetContents()[0];
  ASSERT_FALSE(content.underlines.empty()) << "the underline goes with the cut-out layer";
  const auto line = content.underlines.back().rect;
  const auto glyphs = content.fills.at(0).path.computeTightBounds();
  ASSERT_GT(line.top, glyphs.bottom) << "below the glyphs' ink";

  TextRenderer::DrawOptions options;
  options.layerIndex = 0;
  auto surface = bh2d::raster::Surface::Make(400, 300);
  surface->getCanvas().clear({0, 1, 0, 1});
  r.Draw(surface->getCanvas(), options);
  const float y = 0.5f * (line.top + line.bottom);
  EXPECT_EQ(At(*surface, glyphs.centerX(), y).a, 0) << "the underline is punched out";
  EXPECT_EQ(At(*surface, glyphs.centerX(), line.bottom + 3), (bh2d::raster::Pixel{0, 255, 0, 255}));
}

TEST(TextRendererDraw, ALayerIndexPastTheListDrawsNothing) {
  TextRenderer r(nullptr);
  r.SetArrangedText(Doc().Text("l", Style(120)).Arrange(), TextRenderer::kNone, false);
  auto surface = bh2d::raster::Surface::Make(100, 100);
  TextRenderer::DrawOptions options;
  options.layerIndex = int32_t(r.GetLayers().size());
  r.Draw(surface->getCanvas(), options);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) ASSERT_EQ(surface->pixels().At(x, y).a, 0);
}

}  // namespace text_renderer_test
