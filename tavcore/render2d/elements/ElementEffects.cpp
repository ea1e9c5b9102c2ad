#include "tavcore/render2d/elements/ElementEffects.h"

#include <cmath>

#include "color.pb.h"
#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "tavcore/render2d/elements/ElementGeometry.h"
#include "tavcore/render2d/raster/Filters.h"

namespace bh2d::renderer {
namespace {


// Draws a picture of the surface's size over all of it, in device pixels.
void DrawOverSurface(raster::Surface& surface, const std::shared_ptr<raster::Image>& image, raster::BlendMode mode) {
  raster::Canvas& canvas = surface.getCanvas();
  canvas.save();
  canvas.resetMatrix();
  raster::Paint paint;
  paint.blendMode = mode;
  canvas.drawImage(image, 0, 0, raster::Sampling::Nearest, &paint);
  canvas.restore();
}

}  // namespace

raster::Paint StrokePaint(const bh::data::Graphics_Stroke& stroke, float pathLength) {
  raster::Paint paint;
  paint.color = ToColor(stroke.color());
  paint.style = raster::PaintStyle::Stroke;
  paint.strokeWidth = float(stroke.width());
  paint.antiAlias = true;
  paint.miterLimit = 5;
  const float w = float(stroke.width());
  float on = 0, off = 0;
  switch (stroke.style()) {
    case bh::data::Graphics_Stroke::STYLE_SQUARE_DASH: on = w, off = w; break;
    case bh::data::Graphics_Stroke::STYLE_SHORT_DASH: on = 2 * w, off = 2 * w; break;
    case bh::data::Graphics_Stroke::STYLE_LONG_DASH: on = 4 * w, off = 2 * w; break;
    default: return paint;
  }
  const float period = on + off;
  if (pathLength > 0 && period > 0) {
    float whole = 0;
    const float fraction = std::modf(pathLength / period, &whole);
    // Shorter than one period: the stroke stays solid.
    if (whole == 0) return paint;
    off += fraction * period / whole;
  }
  paint.dashIntervals = {on, off};
  paint.dashPhase = 0;
  return paint;
}

ShadowParams MakeShadowParams(double angle, double offset, double radius, const raster::Color4f& color,
                              double opacity) {
  const float a = float(angle) * kPi / 180.0f;
  ShadowParams p;
  p.dx = float(std::cos(a) * offset);
  p.dy = float(-std::sin(a) * offset);
  p.sigma = radius > 0 ? float(0.5773502691896257 * radius + 0.5) : 0.0f;
  const float o = float(opacity);
  p.color = {color.r * o, color.g * o, color.b * o, color.a * o};
  return p;
}

std::shared_ptr<raster::Image> DropShadowImage(const std::shared_ptr<raster::Image>& source, const ShadowParams& p,
                                               bool shadowOnly) {
  return raster::DropShadow(source, p.dx, p.dy, p.sigma, p.sigma, p.color, shadowOnly);
}

void ApplyShadow(raster::Surface& surface, const bh::data::Graphics_Shadow& shadow, bool shadowOnly) {
  if (!shadow.enable()) return;
  const ShadowParams p =
      MakeShadowParams(shadow.angle(), shadow.offset(), shadow.radius(), ToColor(shadow.color()), shadow.opacity());
  auto result = DropShadowImage(surface.makeImageSnapshot(), p, shadowOnly);
  if (result) DrawOverSurface(surface, result, raster::BlendMode::Src);
}

FeatherState ComputeFeather(const bh::data::Graphics_Element& element, const raster::Path& outline) {
  FeatherState state;
  const auto& feather = element.feather();
  if (!feather.enable()) return state;
  state.rect = ElementRect(element.bounds());
  const double w = state.rect.width(), h = state.rect.height();
  const auto& shape = element.path().shape();
  using Shape = bh::data::Graphics_Path_Shape;
  double inner = std::min(w, h) / 2;
  switch (shape.type()) {
    case Shape::TYPE_ISOSCELES_TRIANGLE: {
      const double s = std::sqrt(h * h + w * w / 4);
      inner = (w / 2) * std::sqrt(1 - w / (w / 2 + s));
      break;
    }
    case Shape::TYPE_RIGHT_TRIANGLE: {
      const double c = std::sqrt(w * w + h * h), p = (w + h + c) / 2;
      inner = std::sqrt((p - c) * (p - h) * (p - w) / p);
      break;
    }
    case Shape::TYPE_RHOMBUS: inner = std::min(w, h) / 2 * 0.70710677; break;
    case Shape::TYPE_POLYGON:
      inner = std::min(w, h) / 2 * std::cos(3.1415927 / double(shape.polygon().number_sides()));
      break;
    case Shape::TYPE_RIGHT_ARROW:
    case Shape::TYPE_DOUBLE_ARROW: {
      const double t = w - shape.arrow().corner().x() * w;
      const double a = std::sqrt(t * t + h * h / 4);
      inner = std::max(h / 2 - shape.arrow().corner().y() * h, std::sqrt((a - h / 2) * h * h / 4 / (a + h / 2)));
      break;
    }
    default: break;
  }
  state.width = float(feather.radius() * 0.75 * inner);
  if (!(state.width > 0) || outline.isEmpty()) return state;
  state.outline = outline;
  state.valid = true;
  return state;
}

void ApplyFeather(raster::Surface& surface, const bh::data::Graphics_Feather& feather, const FeatherState& state,
                  const raster::Matrix& matrix) {
  if (!feather.enable() || feather.style() != bh::data::Graphics_Feather::STYLE_INSIDE || !state.valid) return;
  auto mask = raster::Surface::Make(surface.width(), surface.height());
  if (!mask) return;
  // The outline less a band of the feather's width inside it: the fill, with a round-capped
  // stroke twice that wide cleared over its edge.
  raster::Canvas& m = mask->getCanvas();
  m.setMatrix(matrix);
  raster::Paint white;
  white.color = {1, 1, 1, 1};
  m.drawPath(state.outline, white);
  raster::Paint band;
  band.style = raster::PaintStyle::Stroke;
  band.strokeWidth = 2 * state.width;
  band.cap = raster::StrokeCap::Round;
  band.join = raster::StrokeJoin::Round;
  band.blendMode = raster::BlendMode::Clear;
  m.drawPath(state.outline, band);
  // The blur's sigma is in the outline's units; the layer matrix only rotates and mirrors.
  const float scale = std::sqrt(std::fabs(matrix.scaleX() * matrix.scaleY() - matrix.skewX() * matrix.skewY()));
  const float sigma = (state.width * 0.9f * 0.57735026f + 0.5f) * scale;
  // Only the mask's alpha counts: the layer's pixels are scaled by it in place.
  const std::vector<uint8_t> alpha = raster::GaussianBlurAlpha(mask->pixels(), sigma, sigma);
  raster::PixelBuffer& pixels = surface.mutablePixels();
  for (int32_t y = 0; y < pixels.height; ++y) {
    raster::Pixel* row = pixels.Row(y);
    const uint8_t* keep = alpha.data() + size_t(y) * pixels.width;
    for (int32_t x = 0; x < pixels.width; ++x) {
      const uint32_t a = keep[x];
      if (a == 255) continue;
      auto scale = [a](uint8_t v) { return static_cast<uint8_t>((v * a + 127) / 255); };
      row[x] = {scale(row[x].b), scale(row[x].g), scale(row[x].r), scale(row[x].a)};
    }
  }
}

const bh::data::Slide_Element_DataLink_StageMessage* FlashingMessage(const bh::data::Slide_Element& element) {
  for (const auto& link : element.data_links())
    if (link.has_stage_message() && link.stage_message().should_flash()) return &link.stage_message();
  return nullptr;
}

std::optional<float> FlashAlpha(double elapsed) {
  if (elapsed > double(2.4f)) return std::nullopt;
  const float a = std::fabs(std::sin(float(elapsed) / 0.4f * kPi));
  return std::clamp(a, 0.0f, 1.0f);
}

}  // namespace bh2d::renderer
