#include "tavcore/render2d/raster/Path.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace bh2d::raster {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The cubic that best follows a quarter circle.
constexpr float kQuarterArc = 0.5522847498f;

double Distance(Point a, Point b) { return std::hypot(double(b.x) - a.x, double(b.y) - a.y); }

Point CubicAt(Point p0, Point p1, Point p2, Point p3, double t) {
  const double u = 1 - t;
  const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {static_cast<float>(a * p0.x + b * p1.x + c * p2.x + d * p3.x),
          static_cast<float>(a * p0.y + b * p1.y + c * p2.y + d * p3.y)};
}

// Arc length by subdivision until the chord and the control polygon agree.
double CubicLength(Point p0, Point p1, Point p2, Point p3, int depth = 0) {
  const double chord = Distance(p0, p3);
  const double polygon = Distance(p0, p1) + Distance(p1, p2) + Distance(p2, p3);
  if (depth >= 16 || polygon - chord <= 1e-4 * std::max(1.0, polygon)) return (polygon + chord) * 0.5;
  const auto mid = [](Point a, Point b) { return Point{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; };
  const Point p01 = mid(p0, p1), p12 = mid(p1, p2), p23 = mid(p2, p3);
  const Point p012 = mid(p01, p12), p123 = mid(p12, p23), m = mid(p012, p123);
  return CubicLength(p0, p01, p012, m, depth + 1) + CubicLength(m, p123, p23, p3, depth + 1);
}

// Parameters in (0, 1) where one coordinate of the cubic has a turning point.
void CubicExtrema(double a, double b, double c, double d, std::vector<double>& out) {
  const double qa = -a + 3 * b - 3 * c + d, qb = 2 * (a - 2 * b + c), qc = b - a;
  auto keep = [&](double t) {
    if (t > 0 && t < 1) out.push_back(t);
  };
  if (std::fabs(qa) < 1e-12) {
    if (std::fabs(qb) > 1e-12) keep(-qc / qb);
    return;
  }
  const double disc = qb * qb - 4 * qa * qc;
  if (disc < 0) return;
  const double root = std::sqrt(disc);
  keep((-qb + root) / (2 * qa));
  keep((-qb - root) / (2 * qa));
}

}  // namespace

void Path::ensureMove() {
  if (needsMove_) moveTo(contourStart_.x, contourStart_.y);
}

Path& Path::moveTo(float x, float y) {
  verbs_.push_back(Verb::Move);
  points_.push_back({x, y});
  contourStart_ = {x, y};
  needsMove_ = false;
  return *this;
}

Path& Path::lineTo(float x, float y) {
  ensureMove();
  verbs_.push_back(Verb::Line);
  points_.push_back({x, y});
  return *this;
}

Path& Path::quadTo(float x1, float y1, float x2, float y2) {
  ensureMove();
  const Point p0 = lastPoint();
  return cubicTo(p0.x + 2.0f / 3 * (x1 - p0.x), p0.y + 2.0f / 3 * (y1 - p0.y), x2 + 2.0f / 3 * (x1 - x2),
                 y2 + 2.0f / 3 * (y1 - y2), x2, y2);
}

Path& Path::cubicTo(float x1, float y1, float x2, float y2, float x3, float y3) {
  ensureMove();
  verbs_.push_back(Verb::Cubic);
  points_.insert(points_.end(), {{x1, y1}, {x2, y2}, {x3, y3}});
  return *this;
}

Path& Path::close() {
  if (!verbs_.empty() && verbs_.back() != Verb::Close) {
    verbs_.push_back(Verb::Close);
    // The next contour starts where this one did.
    needsMove_ = true;
  }
  return *this;
}

