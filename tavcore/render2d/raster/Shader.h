#pragma once
// What fills a shape: gradients (colours interpolated unpremultiplied, as the renderers' colours
// are given) and pictures. Each shader turns into a Cairo source for one drawing.
#include <memory>
#include <vector>

#include "tavcore/render2d/raster/Matrix.h"
#include "tavcore/render2d/raster/Pixels.h"

typedef struct _cairo_pattern cairo_pattern_t;

namespace bh2d::raster {

enum class TileMode { Clamp, Repeat, Decal };
enum class Sampling { Nearest, Linear, Mitchell };

struct GradientStop {
  float position = 0;
  Color4f color;
};

class Shader {
 public:
  virtual ~Shader() = default;
  // A source pattern in the user space of `ctm` (user to device); `deviceArea` is the part of the
  // device that will be drawn, for shaders computed per device pixel. Caller destroys it.
  virtual cairo_pattern_t* MakePattern(const Matrix& ctm, const IRect& deviceArea) const = 0;

  const Matrix& localMatrix() const { return local_; }
  void setLocalMatrix(const Matrix& m) { local_ = m; }

 protected:
  Matrix local_;
};

// Positions are held to 0..1 and made non-decreasing; equal positions are hard edges. With no
// positions the colours are spread evenly.
std::vector<GradientStop> MakeStops(const std::vector<Color4f>& colors, const std::vector<float>& positions);

std::shared_ptr<Shader> MakeLinearGradient(Point start, Point end, std::vector<GradientStop> stops,
                                           TileMode mode = TileMode::Clamp);
std::shared_ptr<Shader> MakeRadialGradient(Point center, float radius, std::vector<GradientStop> stops,
                                           TileMode mode = TileMode::Clamp);
// Angle 0 along +x, growing clockwise on the y-down canvas; one full turn spans positions 0 to 1.
std::shared_ptr<Shader> MakeSweepGradient(Point center, std::vector<GradientStop> stops);
std::shared_ptr<Shader> MakeImageShader(std::shared_ptr<Image> image, TileMode x, TileMode y, Sampling sampling,
                                        const Matrix& local = Matrix());

// The colour of a stop list at t (0..1), unpremultiplied interpolation, premultiplied result.
Pixel SampleStops(const std::vector<GradientStop>& stops, float t);

// Resamples `image` under `deviceFromImage` into the device rectangle `area` with pixman's
// separable Mitchell-Netravali kernel (B = C = 1/3); outside the picture is transparent, repeats, or
// is its nearest edge pixel (clamp).
std::shared_ptr<Image> ResampleMitchell(const Image& image, const Matrix& deviceFromImage, const IRect& area,
                                        TileMode mode);

}  // namespace bh2d::raster
