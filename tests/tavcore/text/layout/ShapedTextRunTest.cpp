#include <gtest/gtest.h>
#include <unicode/ubidi.h>

#include <sstream>
#include <thread>

#include "support/Command.h"
#include "tavcore/text/layout/ShapedTextRun.h"

namespace bhtext {
namespace {

const std::filesystem::path kNoto = "/usr/share/fonts/truetype/noto";

std::shared_ptr<Font> LoadFont(const std::filesystem::path& path, int face = 0) {
  static auto library = std::make_shared<TypefaceLibrary>();
  return std::shared_ptr<Font>(Font::Create(library, path, face, 1033));
}

struct HbGlyph {
  uint32_t glyph = 0;
  int cluster = 0;
  int xAdvance = 0;
  int xOffset = 0;
  int yOffset = 0;
};

// hb-shape's text output with glyph ids: [gid=cluster@dx,dy+advance|...], in font units.
std::vector<HbGlyph> HbShape(const std::filesystem::path& font, const std::string& text, const std::string& features) {
  auto out = tavtest::RunCommand("hb-shape --no-glyph-names --features='" + features + "' '" + font.string() + "' '" +
                                 text + "'");
  EXPECT_EQ(out.exit_code, 0) << out.output;
  std::vector<HbGlyph> glyphs;
  std::string body = out.output.substr(out.output.find('[') + 1);
  body = body.substr(0, body.rfind(']'));
  std::istringstream items(body);
  std::string item;
  while (std::getline(items, item, '|')) {
    HbGlyph g;
    char sep;
    std::istringstream in(item);
    in >> g.glyph >> sep >> g.cluster;
    if (in.peek() == '@') in >> sep >> g.xOffset >> sep >> g.yOffset;
    in >> sep >> g.xAdvance;
    glyphs.push_back(g);
  }
  return glyphs;
}

struct ShapeCase {
  const char* name;
  std::filesystem::path font;
  const char* text;  // UTF-8, BMP only (hb-shape counts clusters in code points)
  TextFeatureFlags features;
  const char* hbFeatures;
};

class ShapingAgainstHbShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapingAgainstHbShape, GlyphsClustersAndPositionsAgree) {
  const ShapeCase& c = GetParam();
  auto font = LoadFont(c.font);
  ASSERT_TRUE(font);
  ShapedTextRun run(font, nullptr, icu::UnicodeString::fromUTF8(c.text), c.features);
  auto expected = HbShape(c.font, c.text, c.hbFeatures);
  ASSERT_EQ(run.GetGlyphCount(), static_cast<int>(expected.size()));
  for (int i = 0; i < run.GetGlyphCount(); ++i) {
    const ShapedGlyphRecord& r = run.GetGlyphRun().GetRecord(i);
    EXPECT_EQ(r.glyphId, expected[i].glyph) << i;
    EXPECT_EQ(r.cluster, expected[i].cluster) << i;
    EXPECT_EQ(r.xAdvance / 64, expected[i].xAdvance) << i;
    EXPECT_EQ(r.xOffset / 64, expected[i].xOffset) << i;
    EXPECT_EQ(r.yOffset / 64, expected[i].yOffset) << i;
  }
}

const TextFeatureFlags kKern = TextFeature::Kerning;

INSTANTIATE_TEST_SUITE_P(
    Texts, ShapingAgainstHbShape,
    ::testing::Values(
        ShapeCase{"Ligatures", kNoto / "NotoSans-Regular.ttf", "office affluent", kKern, "kern=1,pnum=1"},
        ShapeCase{"NoLigatures", kNoto / "NotoSans-Regular.ttf", "office affluent", kKern | TextFeature::NoLigatures,
                  "kern=1,pnum=1,clig=0,dlig=0,hlig=0,liga=0"},
        ShapeCase{"Kerning", kNoto / "NotoSans-Regular.ttf", "AVATAR Wave To", kKern, "kern=1,pnum=1"},
        ShapeCase{"NoKerning", kNoto / "NotoSans-Regular.ttf", "AVATAR Wave To", TextFeatureFlags(), "kern=0,pnum=1"},
        ShapeCase{"SmallCaps", kNoto / "NotoSans-Regular.ttf", "Small Caps", kKern | TextFeature::SmallCaps,
                  "kern=1,smcp=1,pnum=1"},
        ShapeCase{"TabularFigures", kNoto / "NotoSans-Regular.ttf", "1111 2019", kKern | TextFeature::TabularNumbers,
                  "kern=1,tnum=1"},
        ShapeCase{"Arabic", kNoto / "NotoSansArabic-Regular.ttf", "مرحبا بالعالم", kKern, "kern=1,pnum=1"},
        ShapeCase{"Hebrew", kNoto / "NotoSansHebrew-Regular.ttf", "שָׁלוֹם עולם", kKern, "kern=1,pnum=1"},
        ShapeCase{"Devanagari", kNoto / "NotoSansDevanagari-Regular.ttf", "नमस्ते दुनिया", kKern, "kern=1,pnum=1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShapedTextRun, LigatureAndFeatureFlags) {
  auto font = LoadFont(kNoto / "NotoSans-Regular.ttf");
  ShapedTextRun ligated(font, nullptr, u"office", kKern);
  ASSERT_EQ(ligated.GetGlyphCount(), 4);
  EXPECT_EQ(ligated.GetGlyphRun().GetRecord(1).cluster, 1);
  EXPECT_EQ(ShapedTextRun(font, nullptr, u"office", kKern | TextFeature::NoLigatures).GetGlyphCount(), 6);
  EXPECT_EQ(ShapedTextRun(font, nullptr, u"", kKern).GetGlyphCount(), 0);
}

TEST(ShapedTextRun, MixedDirectionsComeInVisualOrder) {
  auto font = LoadFont(kNoto / "NotoSansHebrew-Regular.ttf");
  ShapedTextRun run(font, nullptr, u"abc \u05D0\u05D1\u05D2", kKern);
  ASSERT_EQ(run.GetGlyphCount(), 7);
  std::vector<int> clusters;
  for (int i = 0; i < 7; ++i) clusters.push_back(run.GetGlyphRun().GetRecord(i).cluster);
  EXPECT_EQ(clusters, (std::vector<int>{0, 1, 2, 3, 6, 5, 4}));
  EXPECT_EQ(run.GetGlyphRun().GetParagraphLevel(), 0);
  ShapedGlyph hebrew = run.GetGlyphRun().GetGlyph(4, 20);
  EXPECT_TRUE(hebrew.isRTL);
  EXPECT_EQ(hebrew.level, 1);
  EXPECT_EQ(hebrew.codepoint, 0x05D2);

  ShapedTextRun rtl(font, nullptr, u"\u05D0\u05D1 ab", kKern);
  EXPECT_EQ(rtl.GetGlyphRun().GetParagraphLevel(), 1);
  EXPECT_EQ(rtl.GetGlyphRun().GetRecord(0).cluster, 3) << "the Latin run is visually first in an RTL paragraph";
}

TEST(ShapedTextRun, MissingGlyphsComeFromFallbackFontsInOrder) {
  auto latin = LoadFont(kNoto / "NotoSans-Regular.ttf");
  auto cjk = LoadFont("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2);
  auto emoji = LoadFont(kNoto / "NotoColorEmoji.ttf");
  auto provider = std::make_shared<FallbackFontProvider>();
  provider->AddRange(0x4E00, 0x9FFF, cjk);
  provider->AddRange(0x1F000, 0x1FAFF, emoji);
  provider->AddRange(0, 0xFFFFFFFF, latin);  // last resort that lacks most

  ShapedTextRun run(latin, provider, u"A\u4E2D\u6587\U0001F600b", kKern);
  ASSERT_EQ(run.GetGlyphCount(), 5);
  const ShapedGlyphRun& glyphs = run.GetGlyphRun();
  EXPECT_EQ(glyphs.GetRecord(0).typeface, latin->GetTypeface().get());
  EXPECT_EQ(glyphs.GetRecord(1).typeface, cjk->GetTypeface().get());
  EXPECT_EQ(glyphs.GetRecord(2).typeface, cjk->GetTypeface().get());
  EXPECT_TRUE(glyphs.GetRecord(1).isFallback);
  EXPECT_EQ(glyphs.GetRecord(3).typeface, emoji->GetTypeface().get());
  EXPECT_EQ(glyphs.GetRecord(4).cluster, 5) << "the emoji counts two UTF-16 units";
  EXPECT_EQ(provider->FindFont(glyphs.GetRecord(1).typeface), cjk);

  // The emoji comes from a bitmap strike, its advance already at the size.
  ShapedGlyph smile = glyphs.GetGlyph(3, 40);
  EXPECT_GE(smile.bitmapStrike, 0);
  EXPECT_GT(smile.advance.x, 30);
  EXPECT_LT(smile.advance.x, 60);

  // No provider: the glyphs stay missing (0) with a width.
  ShapedTextRun bare(latin, nullptr, u"\u4E2D", kKern);
  ASSERT_EQ(bare.GetGlyphCount(), 1);
  EXPECT_EQ(bare.GetGlyphRun().GetRecord(0).glyphId, 0u);
  EXPECT_GT(bare.GetGlyphRun().GetGlyph(0, 20).advance.x, 0);
}

TEST(ShapedTextRun, CharactersScaleToSizeAndScriptLevel) {
  auto font = LoadFont(kNoto / "NotoSans-Regular.ttf");
  ShapedTextRun run(font, nullptr, u"H\u200D", kKern);
  ASSERT_EQ(run.GetGlyphCount(), 2);
  ShapedGlyph h = run.GetGlyphRun().GetGlyph(0, 20);
  ShapedGlyph zwj = run.GetGlyphRun().GetGlyph(1, 20);
  EXPECT_EQ(zwj.advance.x, 0) << "a format character keeps its zero advance";
  EXPECT_EQ(run.GetCharacter(0), nullptr);
  const ShapedCharacter& plain = run.CreateShapedCharacter(0, h, {font, 10, 0, 20, 27, 0});
  double s = 20.0 / font->GetUnitsPerEm();
  EXPECT_DOUBLE_EQ(plain.GetAdvance().x, h.advance.x * s);
  EXPECT_EQ(plain.GetParagraphIndex(), 10);
  EXPECT_EQ(plain.GetFontScale(), (Vec2{s, s}));
  const ShapedCharacter& sup = run.CreateShapedCharacter(0, h, {font, 10, 1, 20, 27, 0});
  ScriptVector scale = font->GetScriptMetrics().GetScale(1);
  EXPECT_DOUBLE_EQ(sup.GetAdvance().x, h.advance.x * s * scale.x);
  EXPECT_EQ(run.GetCharacter(0), &sup);
  EXPECT_TRUE(sup.GetGlyph());
}

}  // namespace
}  // namespace bhtext

namespace bhtext {
namespace {

// Two threads shaping with the same fonts, each falling back on the other's font: typeface locks
// are never nested, so neither waits for the other forever, and glyphs come out the same.
TEST(ShapedTextRun, TwoThreadsShapeWithSharedFallbackFonts) {
  auto latin = LoadFont(kNoto / "NotoSans-Regular.ttf");
  auto hebrew = LoadFont(kNoto / "NotoSansHebrew-Regular.ttf");
  auto provider = std::make_shared<FallbackFontProvider>();
  provider->AddRange(0x0590, 0x05FF, hebrew);
  provider->AddRange(0, 0x024F, latin);
  auto work = [&](std::shared_ptr<Font> font, const char16_t* text, int* glyphs) {
    for (int i = 0; i < 200; ++i) {
      ShapedTextRun run(font, provider, text, kKern);
      *glyphs = run.GetGlyphCount();
      for (int g = 0; g < run.GetGlyphCount(); ++g) {
        ShapedGlyph glyph = run.GetGlyphRun().GetGlyph(g, 20);
        auto owner = glyph.isFallback ? provider->FindFont(glyph.typeface) : font;
        run.CreateShapedCharacter(g, glyph, {owner, 0, 0, 20, 20, 0}).GetGlyph();
      }
    }
  };
  int a = 0, b = 0;
  std::thread first(work, latin, u"Shalom \u05E9\u05DC\u05D5\u05DD", &a);
  std::thread second(work, hebrew, u"\u05E9\u05DC\u05D5\u05DD Shalom", &b);
  first.join();
  second.join();
  EXPECT_EQ(a, 11);
  EXPECT_EQ(b, 11);
}

}  // namespace
}  // namespace bhtext

namespace bhtext {
namespace {

TEST(ShapedTextRun, NeutralTextTakesTheDirectionOfItsLine) {
  auto font = LoadFont(kNoto / "NotoSansHebrew-Regular.ttf");
  ShapedTextRun ltr(font, nullptr, u"!?.", kKern);
  ShapedTextRun rtl(font, nullptr, u"!?.", kKern, true);
  EXPECT_EQ(ltr.GetGlyphRun().GetRecord(0).direction, 0);
  EXPECT_EQ(rtl.GetGlyphRun().GetRecord(0).direction, 1);
  EXPECT_EQ(rtl.GetGlyphRun().GetRecord(0).cluster, 2) << "visual order, right to left";
  // A strong character still decides.
  ShapedTextRun latin(font, nullptr, u"ab", kKern, true);
  EXPECT_EQ(latin.GetGlyphRun().GetRecord(0).direction, 0);
}

// Text that skips the BiDi analysis must be text the analysis leaves at level 0 everywhere;
// anything that could take another level must be analysed.
TEST(ShapedTextRun, OnlyTextAtLevelZeroSkipsTheBidiAnalysis) {
  struct Case {
    const char16_t* text;
    bool plain;
  };
  const Case cases[] = {
      {u"Amazing grace! How sweet the sound, 1779.", true},
      {u"caf\u00E9 na\u00EFve \u00BF? 12 + 3 = 15 \t end", true},
      {u"", true},
      {u"\u05E9\u05DC\u05D5\u05DD", false},  // Hebrew
      {u"abc \u0661\u0662", false},          // Arabic-Indic digits
      {u"abc\u200F", false},                 // right-to-left mark
      {u"\u202Eabc", false},                 // right-to-left override
      {u"\u2067abc\u2069", false},           // right-to-left isolate
      {u"one\ntwo", false},                  // paragraph separators
      {u"one\rtwo", false},
      {u"one\u0085two", false},
      {u"one\u001Ctwo", false},
  };
  for (const Case& c : cases) {
    const icu::UnicodeString text(c.text);
    std::string name;
    text.toUTF8String(name);
    EXPECT_EQ(IsPlainLeftToRight(text), c.plain) << name;
    if (!IsPlainLeftToRight(text)) continue;
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUBiDiPointer bidi(ubidi_openSized(text.length(), 0, &status));
    ubidi_setPara(bidi.getAlias(), text.getBuffer(), text.length(), UBIDI_DEFAULT_LTR, nullptr, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(ubidi_getParaLevel(bidi.getAlias()), 0);
    for (int32_t i = 0; i < text.length(); ++i) EXPECT_EQ(ubidi_getLevelAt(bidi.getAlias(), i), 0) << i;
  }
}

}  // namespace
}  // namespace bhtext
