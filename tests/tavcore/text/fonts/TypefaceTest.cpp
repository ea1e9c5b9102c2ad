#include <gtest/gtest.h>

#include <sstream>

#include "FontTestSupport.h"
#include "support/Command.h"
#include "tavcore/text/fonts/Font.h"

namespace bhtext {
namespace {

using fonttest::Utf8;

struct FaceCase {
  std::filesystem::path file;
  int32_t face;
  std::string chars;  // UTF-8
};

// Outline points and metrics as fontTools reads them from the file, against ours from FreeType.
class TypefaceAgainstFontTools : public ::testing::TestWithParam<FaceCase> {};

TEST_P(TypefaceAgainstFontTools, MetricsAndOutlinesAgree) {
  const FaceCase& c = GetParam();
  std::string chars;
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(c.chars);
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    std::string one;
    icu::UnicodeString(text.char32At(i)).toUTF8String(one);
    chars += " '" + one + "'";
  }
  auto facts = tavtest::RunCommand(std::string("/usr/bin/python3 ") + FONT_FACTS_SCRIPT + " '" + c.file.string() +
                                   "' " + std::to_string(c.face) + chars);
  ASSERT_EQ(facts.exit_code, 0) << facts.output;
  std::istringstream in(facts.output);

  auto library = std::make_shared<TypefaceLibrary>();
  auto font = Font::Create(library, c.file, c.face, 1033);
  ASSERT_TRUE(font);
  auto typeface = font->GetTypeface();

  std::string word;
  int upem, ascent, descent, height, ulPos, ulThick, weight, width, strikePos, strikeSize, supSize, supOffset;
  in >> word >> upem >> ascent >> descent >> height >> ulPos >> ulThick >> weight >> width >> strikePos >>
      strikeSize >> supSize >> supOffset;
  ASSERT_EQ(word, "metrics");
  EXPECT_EQ(font->GetUnitsPerEm(), upem);
  EXPECT_EQ(typeface->GetAscender(), ascent);
  EXPECT_EQ(typeface->GetDescender(), descent);
  EXPECT_EQ(typeface->GetHeight(), height);
  EXPECT_EQ(font->GetUnderlineOffset(), -ulPos);
  EXPECT_EQ(font->GetUnderlineThickness(), ulThick);
  EXPECT_EQ(typeface->GetWeight(), weight);
  EXPECT_EQ(typeface->GetWidth(), width);
  EXPECT_EQ(font->GetStrikethroughThickness(), strikeSize);
  EXPECT_DOUBLE_EQ(font->GetStrikethroughOffset(), strikeSize * 0.5 - strikePos);
  EXPECT_DOUBLE_EQ(font->GetScriptMetrics().GetScale(1).y, supSize / double(upem) * 0.9);
  EXPECT_DOUBLE_EQ(font->GetScriptMetrics().GetOffset(1).y, -supOffset * 0.84);

  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    int gid = 0, count = 0;
    in >> word >> gid >> count;
    ASSERT_EQ(word, "glyph");
    {
      TypefaceLock lock(*typeface);
      EXPECT_EQ(FT_Get_Char_Index(typeface->GetFace(), text.char32At(i)), static_cast<FT_UInt>(gid));
    }
    auto info = typeface->GetOutline(static_cast<uint32_t>(gid));
    ASSERT_TRUE(info);
    // Flatten ours into the same instruction list: contours start with M, lines have all three
    // points at their end, conics were raised to cubics with the 2/3 rule.
    std::vector<std::string> ours, theirs;
    OutlinePoint current;
    for (int k = 0; k < count; ++k) {
      std::string op;
      in >> op;
      auto p = [&](int n) {
        std::vector<int> v(n);
        for (auto& x : v) in >> x;
        return v;
      };
      std::ostringstream line;
      if (op == "M") {
        auto v = p(2);
        current = {v[0], v[1]};
        line << "M";
      } else if (op == "L") {
        auto v = p(2);
        OutlinePoint e{v[0], v[1]};
        line << e.x << "," << e.y << " " << e.x << "," << e.y << " " << e.x << "," << e.y;
        current = e;
      } else if (op == "Q") {
        auto v = p(4);
        OutlinePoint q{v[0], v[1]}, e{v[2], v[3]};
        OutlinePoint c1{current.x + 2 * (q.x - current.x) / 3, current.y + 2 * (q.y - current.y) / 3};
        OutlinePoint c2{e.x + 2 * (q.x - e.x) / 3, e.y + 2 * (q.y - e.y) / 3};
        line << e.x << "," << e.y << " " << c1.x << "," << c1.y << " " << c2.x << "," << c2.y;
        current = e;
      } else {
        auto v = p(6);
        line << v[4] << "," << v[5] << " " << v[0] << "," << v[1] << " " << v[2] << ","
             << v[3];
        current = {v[4], v[5]};
      }
      theirs.push_back(line.str());
    }
    for (int ci = 0; ci < info->GetContourCount(); ++ci) {
      ours.push_back("M");
      for (int si = 0; si < info->GetSegmentCount(ci); ++si) {
        const OutlineSegment& s = info->GetSegment(ci, si);
        std::ostringstream line;
        line << s.end.x << "," << s.end.y << " " << s.control1.x << "," << s.control1.y << " " << s.control2.x << ","
             << s.control2.y;
        ours.push_back(line.str());
      }
    }
    EXPECT_EQ(ours, theirs) << "glyph " << gid << " of " << c.file;