Path& Path::arcTo(float rx, float ry, float xAxisRotateDegrees, bool largeArc, bool sweep, float x, float y) {
  ensureMove();
  const Point p0 = lastPoint();
  if (p0 == Point{x, y}) return *this;
  double rX = std::fabs(rx), rY = std::fabs(ry);
  if (rX == 0 || rY == 0) return lineTo(x, y);
  const double phi = xAxisRotateDegrees * kPi / 180.0;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  const double dx2 = (p0.x - x) / 2.0, dy2 = (p0.y - y) / 2.0;
  const double x1p = cosPhi * dx2 + sinPhi * dy2, y1p = -sinPhi * dx2 + cosPhi * dy2;
  // Radii too small for the endpoints grow just enough.
  const double lambda = (x1p * x1p) / (rX * rX) + (y1p * y1p) / (rY * rY);
  if (lambda > 1) {
    rX *= std::sqrt(lambda);
    rY *= std::sqrt(lambda);
  }
  const double num = rX * rX * rY * rY - rX * rX * y1p * y1p - rY * rY * x1p * x1p;
  const double den = rX * rX * y1p * y1p + rY * rY * x1p * x1p;
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  if (largeArc == sweep) coef = -coef;
  const double cxp = coef * rX * y1p / rY, cyp = -coef * rY * x1p / rX;
  const double cx = cosPhi * cxp - sinPhi * cyp + (p0.x + x) / 2.0;
  const double cy = sinPhi * cxp + cosPhi * cyp + (p0.y + y) / 2.0;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta1 = angle(1, 0, (x1p - cxp) / rX, (y1p - cyp) / rY);
  double delta = angle((x1p - cxp) / rX, (y1p - cyp) / rY, (-x1p - cxp) / rX, (-y1p - cyp) / rY);
  if (!sweep && delta > 0) delta -= 2 * kPi;
  if (sweep && delta < 0) delta += 2 * kPi;
  const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (kPi / 2) - 1e-9)));
  const double step = delta / segments;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  auto at = [&](double ex, double ey) {
    return Point{static_cast<float>(cx + cosPhi * ex - sinPhi * ey), static_cast<float>(cy + sinPhi * ex + cosPhi * ey)};
  };
  double t = theta1;
  for (int i = 0; i < segments; ++i) {
    const double t2 = t + step;
    const double c1 = std::cos(t), s1 = std::sin(t), c2 = std::cos(t2), s2 = std::sin(t2);
    const Point q1 = at(rX * (c1 - k * s1), rY * (s1 + k * c1));
    const Point q2 = at(rX * (c2 + k * s2), rY * (s2 - k * c2));
    Point q3 = at(rX * c2, rY * s2);
    if (i == segments - 1) q3 = {x, y};
    cubicTo(q1.x, q1.y, q2.x, q2.y, q3.x, q3.y);
    t = t2;
  }
  return *this;
}

Path& Path::addRect(const Rect& r) {
  return moveTo(r.left, r.top).lineTo(r.right, r.top).lineTo(r.right, r.bottom).lineTo(r.left, r.bottom).close();
}

Path& Path::addOval(const Rect& r) {
  const float cx = r.centerX(), cy = r.centerY(), rx = r.width() / 2, ry = r.height() / 2;
  const float kx = rx * kQuarterArc, ky = ry * kQuarterArc;
  moveTo(r.right, cy);
  cubicTo(r.right, cy + ky, cx + kx, r.bottom, cx, r.bottom);
  cubicTo(cx - kx, r.bottom, r.left, cy + ky, r.left, cy);
  cubicTo(r.left, cy - ky, cx - kx, r.top, cx, r.top);
  cubicTo(cx + kx, r.top, r.right, cy - ky, r.right, cy);
  return close();
}

