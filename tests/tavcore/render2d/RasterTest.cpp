// The drawing layer against independent renderers (ImageMagick) and probes of what the renderers
// rely on: gradients, sweeps, dashes, arcs, shadows, blend modes and the canvas stack.
#include <gtest/gtest.h>

#include <cmath>

#include "RasterTestSupport.h"
#include "support/ScratchDir.h"
#include "tavcore/render2d/raster/Filters.h"
#include "tavcore/render2d/raster/Surface.h"

// Named, not anonymous: its using-directives stay out of the files batched with it.
namespace raster_test {

using namespace bh2d::raster;
using render2dtest::Psnr;
using render2dtest::ReadRgba;
using render2dtest::ToRgba;

constexpr Color4f kWhite{1, 1, 1, 1};

Paint Fill(Color4f c) {
  Paint p;
  p.color = c;
  return p;
}

// Unpremultiplied pixel of a surface.
Pixel At(Surface& s, int x, int y) { return Unpremultiply(s.pixels().At(x, y)); }

void ExpectNear(Pixel p, int r, int g, int b, int a, int tolerance = 1) {
  EXPECT_NEAR(p.r, r, tolerance);
  EXPECT_NEAR(p.g, g, tolerance);
  EXPECT_NEAR(p.b, b, tolerance);
  EXPECT_NEAR(p.a, a, tolerance);
}

TEST(RasterBlur, MatchesImageMagickGaussianWithTransparentEdges) {
  for (float sigma : {3.4f, 20.0f}) {
    SCOPED_TRACE(sigma);
    const int size = 240;
    auto surface = Surface::Make(size, size);
    Canvas& canvas = surface->getCanvas();
    // A mask touching the edge, so the transparent surroundings matter.
    canvas.drawRoundRect(Rect::MakeXYWH(-10, 60, 150, 90), 20, 20, Fill(kWhite));
    canvas.drawOval(Rect::MakeXYWH(140, 20, 70, 70), Fill(kWhite));
    Path tri;
    tri.moveTo(120, 230).lineTo(235, 120).lineTo(235, 240).close();
    canvas.drawPath(tri, Fill(kWhite));
    tavtest::ScratchDir dir;
    ASSERT_TRUE(WritePng(surface->pixels(), dir / "mask.png"));
    char options[128];
    snprintf(options, sizeof options, "-virtual-pixel transparent -channel RGBA -gaussian-blur 0x%g", sigma);
    const auto reference = ReadRgba(dir / "mask.png", size, size, options);
    const auto ours = ToRgba(GaussianBlur(surface->pixels(), sigma, sigma));
    EXPECT_GE(Psnr(ours, reference, size, size, 0x8), 40.0);
  }
}

TEST(RasterSampling, MitchellUpscaleMatchesImageMagick) {
  tavtest::ScratchDir dir;
  const auto made = tavtest::RunCommand("convert -size 24x16 plasma:red-blue -seed 3 -blur 0x0.7 '" +
                                        (dir / "small.png").string() + "'");
  ASSERT_EQ(made.exit_code, 0);
  const auto small = ReadRgba(dir / "small.png", 24, 16);
  auto image = Image::FromUnpremultiplied(small.data(), 24, 16, 24 * 4, true);
  auto surface = Surface::Make(96, 64);
  surface->getCanvas().drawImageRect(image, image->bounds(), Rect::MakeWH(96, 64), Sampling::Mitchell);
  const auto reference = ReadRgba(dir / "small.png", 96, 64, "-filter Mitchell -resize 400%");
  // To the edges, alpha included: both read the picture's edge pixels past its edge.
  EXPECT_GE(Psnr(ToRgba(surface->pixels()), reference, 96, 64), 35.0);
}

// An image shader that repeats still tiles, whatever the filter, and one that is clear outside the
// picture (a text filled with a picture) stays clear there: only a drawn image reads its edge pixels.
TEST(RasterSampling, TilesRepeatAndDecalsStayClearOutside) {
  // A 2 x 2 checker of red and opaque blue.
  const uint8_t checker[] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255};
  auto image = Image::FromUnpremultiplied(checker, 2, 2, 8, true);
  for (const Sampling sampling : {Sampling::Nearest, Sampling::Linear, Sampling::Mitchell}) {
    SCOPED_TRACE(static_cast<int>(sampling));
    auto tiled = Surface::Make(12, 12);
    Paint tiles;
    tiles.shader = MakeImageShader(image, TileMode::Repeat, TileMode::Repeat, sampling);
    tiled->getCanvas().drawRect(Rect::MakeWH(12, 12), tiles);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) {
        const Pixel p = At(*tiled, x, y);
        // Each tile's red and blue, blurred alike by the filter: a pixel is as its tile's twin.
        const Pixel twin = At(*tiled, x % 2, y % 2);
        ExpectNear(p, twin.r, twin.g, twin.b, 255);
      }
    if (sampling == Sampling::Nearest) ExpectNear(At(*tiled, 5, 4), 0, 0, 255, 255, 0);
    auto decal = Surface::Make(12, 12);
    Paint clear;
    clear.shader =
        MakeImageShader(image, TileMode::Decal, TileMode::Decal, sampling, Matrix::Translate(5, 5));
    decal->getCanvas().drawRect(Rect::MakeWH(12, 12), clear);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x)
        if (x < 3 || x > 8 || y < 3 || y > 8) {
          EXPECT_EQ(At(*decal, x, y).a, 0) << x << "," << y;
        }
  }
}