    auto glyph = font->GetGlyph(static_cast<uint32_t>(gid), 7);
    ASSERT_TRUE(glyph);
    EXPECT_EQ(glyph, font->GetGlyph(static_cast<uint32_t>(gid), -1)) << "scalable glyphs ignore the strike";
    EXPECT_EQ(glyph->GetTop(), ascent);
    EXPECT_DOUBLE_EQ(glyph->GetBounds().minY, ascent - info->GetControlBox().yMax / 64.0);
    EXPECT_DOUBLE_EQ(glyph->GetBounds().maxX, info->GetControlBox().xMax / 64.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, TypefaceAgainstFontTools,
    ::testing::Values(FaceCase{fonttest::kDejaVu / "DejaVuSans.ttf", 0, "aQ&"},
                      FaceCase{fonttest::kLiberation / "LiberationSerif-BoldItalic.ttf", 0, "gÅ"},
                      FaceCase{fonttest::kNoto / "NotoSansArabic-Regular.ttf", 0, "ب"},
                      FaceCase{fonttest::kNotoCjk, 2, "永"}),
    [](const ::testing::TestParamInfo<FaceCase>& info) {
      std::string name = info.param.file.stem().string() + "_" + std::to_string(info.param.face);
      std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)) && c != '_'; });
      return name;
    });

TEST(Typeface, ReadsNamesAndStyleOfTheFace) {
  auto library = std::make_shared<TypefaceLibrary>();
  auto font = Font::Create(library, fonttest::kLiberation / "LiberationSans-BoldItalic.ttf", 0, 1033);
  ASSERT_TRUE(font);
  const FontDescriptor& d = font->GetDescriptor();
  EXPECT_EQ(Utf8(d.GetFamilyName()), "Liberation Sans");
  EXPECT_EQ(Utf8(d.GetStyleName()), "Bold Italic");
  EXPECT_EQ(Utf8(d.GetFullName()), "Liberation Sans Bold Italic");
  EXPECT_EQ(Utf8(d.GetPostScriptName()), "LiberationSans-BoldItalic");
  EXPECT_EQ(d.GetWeight(), 700);
  EXPECT_TRUE(d.GetItalic());
  EXPECT_TRUE(d.GetExtraStyleWords().empty());
  EXPECT_EQ(Utf8(d.GetDisplayName()), "Liberation Sans Bold Italic");

  // A collection file: every face has its own names; the face index is kept.
  auto cjk = Font::Create(library, fonttest::kNotoCjk, 3, 1033);
  ASSERT_TRUE(cjk);
  EXPECT_EQ(cjk->GetFaceIndex(), 3);
  EXPECT_GT(cjk->GetNumFaces(), 3);
  EXPECT_TRUE(Utf8(cjk->GetDescriptor().GetFamilyName()).starts_with("Noto Sans"));
}

