// The SVG image: pictures against librsvg's own CSS handling, bounds, rasterising under a matrix,
// referenced images, and the image cache's ".svg" kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "../LibraryTestSupport.h"
#include "../RasterTestSupport.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "tavcore/render2d/images/SvgImage.h"
#include "tavcore/render2d/raster/PngEncoder.h"
#include "tavcore/render2d/raster/Surface.h"

namespace {

using namespace bh2d;
using raster::Matrix;
using raster::Rect;

// Under the thread sanitizer the tool runs with the suppression of fontconfig's own threads.
const std::string kTool = "TSAN_OPTIONS='suppressions=" + std::string(TAV_SOURCE_DIR) +
                          "/tests/tavcore/render2d/svg/fontconfig.tsan.supp' " +
                          std::string(TAV_LIBRARY_DIR) + "/../bin/render2d";

void Write(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Pixels differing by more than 2 % between two pictures of one size; -1 when they cannot be compared.
long DifferentPixels(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto run =
      tavtest::RunCommand("compare -metric AE -fuzz 2% '" + a.string() + "' '" + b.string() + "' null: 2>&1");
  if (run.exit_code > 1) return -1;
  return std::atol(run.output.c_str());
}

constexpr char kSheet[] = R"(@import url(more.css);
.panel > rect:first-child { fill: #2060c0; stroke: #102040; stroke-width: 3 }
.panel rect + circle { fill: url(#shade) }
)";
constexpr char kMore[] = R"(circle { fill: orange; stroke: black; stroke-width: 2 }
[data-kind=accent] { fill: #e02070; opacity: 0.8 }
)";

constexpr const char* kReadAsCss[] = {
    "/* a comment */ @import \"missing.css\"; .panel > rect { fill: #2060c0 } /* more */ ",
    " [data-kind=\"accent\"] { fill: #e02070 } circle[cx^='5'] { fill: orange /* in a block */ }"
    " rect[class$=\"big\"] { stroke: #333; stroke-width: 1.5 } text { fill: #202020 } /* left open"};
constexpr char kNotRule[] = ".panel > rect:not(.tag) { fill: #c02060 }";

constexpr char kAtRules[] = R"(@charset "utf-8";
@font-face { font-family: Drawn; src: url(drawn.woff) format("woff") }
@media screen and (min-width: 10px) { rect { fill: #ff0000 } }
@page { margin: 1cm }
.panel circle { fill: #8040c0 }
)";
constexpr char kPseudoClasses[] = R"(.panel rect:hover { fill: #ff0000 }
circle:focus, text { fill: #ff0000 }
path::before { fill: #ff0000 }
.panel rect:first-child { fill: #c08020 }
)";
constexpr char kStrayBlock[] = R"(.tag { fill: #44aa88; { stroke: #ff0000 } }
.panel circle { fill: #8040c0 }
)";

constexpr char kLeftOpen[] = R"(.panel circle { fill: #8040c0 }
.tag { fill: #c02060; stroke: #000;
  stroke-width: 2
)";

// Old editors put HTML comment markers around a sheet; a selector's "[" left open takes in the rest of
// the sheet, as CSS reads it.
constexpr char kCommentMarkers[] = R"(<![CDATA[<!--
.tag { fill: #c02060 }
-->
.panel circle { fill: #8040c0 } <!-- -->
]]>)";
constexpr char kOpenBracket[] = R"(.panel rect { fill: #c08020 }
.tag[data-x { fill: #c02060 }
.panel circle { fill: #8040c0 }
)";

// A comment inside a selector parts its tokens but is no white space: "rect/**/.tag" is "rect.tag" and
// "g/**/[data-kind]" is "g[data-kind]"; ".panel/**/circle" and "svg/**/rect" are two names in a row, a
// selector that cannot be read. A "{" inside a selector's "[" opens a block there: the bracket is never
// closed, and takes in the rest of the sheet.
constexpr char kCommentsInSelectors[] = R"(rect/**/.tag { fill: #c02060 }
.panel/**/circle { fill: #8040c0 }
svg/**/rect { stroke: #ff0000; stroke-width: 4 }
g/**/[data-kind=accent] { fill: #2080ff }
)";
constexpr char kBraceInBracket[] = R"(.panel rect { fill: #c08020 }
.tag[data-x={] { fill: #c02060 }
.panel circle { fill: #8040c0 }
path { fill: #2080ff }
)";

// Elements on lines of their own, as editors write them: the white space between them is no child, so
// the four squares are first, second, second to last and last child. A repeated id is the id, and a
// bracket's string holds an escaped quote and "]", or a code point by number.
constexpr char kOnLinesOfTheirOwn[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="120" viewBox="0 0 80 60">
  <style>
    .sq rect { fill: #2040c0 }
    .sq rect:first-child, .sq rect:nth-child(2), .sq rect:nth-last-child(2), .sq rect:last-child { fill: #20a040 }
    .row rect + circle { fill: #e08020 }
    .row circle ~ circle { stroke: #102040; stroke-width: 2 }
    .one > :only-child { fill: #a0a020 }
    #d#d { fill: #c02060 }
    #d#e, .pair { fill: #8040c0 }
    [data-v="a\"]b"] { fill: #20c0c0 }
    [data-v="\41 b"] { fill: #604020 }
  </style>
  <g class="sq">
    <rect x="2" y="2" width="16" height="16"/>
    <rect x="22" y="2" width="16" height="16"/>
    <rect x="42" y="2" width="16" height="16"/>
    <rect x="62" y="2" width="16" height="16"/>
  </g>
  <g class="row">
    <rect x="2" y="22" width="16" height="16" fill="#808080"/>
    <circle cx="30" cy="30" r="7"/>
    <circle cx="50" cy="30" r="7"/>
  </g>
  <g class="one">
    <rect x="62" y="22" width="16" height="16"/>
  </g>
  <rect id="d" x="2" y="42" width="16" height="16"/>
  <rect class="pair" x="22" y="42" width="16" height="16"/>
  <rect data-v='a"]b' x="42" y="42" width="16" height="16"/>
  <rect data-v="Ab" x="62" y="42" width="16" height="16"/>
</svg>
)";

// Each fixture: the file we read, and the file rsvg-convert reads when it differs (librsvg takes
// linked sheets from an xml-stylesheet instruction instead of a link element).
struct Fixture {
  const char* name;
  std::string ours;
  std::string reference;
};

std::vector<Fixture> Fixtures() {
  const std::string head =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="120" viewBox="0 0 80 60">)";
  const std::string body =
      R"(<defs><linearGradient id="shade"><stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#0a0"/></linearGradient></defs>)"
      R"(<g class="panel"><rect x="4" y="4" width="30" height="20"/><circle cx="50" cy="14" r="10"/></g>)"
      R"x(<g transform="rotate(10 40 40)"><rect class="tag big" x="10" y="32" width="40" height="12"/>)x"
      R"(<path data-kind="accent" d="M55 30 L75 55 L45 55 Z"/><text x="8" y="56" font-size="6">A&amp;B</text></g></svg>)";
  const std::string styles =
      "<style>.tag { fill: #44aa88 } .big { stroke: #333; stroke-width: 1.5 } text { fill: #202020 }"
      " circle { stroke-dasharray: 4 2 }</style>";
  return {
      {"style element", head + styles + "<style>" + kMore + "</style>" + body, ""},
      {"linked sheet with an import",
       head + R"(<link rel="stylesheet" type="text/css" href="sheet.css"/>)" + styles + body,
       R"(<?xml-stylesheet type="text/css" href="sheet.css"?>)" + head + styles + body},
      {"import inside a style element", head + "<style>@import \"sheet.css\";</style>" + styles + body,
       R"(<?xml-stylesheet type="text/css" href="sheet.css"?>)" + head + styles + body},
      {"own style after the sheet's",
       head + styles + R"(<rect class="tag" x="2" y="2" width="20" height="20" style="fill:#123456"/></svg>)",
       ""},
      // Comments, quoted attribute values and an import that cannot be read, as librsvg reads them: the
      // comments and the import are left out, every rule applies. We read no :not(): its rule alone is
      // dropped, and librsvg is given the sheet without it.
      {"comments, :not() and quoted values",
       head + "<style>" + kReadAsCss[0] + kNotRule + kReadAsCss[1] + "</style>" + body,
       head + "<style>" + kReadAsCss[0] + kReadAsCss[1] + "</style>" + body},
      // Sheets as other programs write them: at-rules we do not read, pseudo-classes we do not read, a
      // block inside declarations, a linked sheet that is not there. librsvg reads each file itself.
      {"at-rules skipped with their blocks", head + "<style>" + kAtRules + "</style>" + styles + body, ""},
      {"rules with pseudo-classes we do not read",
       head + "<style>" + kPseudoClasses + "</style>" + styles + body, ""},
      {"a block inside declarations", head + styles + "<style>" + kStrayBlock + "</style>" + body, ""},
      // A sheet whose last block is left open: the sheet's end closes it, as librsvg closes it.
      {"the last block left open", head + styles + "<style>" + kLeftOpen + "</style>" + body, ""},
      {"comment markers around the sheet", head + styles + "<style>" + kCommentMarkers + "</style>" + body,
       ""},
      {"a selector's bracket left open", head + styles + "<style>" + kOpenBracket + "</style>" + body, ""},
      {"comments inside selectors", head + styles + "<style>" + kCommentsInSelectors + "</style>" + body, ""},
      {"a brace inside a selector's bracket", head + styles + "<style>" + kBraceInBracket + "</style>" + body,
       ""},
      {"elements on lines of their own", kOnLinesOfTheirOwn, ""},
      {"a linked sheet that is missing",
       head + R"(<link rel="stylesheet" type="text/css" href="absent.css"/>)" + styles + body,
       R"(<?xml-stylesheet type="text/css" href="absent.css"?>)" + head + styles + body},
  };
}

TEST(SvgImage, PicturesAgreeWithLibrsvgsOwnCss) {
  tavtest::ScratchDir dir;
  Write(dir / "sheet.css", kSheet);
  Write(dir / "more.css", kMore);
  const auto fixtures = Fixtures();
  for (const Fixture& f : fixtures) {
    Write(dir / "ours.svg", f.ours);
    Write(dir / "reference.svg", f.reference.empty() ? f.ours : f.reference);
    for (const char* scale : {"2.5", "1"}) {
      if (&f != &fixtures.front() && scale == std::string("1")) continue;
      const auto ours = tavtest::RunCommand(kTool + " svg '" + (dir / "ours.svg").string() + "' --scale " +
                                            scale + " -o '" + (dir / "ours.png").string() + "' 2>&1");
      if (ours.exit_code != 0) {
        ADD_FAILURE() << f.name << ": " << ours.output;
        break;
      }
      const auto reference = tavtest::RunCommand(
          "rsvg-convert --dpi-x 90 --dpi-y 90 -z " + std::string(scale) + " '" +
          (dir / "reference.svg").string() + "' -o '" + (dir / "reference.png").string() + "' 2>&1");
      ASSERT_EQ(reference.exit_code, 0) << reference.output;
      // compare refuses pictures of different sizes.
      const long pixels = scale == std::string("1") ? 160 * 120 : 400 * 300;
      const long differing = DifferentPixels(dir / "ours.png", dir / "reference.png");
      ASSERT_GE(differing, 0) << f.name;
      EXPECT_LE(differing * 1000, pixels) << f.name << " at " << scale;
    }
  }
}

// A row of eight cells for each nth argument, its elements coloured by the rule of that argument:
// every cell of our picture against rsvg-convert's. The "of type" rows hold circles between their
// squares; an argument that is no An+B drops its rule, and the rule after it in the sheet still applies.
TEST(SvgImage, NthArgumentsColourTheCellsRsvgConvertColours) {
  struct Row {
    const char* pseudo;
    const char* argument;
  };
  const Row rows[] = {
      {"nth-child", "2n+1"},    {"nth-child", "odd"},         {"nth-child", "even"},
      {"nth-child", "-n+3"},    {"nth-child", "3n"},          {"nth-child", "n+2"},
      {"nth-child", "-2n+5"},   {"nth-child", "+3n-1"},       {"nth-child", " 2n + 1 "},
      {"nth-child", "3n- 1"},   {"nth-child", "-n+ 3"},       {"nth-child", "3n -1"},
      {"nth-child", "EVEN"},    {"nth-child", "0n+4"},        {"nth-child", "-n"},
      {"nth-child", "n"},       {"nth-child", "8"},           {"nth-child", "9"},
      {"nth-last-child", "2n"}, {"nth-last-child", "-n+2"},   {"nth-of-type", "2n+1"},
      {"nth-of-type", "even"},  {"nth-last-of-type", "-n+2"}, {"nth-child", "+ 2n"},
      {"nth-child", "2 n"},     {"nth-child", "2n+ +1"},      {"nth-child", "n-"},
      {"nth-child", "2.5n"},    {"nth-child", "oddd"},        {"nth-child", ""},
  };
  constexpr int kCells = 8, kCell = 12;
  const int height = static_cast<int>(std::size(rows)) * kCell;
  std::string sheet = "rect { fill: #2040c0 } circle { fill: #e08020 }\n";
  std::string body;
  for (size_t r = 0; r < std::size(rows); ++r) {
    const bool ofType = std::string(rows[r].pseudo).find("of-type") != std::string::npos;
    sheet += ".r" + std::to_string(r) + " > :" + rows[r].pseudo + "(" + rows[r].argument +
             ") { fill: #20a040 }\n.r" + std::to_string(r) + " > :last-child { stroke: #c02060 }\n";
    body += "<g class=\"r" + std::to_string(r) + "\">";
    for (int c = 0; c < kCells; ++c) {
      const int x = c * kCell, y = static_cast<int>(r) * kCell;
      if (ofType && c % 3 == 1)
        body += "<circle cx=\"" + std::to_string(x + 6) + "\" cy=\"" + std::to_string(y + 6) + "\" r=\"5\"/>";
      else
        body += "<rect x=\"" + std::to_string(x + 1) + "\" y=\"" + std::to_string(y + 1) +
                "\" width=\"10\" height=\"10\" stroke-width=\"1\"/>";
    }
    body += "</g>\n";
  }
  const int width = kCells * kCell;
  tavtest::ScratchDir dir;
  Write(dir / "nth.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                             "\" height=\"" + std::to_string(height) + "\"><style>" + sheet + "</style>\n" +
                             body + "</svg>\n");
  const auto ours = tavtest::RunCommand(kTool + " svg '" + (dir / "nth.svg").string() + "' --scale 1 -o '" +
                                        (dir / "ours.png").string() + "' 2>&1");
  ASSERT_EQ(ours.exit_code, 0) << ours.output;
  const auto reference = tavtest::RunCommand("rsvg-convert '" + (dir / "nth.svg").string() + "' -o '" +
                                             (dir / "reference.png").string() + "' 2>&1");
  ASSERT_EQ(reference.exit_code, 0) << reference.output;
  const auto a = render2dtest::ReadRgba(dir / "ours.png", width, height);
  const auto b = render2dtest::ReadRgba(dir / "reference.png", width, height);
  ASSERT_EQ(a.size(), b.size());
  auto colour = [&](const std::vector<uint8_t>& rgba, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * width + x) * 4;
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", rgba[at], rgba[at + 1], rgba[at + 2]);
    return std::string(text);
  };
  size_t green = 0;
  for (size_t r = 0; r < std::size(rows); ++r) {
    std::string theirs, mine;
    for (int c = 0; c < kCells; ++c) {
      const int y = static_cast<int>(r) * kCell;
      // The fill at the cell's middle, and the stroke on its right edge.
      for (const auto& [x, yy] : {std::pair{c * kCell + 6, y + 6}, std::pair{c * kCell + 11, y + 6}}) {
        theirs += colour(b, x, yy) + " ";
        mine += colour(a, x, yy) + " ";
      }
      green += colour(b, c * kCell + 6, y + 6) == "20a040";
    }
    EXPECT_EQ(mine, theirs) << ":" << rows[r].pseudo << "(" << rows[r].argument << ")";
  }
  // rsvg-convert read the arguments at all.
  EXPECT_GT(green, 40u);
}

TEST(SvgImage, Bounds) {
  struct Case {
    const char* root;
    Rect bounds;
  } cases[] = {
      {R"(width="200" height="100" viewBox="5 5 10 10")", Rect::MakeWH(200, 100)},
      {R"(viewBox="10 20 50 40")", {10, 20, 60, 60}},
      {R"(width="100%" height="100%" viewBox="10 20 50 40")", {10, 20, 60, 60}},
      {R"(width="2in" height="1in")", Rect::MakeWH(180, 90)},
      {R"(width="72pt" height="1pc" viewBox="0 0 1 1")", Rect::MakeWH(90, 15)},
      {R"(width="0" height="100" viewBox="1 2 3 4")", {1, 2, 4, 6}},
      {"", {}},
  };
  tavtest::ScratchDir dir;
  for (const Case& c : cases) {
    Write(dir / "b.svg", std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" )") + c.root +
                             R"(><rect width="10" height="10" fill="red"/></svg>)");
    SvgImage image;
    ASSERT_TRUE(image.LoadFile(dir / "b.svg")) << c.root;
    const Rect b = image.GetBounds();
    EXPECT_NEAR(b.left, c.bounds.left, 1e-3) << c.root;
    EXPECT_NEAR(b.top, c.bounds.top, 1e-3) << c.root;
    EXPECT_NEAR(b.right, c.bounds.right, 1e-3) << c.root;
    EXPECT_NEAR(b.bottom, c.bounds.bottom, 1e-3) << c.root;
    EXPECT_TRUE(image.IsVector());
  }
  // Nothing to place: no picture, and drawing touches nothing.
  SvgImage empty;
  ASSERT_TRUE(empty.LoadFile(dir / "b.svg"));
  EXPECT_EQ(empty.MakeScaledImage(nullptr, 1, nullptr), nullptr);
  auto surface = raster::Surface::Make(8, 8);
  empty.Draw(surface->getCanvas());
  for (uint8_t byte : surface->pixels().data) ASSERT_EQ(byte, 0);
  // Not loaded.
  SvgImage none;
  EXPECT_FALSE(none.LoadFile(dir / "missing.svg"));
  EXPECT_EQ(none.GetBounds(), Rect());
  EXPECT_EQ(none.MakeScaledImage(nullptr, 1, nullptr), nullptr);
  // A sheet left open is closed at its end: the drawing loads. Text that is no XML does not.
  Write(dir / "open.svg", "<svg width=\"4\" height=\"2\"><style>@media x {</style></svg>");
  SvgImage open;
  EXPECT_TRUE(open.LoadFile(dir / "open.svg"));
  EXPECT_EQ(open.GetBounds(), Rect::MakeWH(4, 2));
  Write(dir / "bad.svg", "<svg><rect></svg>");
  EXPECT_FALSE(none.LoadFile(dir / "bad.svg"));
  Write(dir / "bad.svg", "not xml");
  EXPECT_FALSE(none.LoadFile(dir / "bad.svg"));
}

TEST(SvgImage, MakeImageRasterisesUnderTheMatrix) {
  tavtest::ScratchDir dir;
  Write(dir / "m.svg",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 20 10">)"
        R"(<rect width="20" height="10" fill="#08f"/><circle cx="5" cy="5" r="4" fill="#f80"/></svg>)");
  SvgImage image;
  ASSERT_TRUE(image.LoadFile(dir / "m.svg"));
  Matrix scale = Matrix::Scale(2, 2);
  auto picture = image.MakeImage(nullptr, &scale, nullptr);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width(), 400);
  EXPECT_EQ(picture->height(), 200);
  EXPECT_EQ(scale, Matrix::Translate(0, 0));

  // Drawing the picture under the rewritten matrix puts the pixels where the vectors fall (whole-pixel
  // placements, so that no resampling blurs the comparison).
  for (const Matrix& given : {Matrix::RotateAbout(90, 100, 50).postTranslate(37, 21),
                              Matrix::Scale(0.75f, 1.5f).postTranslate(-20, 10)}) {
    Matrix matrix = given;
    auto rasterised = image.MakeImage(nullptr, &matrix, nullptr);
    ASSERT_TRUE(rasterised);
    EXPECT_TRUE(matrix.isScaleTranslate() && matrix.scaleX() == 1 && matrix.scaleY() == 1);
    auto fromPicture = raster::Surface::Make(320, 260);
    fromPicture->getCanvas().concat(matrix);
    fromPicture->getCanvas().drawImage(rasterised, 0, 0, raster::Sampling::Nearest);
    auto fromVectors = raster::Surface::Make(320, 260);
    fromVectors->getCanvas().concat(given);
    image.Draw(fromVectors->getCanvas());
    EXPECT_GE(render2dtest::Psnr(render2dtest::ToRgba(fromPicture->pixels()),
                                 render2dtest::ToRgba(fromVectors->pixels()), 320, 260, 0xf),
              45.0);
  }

  // A clip in picture coordinates leaves the rest transparent.
  Matrix identity;
  const Rect clip{0, 0, 100, 100};
  auto clipped = image.MakeImage(nullptr, &identity, &clip);
  ASSERT_TRUE(clipped);
  const auto rgba = render2dtest::ToRgba(clipped->pixels());
  EXPECT_EQ(rgba[(50 * 200 + 50) * 4 + 3], 255);
  EXPECT_EQ(rgba[(50 * 200 + 150) * 4 + 3], 0);
}

TEST(SvgImage, ReferencedImagesLoad) {
  tavtest::ScratchDir dir;
  ASSERT_EQ(
      tavtest::RunCommand("convert -size 4x4 xc:'#00ff00' '" + (dir / "green.png").string() + "'").exit_code,
      0);
  const auto base64 = tavtest::RunCommand("base64 -w0 '" + (dir / "green.png").string() + "'");
  ASSERT_EQ(base64.exit_code, 0);
  Write(
      dir / "i.svg",
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="20" height="10">)"
      R"(<image x="0" y="0" width="10" height="10" xlink:href="green.png"/>)"
      R"(<image x="10" y="0" width="10" height="10" href="data:image/png;base64,)" +
          base64.output + R"("/></svg>)");
  SvgImage image;
  ASSERT_TRUE(image.LoadFile(dir / "i.svg"));
  auto picture = image.MakeScaledImage(nullptr, 1, nullptr);
  ASSERT_TRUE(picture);
  const auto rgba = render2dtest::ToRgba(picture->pixels());
  for (int x : {5, 15}) {
    const uint8_t* p = &rgba[(5 * 20 + x) * 4];
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{0, 255, 0, 255})) << x;
  }
}

TEST(SvgImage, TheImageCacheOpensSvgFiles) {
  tavtest::ScratchDir dir;
  Write(dir / "c.SVG", R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20"/>)");
  Write(dir / "broken.svg", "<svg><style>rect{}</style><rect></svg>");
  auto library = render2dtest::MakeLibrary();
  auto image = Image::Load(dir / "c.SVG", library.get());
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->IsVector());
  EXPECT_EQ(image->GetBounds(), Rect::MakeWH(30, 20));
  EXPECT_EQ(Image::Load(dir / "broken.svg", library.get()), nullptr);
}

}  // namespace