Path& Path::addRoundRect(const Rect& r, float rx, float ry) {
  rx = std::clamp(rx, 0.0f, r.width() / 2);
  ry = std::clamp(ry, 0.0f, r.height() / 2);
  if (rx == 0 || ry == 0) return addRect(r);
  const float kx = rx * (1 - kQuarterArc), ky = ry * (1 - kQuarterArc);
  moveTo(r.left + rx, r.top);
  lineTo(r.right - rx, r.top);
  cubicTo(r.right - kx, r.top, r.right, r.top + ky, r.right, r.top + ry);
  lineTo(r.right, r.bottom - ry);
  cubicTo(r.right, r.bottom - ky, r.right - kx, r.bottom, r.right - rx, r.bottom);
  lineTo(r.left + rx, r.bottom);
  cubicTo(r.left + kx, r.bottom, r.left, r.bottom - ky, r.left, r.bottom - ry);
  lineTo(r.left, r.top + ry);
  cubicTo(r.left, r.top + ky, r.left + kx, r.top, r.left + rx, r.top);
  return close();
}

Path& Path::addPath(const Path& other) {
  size_t p = 0;
  for (Verb v : other.verbs_) {
    switch (v) {
      case Verb::Move: moveTo(other.points_[p].x, other.points_[p].y), ++p; break;
      case Verb::Line: lineTo(other.points_[p].x, other.points_[p].y), ++p; break;
      case Verb::Cubic:
        cubicTo(other.points_[p].x, other.points_[p].y, other.points_[p + 1].x, other.points_[p + 1].y,
                other.points_[p + 2].x, other.points_[p + 2].y);
        p += 3;
        break;
      case Verb::Close: close(); break;
    }
  }
  return *this;
}

void Path::transform(const Matrix& m) {
  for (Point& p : points_) p = m.mapPoint(p);
  contourStart_ = m.mapPoint(contourStart_);
}

Path Path::transformed(const Matrix& m) const {
  Path copy = *this;
  copy.transform(m);
  return copy;
}

Rect Path::getBounds() const { return BoundsOf(points_.data(), points_.size()); }

Rect Path::computeTightBounds() const {
  if (points_.empty()) return {};
  Rect r{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
  auto add = [&r](Point p) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  };
  size_t p = 0;
  Point last{};
  std::vector<double> ts;
  for (Verb v : verbs_) {
    switch (v) {
      case Verb::Move:
      case Verb::Line: last = points_[p++]; add(last); break;
      case Verb::Cubic: {
        const Point c1 = points_[p], c2 = points_[p + 1], end = points_[p + 2];
        ts.clear();
        CubicExtrema(last.x, c1.x, c2.x, end.x, ts);
        CubicExtrema(last.y, c1.y, c2.y, end.y, ts);
        for (double t : ts) add(CubicAt(last, c1, c2, end, t));
        add(end);
        last = end;
        p += 3;
        break;
      }
      case Verb::Close: break;
    }
  }
  return r;
}

double Path::length() const {
  double total = 0;
  size_t p = 0;
  Point last{}, start{};
  for (Verb v : verbs_) {
    switch (v) {
      case Verb::Move: start = last = points_[p++]; break;
      case Verb::Line: total += Distance(last, points_[p]); last = points_[p++]; break;
      case Verb::Cubic:
        total += CubicLength(last, points_[p], points_[p + 1], points_[p + 2]);
        last = points_[p + 2];
        p += 3;
        break;
      case Verb::Close: total += Distance(last, start); last = start; break;
    }
  }
  return total;
}

void Path::AppendTo(cairo_t* cr) const {
  cairo_new_path(cr);
  size_t p = 0;
  for (Verb v : verbs_) {
    switch (v) {
      case Verb::Move: cairo_move_to(cr, points_[p].x, points_[p].y), ++p; break;
      case Verb::Line: cairo_line_to(cr, points_[p].x, points_[p].y), ++p; break;
      case Verb::Cubic:
        cairo_curve_to(cr, points_[p].x, points_[p].y, points_[p + 1].x, points_[p + 1].y, points_[p + 2].x,
                       points_[p + 2].y);
        p += 3;
        break;
      case Verb::Close: cairo_close_path(cr); break;
    }
  }
  cairo_set_fill_rule(cr, fillType_ == FillType::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

}  // namespace bh2d::raster