TEST(RasterGradient, InterpolatesUnpremultipliedColours) {
  auto surface = Surface::Make(101, 3);
  Paint paint;
  paint.shader = MakeLinearGradient({0.5f, 0}, {100.5f, 0}, MakeStops({{1, 0, 0, 1}, {0, 0, 1, 0}}, {}));
  surface->getCanvas().drawPaint(paint);
  // (0.5, 0, 0.5, 0.5) unpremultiplied.
  ExpectNear(At(*surface, 50, 1), 128, 0, 128, 128, 1);
  ExpectNear(At(*surface, 0, 1), 255, 0, 0, 255, 1);
}

TEST(RasterGradient, SweepStartsAlongXTurnsClockwiseWithHardStops) {
  auto surface = Surface::Make(101, 101);
  Paint paint;
  paint.shader = MakeSweepGradient(
      {50.5f, 50.5f}, MakeStops({{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}}, {0, 0.5f, 0.5f, 1}));
  surface->getCanvas().drawPaint(paint);
  struct Probe {
    int x, y;
    Pixel expected;
  };
  const Probe probes[] = {
      {95, 51, {0, 0, 255, 255}},    // just past 0 degrees: red
      {51, 95, {0, 128, 128, 255}},  // 90 degrees, below the centre: halfway red to green
      {5, 52, {0, 0, 0, 255}},       // just short of 180 degrees: almost green
      {5, 49, {255, 0, 0, 255}},     // just past 180 degrees: the hard stop's blue
      {95, 49, {255, 0, 0, 255}},    // just short of a full turn: blue
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    const Pixel got = At(*surface, p.x, p.y);
    if (p.x == 5 && p.y == 52) {
      EXPECT_GT(got.g, 240);
      EXPECT_LT(got.b, 10);
    } else {
      ExpectNear(got, p.expected.r, p.expected.g, p.expected.b, 255, 6);
    }
  }
}

TEST(RasterStroke, DashesHairlinesAndCaps) {
  auto surface = Surface::Make(60, 20);
  Canvas& canvas = surface->getCanvas();
  Paint dash = Fill(kWhite);
  dash.style = PaintStyle::Stroke;
  dash.strokeWidth = 4;
  dash.dashIntervals = {10, 10};
  canvas.drawLine({0, 5}, {60, 5}, dash);
  EXPECT_EQ(At(*surface, 5, 5).a, 255);
  EXPECT_EQ(At(*surface, 15, 5).a, 0);
  EXPECT_EQ(At(*surface, 25, 5).a, 255);
  // Width 0 is one device pixel whatever the scale.
  Paint hair = Fill(kWhite);
  hair.style = PaintStyle::Stroke;
  hair.strokeWidth = 0;
  canvas.save();
  canvas.scale(10, 10);
  canvas.drawLine({0, 1.55f}, {6, 1.55f}, hair);
  canvas.restore();
  EXPECT_EQ(At(*surface, 30, 15).a, 255);
  EXPECT_EQ(At(*surface, 30, 14).a, 0);
  EXPECT_EQ(At(*surface, 30, 16).a, 0);
}

TEST(RasterPath, ArcsBoundsAndLength) {
  Path arc;
  arc.moveTo(0, 50).arcTo(50, 50, 0, false, true, 100, 50);
  const Rect tight = arc.computeTightBounds();
  EXPECT_NEAR(tight.top, 0, 0.05);
  EXPECT_NEAR(tight.bottom, 50, 0.05);
  EXPECT_NEAR(tight.left, 0, 0.05);
  EXPECT_NEAR(tight.right, 100, 0.05);
  EXPECT_NEAR(arc.length(), 3.14159265 * 50, 0.1);
  // The other sweep goes through the bottom; radii too small grow to reach.
  Path other;
  other.moveTo(0, 50).arcTo(10, 10, 0, false, false, 100, 50);
  EXPECT_NEAR(other.computeTightBounds().bottom, 100, 0.05);
  Path square;
  square.addRect(Rect::MakeXYWH(0, 0, 10, 20));
  EXPECT_DOUBLE_EQ(square.length(), 60);
  square.transform(Matrix::Scale(2, 1));
  EXPECT_EQ(square.getBounds(), (Rect{0, 0, 20, 20}));
}

