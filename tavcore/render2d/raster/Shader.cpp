#include "tavcore/render2d/raster/Shader.h"

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace bh2d::raster {
namespace {

constexpr double kTwoPi = 6.28318530717958647692;

cairo_extend_t Extend(TileMode mode) {
  switch (mode) {
    case TileMode::Clamp: return CAIRO_EXTEND_PAD;
    case TileMode::Repeat: return CAIRO_EXTEND_REPEAT;
    case TileMode::Decal: return CAIRO_EXTEND_NONE;
  }
  return CAIRO_EXTEND_PAD;
}

// Pixman interpolates gradient colours unpremultiplied and premultiplies each result, which is
// what the renderers' unpremultiplied colours ask for; equal offsets stay hard edges.
void AddStops(cairo_pattern_t* pattern, const std::vector<GradientStop>& stops) {
  for (const GradientStop& s : stops)
    cairo_pattern_add_color_stop_rgba(pattern, s.position, s.color.r, s.color.g, s.color.b, s.color.a);
}

// A pattern in device space drawn by the user space of `ctm`.
cairo_pattern_t* DevicePattern(const std::shared_ptr<Image>& image, const Matrix& ctm, const IRect& area) {
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image->CairoSurface());
  // The surface keeps its pixels alive through the pattern's user data.
  static cairo_user_data_key_t key;
  cairo_pattern_set_user_data(pattern, &key, new std::shared_ptr<Image>(image),
                              [](void* p) { delete static_cast<std::shared_ptr<Image>*>(p); });
  cairo_matrix_t m;
  Matrix::Concat(Matrix::Translate(-static_cast<float>(area.left), -static_cast<float>(area.top)), ctm).ToCairo(&m);
  cairo_pattern_set_matrix(pattern, &m);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
  return pattern;
}

void SetInverseLocal(cairo_pattern_t* pattern, const Matrix& local) {
  Matrix inverse;
  if (!local.invert(&inverse)) inverse = Matrix::Scale(0, 0);
  cairo_matrix_t m;
  inverse.ToCairo(&m);
  cairo_pattern_set_matrix(pattern, &m);
}

class LinearGradient final : public Shader {
 public:
  LinearGradient(Point a, Point b, std::vector<GradientStop> stops, TileMode mode)
      : a_(a), b_(b), stops_(std::move(stops)), mode_(mode) {}
  cairo_pattern_t* MakePattern(const Matrix&, const IRect&) const override {
    cairo_pattern_t* p = cairo_pattern_create_linear(a_.x, a_.y, b_.x, b_.y);
    AddStops(p, stops_);
    cairo_pattern_set_extend(p, Extend(mode_));
    SetInverseLocal(p, local_);
    return p;
  }

 private:
  Point a_, b_;
  std::vector<GradientStop> stops_;
  TileMode mode_;
};

class RadialGradient final : public Shader {
 public:
  RadialGradient(Point c, float r, std::vector<GradientStop> stops, TileMode mode)
      : c_(c), r_(r), stops_(std::move(stops)), mode_(mode) {}
  cairo_pattern_t* MakePattern(const Matrix&, const IRect&) const override {
    cairo_pattern_t* p = cairo_pattern_create_radial(c_.x, c_.y, 0, c_.x, c_.y, r_);
    AddStops(p, stops_);
    cairo_pattern_set_extend(p, Extend(mode_));
    SetInverseLocal(p, local_);
    return p;
  }

 private:
  Point c_;
  float r_;
  std::vector<GradientStop> stops_;
  TileMode mode_;
};

// Cairo has no sweep gradient: it is computed per device pixel from a table of the stops.
class SweepGradient final : public Shader {
 public:
  SweepGradient(Point c, std::vector<GradientStop> stops) : c_(c), stops_(std::move(stops)) {
    for (size_t i = 0; i < table_.size(); ++i)
      table_[i] = SampleStops(stops_, static_cast<float>(i) / static_cast<float>(table_.size() - 1));
  }
  cairo_pattern_t* MakePattern(const Matrix& ctm, const IRect& area) const override {
    PixelBuffer buffer;
    if (area.isEmpty() || !buffer.Allocate(area.width(), area.height())) return cairo_pattern_create_rgba(0, 0, 0, 0);
    Matrix localFromDevice;
    if (!Matrix::Concat(ctm, local_).invert(&localFromDevice)) return cairo_pattern_create_rgba(0, 0, 0, 0);
    const int last = static_cast<int>(table_.size()) - 1;
    for (int32_t y = 0; y < buffer.height; ++y) {
      Pixel* row = buffer.Row(y);
      for (int32_t x = 0; x < buffer.width; ++x) {
        const Point p = localFromDevice.mapPoint({area.left + x + 0.5f, area.top + y + 0.5f});
        double angle = std::atan2(static_cast<double>(p.y) - c_.y, static_cast<double>(p.x) - c_.x);
        if (angle < 0) angle += kTwoPi;
        row[x] = table_[static_cast<size_t>(std::lround(angle / kTwoPi * last))];
      }
    }
    return DevicePattern(Image::Make(std::move(buffer)), ctm, area);
  }

 private:
  Point c_;
  std::vector<GradientStop> stops_;
  std::array<Pixel, 4096> table_;
};

class ImageShader final : public Shader {
 public:
  ImageShader(std::shared_ptr<Image> image, TileMode x, TileMode y, Sampling sampling)
      : image_(std::move(image)), x_(x), y_(y), sampling_(sampling) {}
  cairo_pattern_t* MakePattern(const Matrix& ctm, const IRect& area) const override {
    if (!image_) return cairo_pattern_create_rgba(0, 0, 0, 0);
    if (sampling_ == Sampling::Mitchell) {
      auto resampled = ResampleMitchell(*image_, Matrix::Concat(ctm, local_), area, x_);
      if (!resampled) return cairo_pattern_create_rgba(0, 0, 0, 0);
      return DevicePattern(resampled, ctm, area);
    }
    cairo_pattern_t* p = cairo_pattern_create_for_surface(image_->CairoSurface());
    static cairo_user_data_key_t key;
    cairo_pattern_set_user_data(p, &key, new std::shared_ptr<Image>(image_),
                                [](void* d) { delete static_cast<std::shared_ptr<Image>*>(d); });
    cairo_pattern_set_extend(p, x_ == TileMode::Repeat ? CAIRO_EXTEND_REPEAT
                                : x_ == TileMode::Clamp ? CAIRO_EXTEND_PAD
                                                        : CAIRO_EXTEND_NONE);
    cairo_pattern_set_filter(p, sampling_ == Sampling::Nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    SetInverseLocal(p, local_);
    return p;
  }

 private:
  std::shared_ptr<Image> image_;
  TileMode x_, y_;
  Sampling sampling_;
};

}  // namespace

std::vector<GradientStop> MakeStops(const std::vector<Color4f>& colors, const std::vector<float>& positions) {
  std::vector<GradientStop> stops;
  const size_t n = colors.size();
  float previous = 0;
  for (size_t i = 0; i < n; ++i) {
    float pos = positions.size() == n ? positions[i] : (n > 1 ? static_cast<float>(i) / (n - 1) : 0.0f);
    pos = std::max(previous, std::clamp(std::isfinite(pos) ? pos : 0.0f, 0.0f, 1.0f));
    previous = pos;
    stops.push_back({pos, colors[i]});
  }
  return stops;
}

Pixel SampleStops(const std::vector<GradientStop>& stops, float t) {
  if (stops.empty()) return {};
  if (t <= stops.front().position) return Premultiply(stops.front().color);
  if (t >= stops.back().position) return Premultiply(stops.back().color);
  // The last stop at or before t begins the segment, so a hard edge takes the later colour at t.
  size_t i = 0;
  while (i + 1 < stops.size() && stops[i + 1].position <= t) ++i;
  const GradientStop& a = stops[i];
  const GradientStop& b = stops[std::min(i + 1, stops.size() - 1)];
  const float span = b.position - a.position;
  const float f = span > 0 ? (t - a.position) / span : 0.0f;
  auto mix = [f](float x, float y) { return x + (y - x) * f; };
  return Premultiply({mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b),
                      mix(a.color.a, b.color.a)});
}

