#include "tavcore/render2d/elements/ElementFills.h"

#include <cmath>

#include "color.pb.h"
#include "graphicsData.pb.h"
#include "tavcore/render2d/elements/ElementGeometry.h"
#include "tavcore/render2d/raster/Surface.h"

namespace bh2d::renderer {
namespace {

constexpr raster::Color4f kHatch{0.3765f, 0.3765f, 0.1176f, 1.0f};

}  // namespace

std::vector<raster::GradientStop> GradientStops(const bh::data::Graphics_Gradient& gradient) {
  const int n = gradient.stops_size();
  const double length = gradient.length() == 0 ? 1.0 : gradient.length();
  std::vector<raster::GradientStop> stops;
  bool allZero = true;
  for (const auto& s : gradient.stops()) allZero = allZero && s.position() == 0;
  if (allZero) {
    for (int j = 0; j < n; ++j)
      stops.push_back({n == 1 ? 0.0f : float(j * length / (n - 1)), ToColor(gradient.stops(j).color())});
  } else {
    for (int j = 0; j < n; ++j) {
      const auto& s = gradient.stops(j);
      stops.push_back({float(s.position() * length), ToColor(s.color())});
      if (j + 1 < n && s.blend_point() != 0.5) {
        const auto& next = gradient.stops(j + 1);
        const raster::Color4f a = ToColor(s.color()), b = ToColor(next.color());
        stops.push_back({float(length * std::lerp(s.position(), next.position(), s.blend_point())),
                         {(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, (a.a + b.a) / 2}});
      }
    }
  }
  if (length < 1 && !stops.empty()) stops.push_back({1.0f, stops.back().color});
  return stops;
}

std::shared_ptr<raster::Shader> MakeGradientShader(const bh::data::Graphics_Gradient& gradient,
                                                   const bh::data::Graphics_Rect& bounds) {
  std::vector<raster::GradientStop> stops = GradientStops(gradient);
  if (stops.empty()) return nullptr;
  if (stops.size() == 1) stops.push_back({1.0f, stops[0].color});
  raster::Matrix local = raster::Matrix::Scale(float(bounds.size().width()), float(bounds.size().height()));
  local.postTranslate(float(bounds.origin().x()), float(bounds.origin().y()));
  std::shared_ptr<raster::Shader> shader;
  switch (gradient.type()) {
    case bh::data::Graphics_Gradient::TYPE_LINEAR: {
      const float a = float(gradient.angle()) * 3.1415927f / 180.0f;
      float f = 0;
      if (a < 1.5707964f) f = a;
      else if (a < 3.1415927f) f = 3.1415927f - a;
      else if (a < 4.712389f) f = a - 3.1415927f;
      else f = 6.2831855f - a;
      const float h = 0.70710677f * std::cos(0.7853982f - f);
      shader = raster::MakeLinearGradient({0.5f - h * std::cos(a), 0.5f + h * std::sin(a)},
                                          {0.5f + h * std::cos(a), 0.5f - h * std::sin(a)}, std::move(stops));
      break;
    }
    case bh::data::Graphics_Gradient::TYPE_RADIAL:
      shader = raster::MakeRadialGradient({0.5f, 0.5f}, 0.70710677f, std::move(stops));
      break;
    case bh::data::Graphics_Gradient::TYPE_ANGLE:
      shader = raster::MakeSweepGradient({0.5f, 0.5f}, std::move(stops));
      local.preConcat(raster::Matrix::RotateAbout(-float(gradient.angle()), 0.5f, 0.5f));
      break;
    default: return nullptr;
  }
  if (shader) shader->setLocalMatrix(local);
  return shader;
}

const raster::Paint& PlaceholderPaint() {
  static const raster::Paint paint = [] {
    raster::Paint p;
    auto tile = raster::Surface::Make(60, 60);
    if (!tile) return p;
    raster::Canvas& c = tile->getCanvas();
    c.clear({0, 0, 0, 1});
    c.scale(60, 60);
    c.translate(0.375f, 0);
    raster::Paint line;
    line.style = raster::PaintStyle::Stroke;
    line.color = kHatch;
    line.strokeWidth = 0.175f;
    line.cap = raster::StrokeCap::Round;
    c.drawLine({0, -0.5f}, {1.5f, 1.0f}, line);
    c.drawLine({-0.5f, 0}, {1.0f, 1.5f}, line);
    p.shader = raster::MakeImageShader(tile->makeImageSnapshot(), raster::TileMode::Repeat, raster::TileMode::Repeat,
                                       raster::Sampling::Nearest);
    return p;
  }();
  return paint;
}

raster::Paint PlaceholderOutlinePaint() {
  raster::Paint p;
  p.color = kHatch;
  p.style = raster::PaintStyle::Stroke;
  p.strokeWidth = 0;
  return p;
}

}  // namespace bh2d::renderer