TEST(Typeface, StyleWordsSetWeightItalicAndExtraWords) {
  struct Case {
    const char16_t* style;
    uint16_t weightIn, weightOut;
    bool italic;
    std::vector<std::u16string> extra;
  };
  const Case cases[] = {
      {u"Bold Oblique", 400, 700, true, {}}, {u"Extra Bold", 400, 700, false, {u"extra"}},
      {u"SemiBold", 600, 600, false, {}},    {u"Condensed", 400, 400, false, {}},
      {u"Narrow", 400, 400, false, {u"narrow"}}, {u"Bold  Italic", 400, 700, true, {u""}},
      {u"Bold", 800, 800, false, {}},        {u"BACKSLANT", 400, 400, true, {}},
  };
  for (const Case& c : cases) {
    uint16_t weight = c.weightIn;
    bool italic = false;
    std::set<icu::UnicodeString> words;
    Typeface::ApplyStyleWords(icu::UnicodeString(c.style), weight, italic, words);
    std::set<icu::UnicodeString> expected;
    for (const auto& w : c.extra) expected.insert(icu::UnicodeString(w.data(), static_cast<int32_t>(w.size())));
    std::string name = Utf8(icu::UnicodeString(c.style));
    EXPECT_EQ(weight, c.weightOut) << name;
    EXPECT_EQ(italic, c.italic) << name;
    EXPECT_EQ(words, expected) << name;
  }
}

TEST(Typeface, WidthAxisValuesMapToWidthClasses) {
  auto fixed = [](double percent) { return static_cast<int32_t>(percent * 65536.0); };
  EXPECT_EQ(Typeface::WidthClassOfAxis(fixed(100)), 5);
  EXPECT_EQ(Typeface::WidthClassOfAxis(fixed(56.25)), 2);
  EXPECT_EQ(Typeface::WidthClassOfAxis(fixed(56.2)), 1);
  EXPECT_EQ(Typeface::WidthClassOfAxis(fixed(131.25)), 8);
  EXPECT_EQ(Typeface::WidthClassOfAxis(fixed(137.5)), 8);
  EXPECT_EQ(Typeface::WidthClassOfAxis(fixed(175)), 9);
  EXPECT_EQ(Typeface::WidthClassOfAxis(fixed(50)), 1);
}

TEST(Typeface, FilesThatAreNoFontsDoNotLoad) {
  tavtest::ScratchDir dir;
  auto library = std::make_shared<TypefaceLibrary>();
  EXPECT_FALSE(Font::Create(library, dir / "missing.ttf", 0, 1033));
  EXPECT_FALSE(Font::Create(library, dir.Write("junk.ttf", "not a font at all"), 0, 1033));
  EXPECT_FALSE(Font::Create(library, fonttest::kDejaVu / "DejaVuSans.ttf", 1, 1033)) << "no second face";
  std::filesystem::create_directories(dir / "folder.ttf");
  EXPECT_FALSE(Font::Create(library, dir / "folder.ttf", 0, 1033));
}

TEST(Typeface, ZeroUnitsPerEmIsRefused) {
  // A copy of DejaVu Sans whose head table says 0 units per em.
  tavtest::ScratchDir dir;
  auto out = tavtest::RunCommand("/usr/bin/python3 -c \"from fontTools.ttLib import TTFont; f=TTFont('" +
                                 (fonttest::kDejaVu / "DejaVuSans.ttf").string() +
                                 "'); f['head'].unitsPerEm=0; f.save('" + (dir / "zero.ttf").string() + "')\" 2>&1");
  ASSERT_EQ(out.exit_code, 0) << out.output;
  auto library = std::make_shared<TypefaceLibrary>();
  EXPECT_FALSE(Font::Create(library, dir / "zero.ttf", 0, 1033));
}

TEST(Glyph, SpaceHasNoContoursAndFailedGlyphsAreEmpty) {
  auto library = std::make_shared<TypefaceLibrary>();
  auto font = Font::Create(library, fonttest::kDejaVu / "DejaVuSans.ttf", 0, 1033);
  ASSERT_TRUE(font);
  auto typeface = font->GetTypeface();
  uint32_t space;
  {
    TypefaceLock lock(*typeface);
    space = FT_Get_Char_Index(typeface->GetFace(), ' ');
  }
  auto glyph = font->GetGlyph(space, -1);
  ASSERT_TRUE(glyph);
  EXPECT_TRUE(glyph->GetContours().empty());
  EXPECT_EQ(glyph->GetBounds().maxX, 0);
  EXPECT_FALSE(glyph->IsBitmap());
  EXPECT_FALSE(font->GetGlyph(1'000'000, -1)) << "a glyph id past the face's glyphs";
}

