#include <gtest/gtest.h>

#include "tavcore/text/layout/GlyphBand.h"

namespace bhtext {
namespace {

std::shared_ptr<Glyph> GlyphOf(char32_t c, std::shared_ptr<Font>& font) {
  static auto library = std::make_shared<TypefaceLibrary>();
  font = Font::Create(library, "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", 0, 1033);
  auto typeface = font->GetTypeface();
  TypefaceLock lock(*typeface);
  return font->GetGlyph(FT_Get_Char_Index(typeface->GetFace(), c), -1);
}

TEST(GlyphBand, DescendersCrossABandBelowTheBaseline) {
  std::shared_ptr<Font> font;
  auto g = GlyphOf(U'g', font);
  auto o = GlyphOf(U'o', font);
  double baseline = g->GetTop();  // glyph coordinates: y down from the ascender
  // A band 100 units below the baseline: g's descender crosses it, o has none.
  auto hit = IntersectBand(*g, {1, 1}, baseline + 80, baseline + 120);
  ASSERT_TRUE(hit);
  EXPECT_GT(hit->minX, g->GetBounds().minX - 1e-9);
  EXPECT_LT(hit->maxX, g->GetBounds().maxX + 1e-9);
  EXPECT_GE(hit->minY, baseline + 80 - 1e-9);
  EXPECT_LE(hit->maxY, baseline + 120 + 1e-9);
  EXPECT_FALSE(IntersectBand(*o, {1, 1}, baseline + 80, baseline + 120));
  // Inside the x-height band the o spans nearly its whole width.
  auto middle = IntersectBand(*o, {1, 1}, baseline - 300, baseline - 250);
  ASSERT_TRUE(middle);
  EXPECT_NEAR(middle->minX, o->GetBounds().minX, 5);
  EXPECT_NEAR(middle->maxX, o->GetBounds().maxX, 5);
  // Scaling scales the answer.
  auto half = IntersectBand(*g, {0.5, 0.5}, (baseline + 80) / 2, (baseline + 120) / 2);
  ASSERT_TRUE(half);
  EXPECT_NEAR(half->minX, hit->minX / 2, 1e-6);
}

}  // namespace
}  // namespace bhtext
