#include "tavcore/render2d/elements/ElementGeometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bh2d.pb.h"
#include "color.pb.h"
#include "graphicsData.pb.h"
#include "slide.pb.h"
#include "tavcore/text/layout/ArrangedText.h"

namespace bh2d::renderer {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

using bh::data::Graphics_Path_Shape;

raster::Path CustomOutline(const bh::data::Graphics_Path& path, const raster::Rect& rect) {
  raster::Path out;
  const int n = path.points_size();
  if (n == 0) return out;
  auto pt = [](const bh::data::Graphics_Point& p) { return raster::Point{float(p.x()), float(p.y())}; };
  out.moveTo(pt(path.points(0).point()).x, pt(path.points(0).point()).y);
  const int last = path.closed() ? n - 1 : n - 2;
  for (int i = 0; i <= last; ++i) {
    const auto& p = path.points(i);
    const auto& q = path.points((i + 1) % n);
    const raster::Point to = pt(q.point());
    if (!p.curved() && !q.curved()) {
      out.lineTo(to.x, to.y);
      continue;
    }
    const raster::Point c1 = p.curved() ? pt(p.q1()) : pt(p.point());
    const raster::Point c2 = (q.curved() || !p.curved()) ? pt(q.q0()) : pt(q.point());
    out.cubicTo(c1.x, c1.y, c2.x, c2.y, to.x, to.y);
  }
  if (path.closed()) out.close();
  out.transform(raster::Matrix(rect.width(), 0, rect.left, 0, rect.height(), rect.top));
  return out;
}

void Polyline(raster::Path& out, std::initializer_list<raster::Point> points) {
  bool first = true;
  for (const raster::Point& p : points) {
    if (first) out.moveTo(p.x, p.y);
    else out.lineTo(p.x, p.y);
    first = false;
  }
  out.close();
}

}  // namespace

raster::Rect ElementRect(const bh::data::Graphics_Rect& bounds) {
  const float x = float(bounds.origin().x()), y = float(bounds.origin().y());
  return {x, y, x + float(bounds.size().width()), y + float(bounds.size().height())};
}

raster::Path ShapePath(const bh::data::Graphics_Path& path, const raster::Rect& rect) {
  const float l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
  const float cx = float((double(l) + r) / 2), cy = float((double(t) + b) / 2);
  const float w = r - l, h = b - t;
  const auto& shape = path.shape();
  raster::Path out;
  switch (shape.type()) {
    case Graphics_Path_Shape::TYPE_RECTANGLE:
      return out.addRect(rect), out;
    case Graphics_Path_Shape::TYPE_ELLIPSE:
      return out.addOval(rect), out;
    case Graphics_Path_Shape::TYPE_ISOSCELES_TRIANGLE:
      Polyline(out, {{l, b}, {cx, t}, {r, b}});
      return out;
    case Graphics_Path_Shape::TYPE_RIGHT_TRIANGLE:
      Polyline(out, {{l, b}, {l, t}, {r, b}});
      return out;
    case Graphics_Path_Shape::TYPE_RHOMBUS:
      Polyline(out, {{l, cy}, {cx, t}, {r, cy}, {cx, b}});
      return out;
    case Graphics_Path_Shape::TYPE_STAR: {
      const uint32_t n = shape.star().number_points();
      const float k = float(shape.star().inner_radius() * 0.5);
      out.moveTo(cx, t);
      for (uint32_t i = 0; i < n; ++i) {
        const float a = float(i) * kTwoPi / float(n) + kHalfPi;
        if (i > 0) out.lineTo(cx + w * 0.5f * std::cos(a), cy - h * 0.5f * std::sin(a));
        const float c = a + kPi / float(n);
        out.lineTo(cx + w * k * std::cos(c), cy - h * k * std::sin(c));
      }
      out.close();
      return out;
    }
    case Graphics_Path_Shape::TYPE_POLYGON: {
      const uint32_t n = shape.polygon().number_sides();
      out.moveTo(cx, t);
      for (uint32_t i = 1; i < n; ++i) {
        const float a = float(i) * kTwoPi / float(n) + kHalfPi;
        out.lineTo(cx + w * 0.5f * std::cos(a), cy - h * 0.5f * std::sin(a));
      }
      out.close();
      return out;
    }
    case Graphics_Path_Shape::TYPE_RIGHT_ARROW: {
      const float e = w * float(shape.arrow().corner().x()), g = h * float(shape.arrow().corner().y());
      Polyline(out, {{l, t + g}, {l + e, t + g}, {l + e, t}, {r, cy}, {l + e, b}, {l + e, b - g}, {l, b - g}});
      return out;
    }
    case Graphics_Path_Shape::TYPE_DOUBLE_ARROW: {
      const float f = w * float(shape.arrow().corner().x()), g = h * float(shape.arrow().corner().y());
      Polyline(out, {{l, cy},
                     {r - f, t},
                     {r - f, t + g},
                     {l + f, t + g},
                     {l + f, t},
                     {r, cy},
                     {l + f, b},
                     {l + f, b - g},
                     {r - f, b - g},
                     {r - f, b}});
      return out;
    }
    case Graphics_Path_Shape::TYPE_ROUNDED_RECTANGLE: {
      const float radius = float(std::min(w, h) * shape.rounded_rectangle().roundness() * 0.5);
      return out.addRoundRect(rect, radius, radius), out;
    }
    default:
      return CustomOutline(path, rect);
  }
}

