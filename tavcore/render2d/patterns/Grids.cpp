// The blend grid (lining up overlapping projectors) and the focus pattern.
#include <algorithm>
#include <cmath>

#include "tavcore/render2d/patterns/Patterns.h"
#include "testPattern.pb.h"

namespace bh2d::renderer::test_pattern {
namespace {

// How many whole spacings fit in `extent`; -1 (nothing) for a spacing that is not positive.
int32_t Steps(float extent, float spacing) {
  if (!(spacing > 0)) return -1;
  return static_cast<int32_t>(std::min(extent / spacing, 1e6f));
}

raster::Paint StrokePaint(uint32_t argb, float width) {
  raster::Paint paint;
  paint.style = raster::PaintStyle::Stroke;
  paint.strokeWidth = width;
  paint.color = FromArgb(argb);
  return paint;
}

bool ReadSpacing(const Property* property, float& field) {
  const auto* value = DependentInt(property);
  if (!value) return false;
  const float spacing = BoundSpacing(value->value());
  if (std::fabs(spacing - field) <= 1e-6f) return false;
  field = spacing;
  return true;
}

// Spacing scaled for a thumbnail of `height`: spacing x height / 320 in whole numbers.
float ThumbnailSpacing(float spacing, uint32_t height) {
  return static_cast<float>(static_cast<int64_t>(spacing) * static_cast<int64_t>(height) / 320);
}

void DrawSpokeStar(raster::Canvas& canvas, raster::Point centre, float radius, float startDegrees,
                   const raster::Paint& paint) {
  const float inner = radius / 6;
  raster::Path full;
  full.moveTo(kSpokeCos * inner, kSpokeSin * inner).lineTo(kSpokeCos * radius, kSpokeSin * radius);
  full.arcTo(radius, radius, 0, false, true, kSpokeCos * radius, -kSpokeSin * radius);
  full.lineTo(kSpokeCos * inner, -kSpokeSin * inner).close();
  raster::Path half;
  half.moveTo(kSpokeCos * inner, kSpokeSin * inner).lineTo(kSpokeCos * radius, kSpokeSin * radius);
  half.arcTo(radius, radius, 0, false, true, radius, 0);
  half.lineTo(inner, 0).close();
  const int saved = canvas.save();
  canvas.translate(centre.x, centre.y);
  canvas.rotate(startDegrees);
  canvas.drawPath(half, paint);
  for (int i = 0; i < 14; ++i) {
    canvas.rotate(6);
    canvas.drawPath(full, paint);
  }
  canvas.rotate(5.6f);
  canvas.drawPath(half, paint);
  canvas.restoreToCount(saved);
}

}  // namespace

void BlendGrid::OnApplySettings(const google::protobuf::Message& message) {
  if (const auto* settings = AsSettings(message)) {
    const PatternDefinition& d = settings->pattern();
    const int n = d.properties_size();
    bool changed = false;
    if (n >= 3) changed |= ReadBool(PropertyAt(d, 2), showGrid_);
    if (n >= 1) changed |= ReadBool(PropertyAt(d, 0), showCenterCircle_);
    if (n >= 2) changed |= ReadBool(PropertyAt(d, 1), showCenterLines_);
    if (n >= 4) changed |= ReadBool(PropertyAt(d, 3), invertColors_);
    changed |= ReadSpacing(PropertyAt(d, 2), gridSpacing_);
    if (changed) needsRender_ = true;
  }
  TestPatternRendererBase::OnApplySettings(message);
}

std::vector<uint8_t> BlendGrid::RenderThumbnail(uint32_t width, uint32_t height) {
  gridSpacing_ = ThumbnailSpacing(gridSpacing_, height);
  return TestPatternRendererBase::RenderThumbnail(width, height);
}

void BlendGrid::DrawPattern(double, int32_t, uint32_t) {
  raster::Canvas* canvas = Canvas0();
  if (!canvas) return;
  const uint32_t m = invertColors_ ? 0xFFFFFF : 0;
  auto paintOf = [m](uint32_t argb) {
    raster::Paint paint = StrokePaint(argb ^ m, 2);
    paint.cap = raster::StrokeCap::Square;
    paint.join = raster::StrokeJoin::Miter;
    return paint;
  };
  const raster::Paint minor = paintOf(0xFFCCCCCC), major = paintOf(0xFF00FFFF), centre = paintOf(0xFFFF00FF),
                      diagonal = paintOf(0xFF00FF00), circle = paintOf(0xFFFFFF00);
  const float w = GetWidth(0), h = GetHeight(0), cx = w / 2, cy = h / 2;
  FillRenderArea(*canvas, FromArgb(0xFF000000 | m));
  if (showGrid_) {
    const float s = gridSpacing_;
    // Vertical lines from the centre outwards, then horizontal ones.
    for (int axis = 0; axis < 2; ++axis) {
      const float c = axis == 0 ? cx : cy;
      auto line = [&](float at, const raster::Paint& paint) {
        if (axis == 0) {
          canvas->drawLine({at, 0}, {at, h}, paint);
        } else {
          canvas->drawLine({0, at}, {w, at}, paint);
        }
      };
      const int32_t k = Steps(c, s);
      if (k < 0) continue;
      if (!showCenterLines_) {
        line(c, major);
        line(c, major);
      }
      float d = 0;
      for (int32_t i = 1; i <= k; ++i) {
        d += s;
        const raster::Paint& paint = i % 4 == 0 ? major : minor;
        line(c + d, paint);
        line(c - d, paint);
      }
    }
  }
  if (showCenterLines_) {
    canvas->drawLine({cx, 0}, {cx, h}, centre);
    canvas->drawLine({0, cy}, {w, cy}, centre);
    canvas->drawLine({0, 0}, {w, h}, diagonal);
    canvas->drawLine({0, h}, {w, 0}, diagonal);
  }
  if (showCenterCircle_) {
    const bool wide = w > h;
    const float r = wide ? h / 2 : w / 2, t = wide ? h : w;
    auto draw = [&](float x, float y) { canvas->drawOval({x - r, y - r, x + r, y + r}, circle); };
    draw(cx, cy);
    const int32_t k = Steps(cx + cy, t);
    for (int32_t i = 1; i <= k; ++i) {
      if (wide) {
        draw(cx + i * t, cy);
        draw(cx - i * t, cy);
      } else {
        draw(cx, cy + i * t);
        draw(cx, cy - i * t);
      }
    }
  }
  if (showCenterLines_) canvas->drawRect(raster::Rect::MakeWH(w, h), centre);
}

void Focus::OnApplySettings(const google::protobuf::Message& message) {
  if (const auto* settings = AsSettings(message)) {
    const PatternDefinition& d = settings->pattern();
    bool changed = ReadBool(PropertyAt(d, 0), showGrid_);
    changed |= ReadSpacing(PropertyAt(d, 0), gridSpacing_);
    if (changed) needsRender_ = true;
  }
  TestPatternRendererBase::OnApplySettings(message);
}

std::vector<uint8_t> Focus::RenderThumbnail(uint32_t width, uint32_t height) {
  gridSpacing_ = ThumbnailSpacing(gridSpacing_, height);
  return TestPatternRendererBase::RenderThumbnail(width, height);
}

void Focus::DrawPattern(double, int32_t, uint32_t) {
  raster::Canvas* canvas = Canvas0();
  if (!canvas) return;
  struct Quadrant {
    float mx, my;
    uint32_t background, spokes, grid;
  };
  static constexpr Quadrant kQuadrants[] = {{1, 1, 0xFF000000, 0xFFFFFFFF, 0xFFCCCCCC},
                                            {1, -1, 0xFFFFFFFF, 0xFF000000, 0xFF333333},
                                            {-1, 1, 0xFFFFFFFF, 0xFF000000, 0xFF333333},
                                            {-1, -1, 0xFF000000, 0xFFFFFFFF, 0xFFCCCCCC}};
  const float w = GetWidth(0), h = GetHeight(0), m = std::min(w, h);
  for (const Quadrant& q : kQuadrants) {
    const int saved = canvas->save();
    canvas->translate(w / 2, h / 2);
    canvas->scale(q.mx, q.my);
    canvas->translate(-w / 2, -h / 2);
    raster::Paint fill;
    fill.color = FromArgb(q.background);
    canvas->drawRect({0, 0, w / 2, h / 2}, fill);
    raster::Paint spokes;
    spokes.color = FromArgb(q.spokes);
    DrawSpokeStar(*canvas, {w / 2, h / 2}, 0.35f * m, 180, spokes);
    DrawSpokeStar(*canvas, {0, 0}, 0.2f * m, 0, spokes);
    DrawSpokeStar(*canvas, {w / 2, 0}, 0.1f * m, 90, spokes);
    DrawSpokeStar(*canvas, {0, h / 2}, 0.1f * m, 270, spokes);
    if (showGrid_) {
      const raster::Paint grid = StrokePaint(q.grid, 1);
      float d = 0;
      for (int32_t j = 0, k = Steps(w / 2, gridSpacing_); j <= k; ++j, d += gridSpacing_)
        canvas->drawLine({w / 2 - d, 0}, {w / 2 - d, h / 2}, grid);
      d = 0;
      for (int32_t j = 0, k = Steps(h / 2, gridSpacing_); j <= k; ++j, d += gridSpacing_)
        canvas->drawLine({0, h / 2 - d}, {w / 2, h / 2 - d}, grid);
    }
    canvas->restoreToCount(saved);
  }
}

}  // namespace bh2d::renderer::test_pattern