std::shared_ptr<Shader> MakeLinearGradient(Point start, Point end, std::vector<GradientStop> stops, TileMode mode) {
  return std::make_shared<LinearGradient>(start, end, std::move(stops), mode);
}

std::shared_ptr<Shader> MakeRadialGradient(Point center, float radius, std::vector<GradientStop> stops,
                                           TileMode mode) {
  return std::make_shared<RadialGradient>(center, radius, std::move(stops), mode);
}

std::shared_ptr<Shader> MakeSweepGradient(Point center, std::vector<GradientStop> stops) {
  return std::make_shared<SweepGradient>(center, std::move(stops));
}

std::shared_ptr<Shader> MakeImageShader(std::shared_ptr<Image> image, TileMode x, TileMode y, Sampling sampling,
                                        const Matrix& local) {
  auto shader = std::make_shared<ImageShader>(std::move(image), x, y, sampling);
  shader->setLocalMatrix(local);
  return shader;
}

std::shared_ptr<Image> ResampleMitchell(const Image& image, const Matrix& deviceFromImage, const IRect& area,
                                        TileMode mode) {
  Matrix imageFromDevice;
  PixelBuffer out;
  if (area.isEmpty() || !deviceFromImage.invert(&imageFromDevice) || !out.Allocate(area.width(), area.height()))
    return nullptr;
  const PixelBuffer& in = image.pixels();
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, in.width, in.height,
                                                 reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(in.data.data())),
                                                 static_cast<int>(in.stride));
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, out.width, out.height,
                                                 reinterpret_cast<uint32_t*>(out.data.data()),
                                                 static_cast<int>(out.stride));
  // Device pixel (x, y) of the output samples the picture at imageFromDevice(area origin + x, y).
  const Matrix m = Matrix::Concat(imageFromDevice, Matrix::Translate(static_cast<float>(area.left),
                                                                     static_cast<float>(area.top)));
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(m.scaleX());
  t.matrix[0][1] = pixman_double_to_fixed(m.skewX());
  t.matrix[0][2] = pixman_double_to_fixed(m.transX());
  t.matrix[1][0] = pixman_double_to_fixed(m.skewY());
  t.matrix[1][1] = pixman_double_to_fixed(m.scaleY());
  t.matrix[1][2] = pixman_double_to_fixed(m.transY());
  pixman_image_set_transform(src, &t);
  pixman_image_set_repeat(src, mode == TileMode::Repeat  ? PIXMAN_REPEAT_NORMAL
                               : mode == TileMode::Clamp ? PIXMAN_REPEAT_PAD
                                                         : PIXMAN_REPEAT_NONE);
  // The kernel is sampled at the picture's scale; shrinking also averages over the footprint.
  const double scaleX = std::hypot(m.scaleX(), m.skewY()), scaleY = std::hypot(m.skewX(), m.scaleY());
  int count = 0;
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &count, pixman_double_to_fixed(std::max(1.0, scaleX)), pixman_double_to_fixed(std::max(1.0, scaleY)),
      PIXMAN_KERNEL_CUBIC, PIXMAN_KERNEL_CUBIC, scaleX > 1 ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE,
      scaleY > 1 ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE, 4, 4);
  pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
  free(params);
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, out.width, out.height);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  return Image::Make(std::move(out));
}

}  // namespace bh2d::raster
