#pragma once
// How a shape is drawn: fill or stroke, colour or shader, blend mode, pen and dashes.
#include <memory>
#include <vector>

#include "tavcore/render2d/raster/Shader.h"

namespace bh2d::raster {

enum class BlendMode { SrcOver, Src, SrcIn, DstIn, DstOut, Clear };
enum class PaintStyle { Fill, Stroke, StrokeAndFill };
enum class StrokeCap { Butt, Round, Square };
enum class StrokeJoin { Miter, Round, Bevel };

struct Paint {
  PaintStyle style = PaintStyle::Fill;
  // Unpremultiplied; with a shader only its alpha counts.
  Color4f color{0, 0, 0, 1};
  std::shared_ptr<Shader> shader;
  BlendMode blendMode = BlendMode::SrcOver;
  bool antiAlias = true;
  // 0 draws a line one device pixel wide whatever the matrix.
  float strokeWidth = 0;
  StrokeCap cap = StrokeCap::Butt;
  StrokeJoin join = StrokeJoin::Miter;
  float miterLimit = 4;
  // Alternating on and off lengths in user units; an odd count or a non-positive sum draws no dashes.
  std::vector<float> dashIntervals;
  float dashPhase = 0;
};

}  // namespace bh2d::raster