TEST(RasterFilter, DropShadowIsOffsetAndTintedUnderTheSource) {
  PixelBuffer buffer;
  auto surface = Surface::Make(60, 60);
  surface->getCanvas().drawRect(Rect::MakeXYWH(20, 20, 10, 10), Fill(kWhite));
  auto shadowed = DropShadow(surface->makeImageSnapshot(), 8, 6, 0.5f, 0.5f, {1, 0, 0, 0.5f});
  ASSERT_TRUE(shadowed);
  const auto at = [&](int x, int y) { return Unpremultiply(shadowed->pixels().At(x, y)); };
  ExpectNear(at(25, 25), 255, 255, 255, 255, 0);
  ExpectNear(at(33, 32), 255, 0, 0, 128, 2);
  EXPECT_EQ(at(33, 22).a, 0);  // above the offset shadow
  EXPECT_EQ(at(45, 45).a, 0);
}

TEST(RasterFilter, ErodeShrinksAFilledOutline) {
  auto surface = Surface::Make(40, 40);
  surface->getCanvas().drawRect(Rect::MakeXYWH(10, 10, 20, 20), Fill(kWhite));
  auto eroded = Erode(*surface->makeImageSnapshot(), 3, 3);
  EXPECT_EQ(eroded->pixels().At(12, 20).a, 0);
  EXPECT_EQ(eroded->pixels().At(13, 20).a, 255);
  EXPECT_EQ(eroded->pixels().At(26, 26).a, 255);
  EXPECT_EQ(eroded->pixels().At(27, 26).a, 0);
}

TEST(RasterCanvas, BlendModesTouchOnlyWhatTheShapeCovers) {
  struct Case {
    BlendMode mode;
    Pixel inside;
  };
  // Canvas half-transparent green; the shape paints opaque red in the middle.
  const Case cases[] = {
      {BlendMode::SrcOver, {0, 0, 255, 255}}, {BlendMode::Src, {0, 0, 255, 255}},
      {BlendMode::SrcIn, {0, 0, 255, 128}},   {BlendMode::DstIn, {0, 255, 0, 128}},
      {BlendMode::DstOut, {0, 0, 0, 0}},      {BlendMode::Clear, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    auto surface = Surface::Make(30, 30);
    Canvas& canvas = surface->getCanvas();
    canvas.clear({0, 1, 0, 0.5f});
    Paint red = Fill({1, 0, 0, 1});
    red.blendMode = c.mode;
    canvas.drawRect(Rect::MakeXYWH(10, 10, 10, 10), red);
    const Pixel inside = At(*surface, 15, 15);
    ExpectNear(inside, c.inside.r, c.inside.g, c.inside.b, c.inside.a, 1);
    ExpectNear(At(*surface, 3, 3), 0, 255, 0, 128, 1);
  }
}

TEST(RasterCanvas, SaveCountsClipsAndMatrices) {
  auto surface = Surface::Make(20, 20);
  Canvas& canvas = surface->getCanvas();
  EXPECT_EQ(canvas.getSaveCount(), 1);
  EXPECT_EQ(canvas.save(), 1);
  canvas.translate(5, 5);
  canvas.clipRect(Rect::MakeWH(5, 5));
  EXPECT_EQ(canvas.save(), 2);
  canvas.scale(2, 2);
  EXPECT_EQ(canvas.getTotalMatrix(), Matrix(2, 0, 5, 0, 2, 5));
  EXPECT_EQ(canvas.getDeviceClipBounds(), (IRect{5, 5, 10, 10}));
  canvas.drawPaint(Fill(kWhite));
  canvas.restoreToCount(1);
  EXPECT_EQ(canvas.getSaveCount(), 1);
  EXPECT_TRUE(canvas.getTotalMatrix().isIdentity());
  EXPECT_EQ(At(*surface, 7, 7).a, 255);
  EXPECT_EQ(At(*surface, 12, 7).a, 0);
  canvas.restore();  // nothing left to restore
  EXPECT_EQ(canvas.getSaveCount(), 1);
  // Without anti-aliasing a clip edge is all or nothing.
  canvas.clipRect(Rect{0.5f, 0.5f, 3.5f, 3.5f}, false);
  canvas.clear({0, 0, 1, 1});
  EXPECT_TRUE(At(*surface, 0, 0).a == 0 || At(*surface, 0, 0).a == 255);
}

TEST(RasterPng, ImageMagickReadsWhatWeWrite) {
  auto surface = Surface::Make(8, 4);
  surface->getCanvas().clear({1, 0.5f, 0, 0.25f});
  tavtest::ScratchDir dir;
  ASSERT_TRUE(WritePng(surface->pixels(), dir / "out.png"));
  const auto rgba = ReadRgba(dir / "out.png", 8, 4);
  EXPECT_NEAR(rgba[0], 255, 1);
  EXPECT_NEAR(rgba[1], 128, 2);
  EXPECT_EQ(rgba[2], 0);
  EXPECT_NEAR(rgba[3], 64, 1);
}

}  // namespace raster_test