raster::Path ElementPath(const bh::data::Graphics_Path& path, const bh::data::Graphics_Rect& bounds) {
  return ShapePath(path, ElementRect(bounds));
}

void CentreTransforms(double degrees, int flipMode, raster::Matrix* rotation, raster::Matrix* mirror,
                      const raster::Rect& rect, bool negate) {
  const float px = rect.centerX(), py = rect.centerY();
  rotation->postRotate(float(negate ? -degrees : degrees), px, py);
  switch (flipMode) {
    case bh::data::Graphics_Element::FLIP_MODE_VERTICAL: mirror->postScale(1, -1, px, py); break;
    case bh::data::Graphics_Element::FLIP_MODE_HORIZONTAL: mirror->postScale(-1, 1, px, py); break;
    case bh::data::Graphics_Element::FLIP_MODE_BOTH: mirror->postScale(-1, -1, px, py); break;
    default: break;
  }
}

void ElementTransforms(const bh::data::Graphics_Element& element, raster::Matrix* rotation, raster::Matrix* mirror,
                       const raster::Rect& rect, bool negate) {
  CentreTransforms(element.rotation(), element.flipmode(), rotation, mirror, rect, negate);
}

void LayerTransforms(const bh::data::RenderLayer& layer, raster::Matrix* rotation, raster::Matrix* mirror,
                     const raster::Rect& rect, bool negate) {
  CentreTransforms(layer.rotation(), layer.flip_mode(), rotation, mirror, rect, negate);
}

raster::Path LinesOnlyClipPath(const bh::data::Slide_Element& slideElement, bhtext::ArrangedText* text) {
  using Mask = bh::data::Graphics_Text_LineFillMask;
  const auto& element = slideElement.element();
  const Mask mask = element.has_text_line_mask() ? element.text_line_mask() : Mask();
  const bool fullWidth = mask.mask_style() == Mask::LINE_MASK_STYLE_FULL_WIDTH;
  const float hx = fullWidth ? 0 : float(mask.width_offset() / 2), hy = float(mask.height_offset() / 2);
  const float sx = fullWidth ? 0 : float(mask.horizontal_offset()), sy = float(mask.vertical_offset());
  const raster::Rect e = ElementRect(element.bounds());
  const float ox = e.left + sx, oy = e.top + sy;

  struct LineBox {
    int32_t alignment;
    bhtext::Rect bounds;
  };
  std::vector<LineBox> lines;
  if (text) {
    text->ForEachLineBounds([&](int32_t alignment, const bhtext::Rect& bounds, bool visible) {
      if (visible) lines.push_back({alignment, bounds});
    });
  }
  double widest = 0;
  for (const LineBox& line : lines) widest = std::max(widest, line.bounds.right - line.bounds.left);

  raster::Path out;
  for (const LineBox& line : lines) {
    double left = line.bounds.left, right = line.bounds.right;
    if (fullWidth) {
      left = 0;
      right = e.width();
    } else if (mask.mask_style() == Mask::LINE_MASK_STYLE_MAX_LINE_WIDTH) {
      const double width = line.bounds.right - line.bounds.left;
      if (line.alignment == 1 || line.alignment == 3) left -= (widest - width) / 2;
      else if (line.alignment == 2) left -= widest - width;
      right = left + widest;
    }
    const float x0 = float(std::min(left, right)), x1 = float(std::max(left, right));
    const float y0 = float(std::min(line.bounds.top, line.bounds.bottom));
    const float y1 = float(std::max(line.bounds.top, line.bounds.bottom));
    out.addRect({x0 + ox - hx, y0 + oy - hy, x1 + ox + hx, y1 + oy + hy});
  }

  const auto& scroller = slideElement.text_scroller();
  const bool vertical = scroller.should_scroll() &&
                        (scroller.scrolling_direction() == bh::data::Slide_Element_TextScroller::DIRECTION_UP ||
                         scroller.scrolling_direction() == bh::data::Slide_Element_TextScroller::DIRECTION_DOWN);
  if (vertical && !out.isEmpty()) {
    // The element's own span, from its top edge, like every other coordinate of the path.
    const raster::Rect b = out.getBounds();
    const int alignment = element.text().vertical_alignment();
    float dy = 0;
    if (alignment == bh::data::Graphics_Text::VERTICAL_ALIGNMENT_MIDDLE) dy = e.centerY() - b.centerY();
    else if (alignment == bh::data::Graphics_Text::VERTICAL_ALIGNMENT_BOTTOM) dy = e.bottom - b.bottom;
    out.transform(raster::Matrix::Translate(0, dy));
  }
  return out;
}

raster::Color4f ToColor(const bh::data::Color& color) {
  return {float(color.red()), float(color.green()), float(color.blue()), float(color.alpha())};
}

const bh::data::Media_DrawingProperties& DrawingOf(const bh::data::Media& media) {
  if (media.has_image()) return media.image().drawing();
  if (media.has_video()) return media.video().drawing();
  if (media.has_live_video()) return media.live_video().drawing();
  return bh::data::Media_DrawingProperties::default_instance();
}

}  // namespace bh2d::renderer
