// The moving patterns: one line sweeping in eight moves, and the radar beam with its trail.
#include <cairo.h>

#include <array>
#include <cmath>
#include <numbers>

#include "tavcore/render2d/patterns/Patterns.h"
#include "testPattern.pb.h"

namespace bh2d::renderer::test_pattern {
namespace {

// One cycle in seconds: 4 s at speed 0 down to 1 s at speed 1.
double CycleLength(double speed) { return 4 - 3 * speed; }

}  // namespace

void Lines::OnApplySettings(const google::protobuf::Message& message) {
  if (const auto* settings = AsSettings(message)) {
    const PatternDefinition& d = settings->pattern();
    bool changed = ReadColor(PropertyAt(d, 0), lineColor_);
    changed |= ReadColor(PropertyAt(d, 1), backgroundColor_);
    if (d.properties_size() > 2) changed |= ReadSpeed(PropertyAt(d, 2), speed_);
    if (changed) needsRender_ = true;
  }
  TestPatternRendererBase::OnApplySettings(message);
}

std::vector<uint8_t> Lines::RenderThumbnail(uint32_t width, uint32_t height) {
  return RenderThumbnailAt(width, height, 0.5, 0);
}

void Lines::DrawPattern(double time, int32_t, uint32_t) {
  raster::Canvas* canvas = Canvas0();
  if (!canvas) return;
  const float w = GetWidth(0), h = GetHeight(0);
  FillRenderArea(*canvas, backgroundColor_);
  const double period = CycleLength(speed_);
  const int64_t move = static_cast<int64_t>(time / period) % 8;
  const float f = static_cast<float>(std::fmod(time, period) / period);
  raster::Paint paint;
  paint.style = raster::PaintStyle::Stroke;
  paint.strokeWidth = 3;
  paint.color = lineColor_;
  raster::Point from, to;
  switch (move) {
    case 0: from = {f * w, 0}, to = {f * w, h}; break;
    case 1: from = {2 * f * w, 0}, to = {2 * f * w - w, h}; break;
    case 2: from = {0, f * h}, to = {w, f * h}; break;
    case 3: from = {w - 2 * f * w, 0}, to = {2 * w - 2 * f * w, h}; break;
    case 4: from = {w - f * w, 0}, to = {w - f * w, h}; break;
    case 5: from = {w - 2 * f * w, h}, to = {2 * w - 2 * f * w, 0}; break;
    case 6: from = {0, h - f * h}, to = {w, h - f * h}; break;
    default: from = {2 * f * w, h}, to = {2 * f * w - w, 0}; break;
  }
  canvas->drawLine(from, to, paint);
}

void Radar::OnApplySettings(const google::protobuf::Message& message) {
  if (const auto* settings = AsSettings(message)) {
    const PatternDefinition& d = settings->pattern();
    const int n = d.properties_size();
    bool changed = ReadColor(PropertyAt(d, 0), radarColor_);
    changed |= ReadColor(PropertyAt(d, 1), backgroundColor_);
    if (n > 2) {
      changed |= ReadBool(PropertyAt(d, 2), showGrid_);
      if (const auto* spacing = DependentInt(PropertyAt(d, 2)); spacing && spacing->value() != gridSpacing_) {
        gridSpacing_ = spacing->value();
        changed = true;
      }
    }
    if (n > 3) changed |= ReadSpeed(PropertyAt(d, 3), speed_);
    if (changed) needsRender_ = true;
  }
  TestPatternRendererBase::OnApplySettings(message);
}

std::vector<uint8_t> Radar::RenderThumbnail(uint32_t width, uint32_t height) {
  gridSpacing_ = static_cast<int32_t>(static_cast<int64_t>(height) * gridSpacing_ / 320);
  return RenderThumbnailAt(width, height, 0.46875, 0);
}

std::vector<raster::GradientStop> Radar::TrailStops(const raster::Color4f& color, float x) {
  std::vector<raster::Color4f> colors;
  std::vector<float> positions;
  auto stop = [&](float alpha, float at) {
    colors.push_back({color.r, color.g, color.b, alpha});
    positions.push_back(at);
  };
  const bool wraps = x > 0.75f;
  const float a = (1 - x) * 3.2f;
  if (wraps) {
    stop(a, 0);
    stop(0.8f, x - 0.75f);
    stop(0, x - 0.75f);
  }
  stop(0, x);
  if (wraps) {
    stop(a, 1);
  } else {
    stop(0.8f, x + 0.25f);
    stop(0, x + 0.25f);
  }
  return raster::MakeStops(colors, positions);
}

// The sweep of the trail over the render area (the clip), as a sweep gradient centred on the
// picture draws it.
void Radar::DrawTrail(raster::Canvas& canvas, float x, float width, float height) {
  constexpr int kLast = 4095;
  const raster::Matrix matrix = canvas.getTotalMatrix();
  const raster::IRect area = canvas.getDeviceClipBounds();
  const raster::Point centre{width / 2, height / 2};
  if (area.isEmpty()) return;
  Trail& t = trail_;
  if (!(t.matrix == matrix && t.area == area && t.centre == centre && !t.entries.empty())) {
    raster::Matrix inverse;
    if (!matrix.invert(&inverse)) return;
    t = {matrix, area, centre, {}, {}};
    t.entries.resize(static_cast<size_t>(area.width()) * area.height());
    t.pixels.resize(t.entries.size());
    for (int32_t py = 0; py < area.height(); ++py)
      for (int32_t px = 0; px < area.width(); ++px) {
        const raster::Point p = inverse.mapPoint({area.left + px + 0.5f, area.top + py + 0.5f});
        double angle = std::atan2(static_cast<double>(p.y) - centre.y, static_cast<double>(p.x) - centre.x);
        if (angle < 0) angle += 2 * std::numbers::pi;
        t.entries[static_cast<size_t>(py) * area.width() + px] =
            static_cast<uint16_t>(std::lround(angle / (2 * std::numbers::pi) * kLast));
      }
  }
  const std::vector<raster::GradientStop> stops = TrailStops(radarColor_, x);
  std::array<uint32_t, kLast + 1> table;
  for (int i = 0; i <= kLast; ++i) {
    const raster::Pixel p = raster::SampleStops(stops, static_cast<float>(i) / kLast);
    table[i] = (uint32_t{p.a} << 24) | (uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b;
  }
  for (size_t i = 0; i < t.entries.size(); ++i) t.pixels[i] = table[t.entries[i]];
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(t.pixels.data()), CAIRO_FORMAT_ARGB32,
                                          area.width(), area.height(), area.width() * 4);
  cairo_t* cr = canvas.cairo();
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, surface, area.left, area.top);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

void Radar::DrawPattern(double time, int32_t, uint32_t) {
  raster::Canvas* canvas = Canvas0();
  if (!canvas) return;
  const float w = GetWidth(0), h = GetHeight(0);
  const double period = CycleLength(speed_);
  const double r = std::fmod(time, period);
  FillRenderArea(*canvas, backgroundColor_);
  if (showGrid_) {
    raster::Paint grid;
    grid.style = raster::PaintStyle::Stroke;
    grid.strokeWidth = 1;
    grid.color = {1 - backgroundColor_.r, 1 - backgroundColor_.g, 1 - backgroundColor_.b, 0.5f};
    const float s = static_cast<float>(gridSpacing_);
    if (s > 0) {
      float d = 0;
      for (int32_t j = 0, k = static_cast<int32_t>(std::min(w / 2 / s, 1e6f)); j <= k; ++j, d += s) {
        canvas->drawLine({w / 2 + d, 0}, {w / 2 + d, h}, grid);
        canvas->drawLine({w / 2 - d, 0}, {w / 2 - d, h}, grid);
      }
      d = 0;
      for (int32_t j = 0, k = static_cast<int32_t>(std::min(h / 2 / s, 1e6f)); j <= k; ++j, d += s) {
        canvas->drawLine({0, h / 2 + d}, {w, h / 2 + d}, grid);
        canvas->drawLine({0, h / 2 - d}, {w, h / 2 - d}, grid);
      }
    }
  }
  const float x = static_cast<float>(r / period);
  DrawTrail(*canvas, x, w, h);
  const int saved = canvas->save();
  canvas->translate(w / 2, h / 2);
  canvas->rotate((x + 0.25f) * 360);
  const float length = std::hypot(w, h);
  raster::Path beam;
  beam.moveTo(0, 0).lineTo(kSpokeCos * length, kSpokeSin * length);
  beam.arcTo(length, length, 0, false, true, kSpokeCos * length, -kSpokeSin * length);
  beam.lineTo(0, 0).close();
  raster::Paint paint;
  paint.color = radarColor_;
  canvas->drawPath(beam, paint);
  canvas->restoreToCount(saved);
}

}  // namespace bh2d::renderer::test_pattern
