// Colour bars on a 1920 x 1080 grid, and the grey ramps and steps.
#include "tavcore/render2d/patterns/Patterns.h"

namespace bh2d::renderer::test_pattern {
namespace {

struct Bar {
  float left, top, right, bottom;
  uint32_t first, second;  // a second colour of 0: solid
};

// The right edge of the last column and the bottom of the last row stop short of 1920 and 1080.
constexpr Bar kBars[] = {
    {0, 0, 240, 630, 0xFF666666, 0},          {240, 0, 445, 630, 0xFFC0BFBF, 0},
    {445, 0, 651, 630, 0xFFBFBF00, 0},        {651, 0, 857, 630, 0xFF00BFBF, 0},
    {857, 0, 1063, 630, 0xFF00BF00, 0},       {1063, 0, 1269, 630, 0xFFBF00BF, 0},
    {1269, 0, 1475, 630, 0xFFBF0000, 0},      {1475, 0, 1680, 630, 0xFF0000BF, 0},
    {1680, 0, 1919.99f, 630, 0xFF666666, 0},  {0, 630, 240, 720, 0xFF00FFFF, 0},
    {240, 630, 445, 720, 0xFF00214C, 0},      {445, 630, 1680, 720, 0xFFBFBFBF, 0},
    {1680, 630, 1919.99f, 720, 0xFF0000FF, 0}, {0, 720, 240, 810, 0xFFFFFF00, 0},
    {240, 720, 445, 810, 0xFF32006A, 0},      {445, 720, 1680, 810, 0xFF000000, 0xFFFFFFFF},
    {1680, 720, 1919.99f, 810, 0xFFFF0000, 0}, {0, 810, 240, 1079.99f, 0xFF262626, 0},
    {240, 810, 549, 1079.99f, 0xFF000000, 0}, {549, 810, 960, 1079.99f, 0xFFFFFFFF, 0},
    {960, 810, 1131, 1079.99f, 0xFF000000, 0}, {1131, 810, 1200, 1079.99f, 0xFF000000, 0},
    {1200, 810, 1268, 1079.99f, 0xFF000000, 0}, {1268, 810, 1337, 1079.99f, 0xFF050505, 0},
    {1337, 810, 1405, 1079.99f, 0xFF000000, 0}, {1405, 810, 1474, 1079.99f, 0xFF0A0A0A, 0},
    {1474, 810, 1680, 1079.99f, 0xFF000000, 0}, {1680, 810, 1919.99f, 1079.99f, 0xFF262626, 0},
};

void DrawGradientBand(raster::Canvas& canvas, const raster::Rect& r, float from, float to) {
  raster::Paint paint;
  paint.antiAlias = false;
  paint.shader = raster::MakeLinearGradient(
      {r.left, 0}, {r.right, 0}, raster::MakeStops({{from, from, from, 1}, {to, to, to, 1}}, {}));
  canvas.drawRect(r, paint);
}

void DrawStepBand(raster::Canvas& canvas, const raster::Rect& r, bool falling) {
  const float step = (r.right - r.left) / 24;
  raster::Rect cell{r.left, r.top, r.left + step + 1, r.bottom};
  raster::Paint paint;
  for (int i = 0; i < 24; ++i) {
    const float g = falling ? 1 - i / 24.0f : i / 24.0f;
    paint.color = {g, g, g, 1};
    canvas.drawRect(cell, paint);
    cell.left += step;
    cell.right += step;
  }
}

}  // namespace

void ColorBars::DrawPattern(double, int32_t, uint32_t) {
  raster::Canvas* canvas = Canvas0();
  if (!canvas) return;
  const int saved = canvas->save();
  canvas->scale(GetWidth(0) / 1920, GetHeight(0) / 1080);
  for (const Bar& bar : kBars) {
    raster::Paint paint;
    paint.antiAlias = false;
    if (bar.second != 0) {
      paint.shader = raster::MakeLinearGradient({bar.left, 0}, {bar.right, 0},
                                                raster::MakeStops({FromArgb(bar.first), FromArgb(bar.second)}, {}));
    } else {
      paint.color = FromArgb(bar.first);
    }
    canvas->drawRect({bar.left, bar.top, bar.right, bar.bottom}, paint);
  }
  canvas->restoreToCount(saved);
}

void Grayscale::DrawPattern(double, int32_t, uint32_t) {
  raster::Canvas* canvas = Canvas0();
  if (!canvas) return;
  const float w = GetWidth(0), h = GetHeight(0), q = h / 4;
  DrawGradientBand(*canvas, {0, 0, w, q + 1}, 1, 0);
  DrawGradientBand(*canvas, {0, 0.75f * h - 1, w, 0.75f * h + q}, 0, 1);
  DrawStepBand(*canvas, {0, q, w, 2 * q}, true);
  DrawStepBand(*canvas, {0, 0.5f * h, w, 0.5f * h + q}, false);
}

}  // namespace bh2d::renderer::test_pattern