TEST(Glyph, ColourEmojiComeFromTheNearestStrike) {
  auto library = std::make_shared<TypefaceLibrary>();
  auto font = Font::Create(library, fonttest::kNoto / "NotoColorEmoji.ttf", 0, 1033);
  ASSERT_TRUE(font);
  auto typeface = font->GetTypeface();
  ASSERT_FALSE(typeface->IsScalable());
  uint32_t gid;
  {
    TypefaceLock lock(*typeface);
    gid = FT_Get_Char_Index(typeface->GetFace(), 0x1F600);
  }
  ASSERT_NE(gid, 0u);
  BitmapStrike strike = typeface->FindBitmapStrike(gid, 50);
  ASSERT_GE(strike.strike, 0);
  EXPECT_GT(strike.advanceX, 0);
  auto glyph = font->GetGlyph(gid, strike.strike);
  ASSERT_TRUE(glyph);
  EXPECT_TRUE(glyph->IsBitmap());
  EXPECT_EQ(glyph->GetPixels().size(), size_t(glyph->GetBitmapRows()) * glyph->GetBitmapPitch());
  EXPECT_EQ(glyph->GetBitmapPitch(), int32_t(glyph->GetBitmapWidth() * 4)) << "BGRA";
  // Drawn for the strike's pixels per em (not its bitmap's rows, which are more), advanced as the
  // font's metrics say: the same advance hb-shape gives.
  double ppem;
  {
    TypefaceLock lock(*typeface);
    ppem = typeface->GetFace()->available_sizes[strike.strike].y_ppem / 64.0;
  }
  EXPECT_LT(ppem, glyph->GetBitmapRows());
  EXPECT_DOUBLE_EQ(strike.scale, 50.0 / ppem);
  auto shaped = tavtest::RunCommand("hb-shape --no-glyph-names --no-clusters '" +
                                    (fonttest::kNoto / "NotoColorEmoji.ttf").string() + "' '\xf0\x9f\x98\x80'");
  ASSERT_EQ(shaped.exit_code, 0) << shaped.output;
  const double units = std::stod(shaped.output.substr(shaped.output.find('+') + 1));  // [gid+advance]
  EXPECT_NEAR(strike.advanceX / 64.0, units * 50.0 / typeface->GetUnitsPerEm(), 1e-9) << shaped.output;
  EXPECT_FALSE(typeface->GetBitmap(gid, 0, false).pixels.empty());
  auto scalable = Font::Create(library, fonttest::kDejaVu / "DejaVuSans.ttf", 0, 1033);
  EXPECT_EQ(scalable->GetTypeface()->GetBitmap(36, 0, false).rows, 0u);
  EXPECT_EQ(scalable->GetTypeface()->FindBitmapStrike(36, 50).strike, -1);
}

TEST(ScriptMetrics, StepsCompoundWithDepth) {
  ScriptMetrics m({10, 20}, {0.5, 0.5}, {0, -300}, {0.585, 0.585});
  EXPECT_EQ(m.GetScale(0), (ScriptVector{1, 1}));
  EXPECT_DOUBLE_EQ(m.GetScale(3).x, 0.585 * 0.585 * 0.585);
  EXPECT_EQ(m.GetOffset(1), (ScriptVector{0, -300}));
  EXPECT_DOUBLE_EQ(m.GetOffset(2).y, -300 - 300 * 0.585);
  // Depth 4: c + c r + c r^2 + c r^4.
  EXPECT_DOUBLE_EQ(m.GetOffset(-4).y, 20 + 20 * 0.5 + 20 * 0.25 + 20 * 0.0625);
}

TEST(Font, SameFaceComparesPathsAndFaceIndexes) {
  auto library = std::make_shared<TypefaceLibrary>();
  auto a = Font::Create(library, fonttest::kDejaVu / "DejaVuSans.ttf", 0, 1033);
  auto b = Font::Create(library, "/usr/share/fonts/truetype//dejavu/DejaVuSans.ttf", 0, 1033);
  auto c = Font::Create(library, fonttest::kDejaVu / "DejaVuSans-Bold.ttf", 0, 1033);
  EXPECT_TRUE(a->IsSameFace(*b));
  EXPECT_FALSE(a->IsSameFace(*c));
  EXPECT_DOUBLE_EQ(a->GetScale(20), 20.0 / 2048);
  EXPECT_DOUBLE_EQ(a->GetLineHeight(20), 2384 * 20.0 / 2048);
}

}  // namespace
}  // namespace bhtext
