// The arrangement against Pango on the same font, text and width: line starts, directions and
// glyph advances (Pango rounds each advance to a whole point, hence the tolerance).
#include <unicode/uchar.h>

#include <sstream>

#include "ArrangeTestSupport.h"
#include "support/Command.h"

namespace arrangetest {
namespace {

const auto* const kDifferentialFonts = ::testing::AddGlobalTestEnvironment(new FontsEnvironment);

struct PangoGlyph {
  double width;
  int32_t index;
};
struct PangoLine {
  int32_t start = 0;
  std::map<int32_t, int> levels;  // per character
  std::vector<PangoGlyph> glyphs;
};

std::vector<PangoLine> PangoLayout(const std::string& family, double size, double width, const std::string& text) {
  auto out = tavtest::RunCommand("/usr/bin/python3 " TAV_SOURCE_DIR "/tests/tavcore/text/layout/pango_layout.py '" +
                                 family + "' " + std::to_string(static_cast<int>(size)) + " " + std::to_string(static_cast<int>(width)) + " '" + text + "'");
  EXPECT_EQ(out.exit_code, 0) << out.output;
  std::vector<PangoLine> lines;
  std::istringstream in(out.output);
  std::string word;
  while (in >> word) {
    if (word == "line") {
      lines.emplace_back();
      in >> lines.back().start;
    } else if (word == "run") {
      int level, start, end;
      in >> level >> start >> end;
      for (int i = start; i < end; ++i) lines.back().levels[i] = level;
    } else {
      PangoGlyph g;
      in >> g.width >> g.index;
      lines.back().glyphs.push_back(g);
    }
  }
  return lines;
}

struct DiffCase {
  const char* name;
  const char16_t* family;
  const char* text;
  double size;
  double width;
};

class ArrangementAgainstPango : public ::testing::TestWithParam<DiffCase> {};

TEST_P(ArrangementAgainstPango, LinesDirectionsAndAdvancesAgree) {
  const DiffCase& c = GetParam();
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(c.text);
  std::string family;
  icu::UnicodeString(c.family).toUTF8String(family);
  auto pango = PangoLayout(family, c.size, c.width, c.text);
  auto text = Arrange(DocBuilder().Text(source, Settings(c.family, c.size)).Build(), c.width,
                      std::numeric_limits<double>::infinity());
  const auto& lines = text->GetLines();
  ASSERT_EQ(lines.size(), pango.size());
  for (size_t l = 0; l < lines.size(); ++l) {
    EXPECT_EQ(lines[l].GetFirstIndex(), pango[l].start) << "line " << l;
    std::vector<double> ours, theirs;
    int32_t lastVisible = -1;
    for (const auto& ch : lines[l].GetCharacters()) {
      if (!ch->IsEdgeWhitespace()) ours.push_back(ch->GetAdvance().x);
      if (!ch->IsWhitespace()) lastVisible = std::max(lastVisible, ch->GetSourceIndex());
      auto level = pango[l].levels.find(ch->GetSourceIndex());
      if (level != pango[l].levels.end() && !ch->IsWhitespace()) {
        EXPECT_EQ(ch->IsRTL(), level->second % 2 == 1) << "character " << ch->GetSourceIndex();
      }
    }
    for (const PangoGlyph& g : pango[l].glyphs)
      if (!(g.index > lastVisible && u_isUWhiteSpace(source.char32At(g.index)))) theirs.push_back(g.width);
    ASSERT_EQ(ours.size(), theirs.size()) << "line " << l;
    for (size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], theirs[i], 0.51) << "line " << l << " glyph " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ArrangementAgainstPango,
    ::testing::Values(
        DiffCase{"Latin", u"Liberation Sans", "Amazing grace, how sweet the sound that saved a wretch like me", 40, 420},
        DiffCase{"LatinSerif", u"DejaVu Serif", "I once was lost, but now am found; was blind, but now I see", 36, 500},
        DiffCase{"Arabic", u"Noto Sans Arabic", "نعمة مذهلة ما أحلى الصوت الذي أنقذ بائسا مثلي", 40, 400},
        DiffCase{"Hebrew", u"Noto Sans Hebrew", "חסד מדהים כמה מתוק הקול שהציל עלוב כמוני", 40, 380},
        DiffCase{"Mixed", u"DejaVu Sans", "שלום עולם and hello world שוב", 40, 330},
        DiffCase{"Devanagari", u"Noto Sans Devanagari", "अद्भुत अनुग्रह कितनी मधुर ध्वनि जिसने मुझ जैसे को बचाया", 40, 400},
        DiffCase{"Chinese", u"Noto Sans CJK SC", "奇异恩典何等甘甜我罪已得赦免前我失丧今被寻回", 40, 330},
        // Colour bitmaps: drawn from a strike, advanced as the font's metrics say.
        DiffCase{"Emoji", u"Noto Color Emoji", "😀😀 🎉🎉🎉 👍🏽👍🏽 ❤️❤️ 👨‍👩‍👧 😀😀😀", 40, 230}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace arrangetest
