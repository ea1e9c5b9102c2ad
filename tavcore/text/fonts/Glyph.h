#pragma once
// The drawable form of one glyph: cubic contours in font units with y downward from the
// typeface's ascender, or the colour bitmap of a bitmap strike (BGRA premultiplied).
#include <any>
#include <cstdint>
#include <vector>

namespace bhtext {

struct GlyphPoint {
  double x = 0;
  double y = 0;
  bool operator==(const GlyphPoint&) const = default;
};

// One cubic from the previous point; a straight line has all three points at its end.
struct GlyphSegment {
  GlyphPoint control1;
  GlyphPoint control2;
  GlyphPoint end;
};

// A closed contour: it starts where its last segment ends.
struct GlyphContour {
  std::vector<GlyphSegment> segments;
  GlyphPoint start;
};

struct GlyphBounds {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

class GlyphInfo;
struct TypefaceBitmap;

class Glyph {
 public:
  static Glyph FromOutline(const GlyphInfo& info);
  static Glyph FromBitmap(const TypefaceBitmap& bitmap);

  const std::vector<GlyphContour>& GetContours() const { return contours_; }
  double GetTop() const { return top_; }
  const GlyphBounds& GetBounds() const { return bounds_; }
  uint32_t GetBitmapWidth() const { return bitmapWidth_; }
  uint32_t GetBitmapRows() const { return bitmapRows_; }
  int32_t GetBitmapPitch() const { return bitmapPitch_; }
  const std::vector<uint8_t>& GetPixels() const { return pixels_; }
  int32_t GetBitmapAdvanceX() const { return bitmapAdvanceX_; }
  int32_t GetBitmapAdvanceY() const { return bitmapAdvanceY_; }
  double GetBitmapAscender() const { return bitmapAscender_; }
  bool IsBitmap() const { return isBitmap_; }

  // Whatever the renderer keeps per glyph (a path or an uploaded image); the text engine never
  // reads it. Only the thread that draws touches it.
  std::any& RendererState() { return rendererState_; }

 private:
  std::vector<GlyphContour> contours_;
  double top_ = 0;
  GlyphBounds bounds_;
  uint32_t bitmapWidth_ = 0;
  uint32_t bitmapRows_ = 0;
  int32_t bitmapPitch_ = 0;
  std::vector<uint8_t> pixels_;
  int32_t bitmapAdvanceX_ = 0;
  int32_t bitmapAdvanceY_ = 0;
  double bitmapAscender_ = 0;
  bool isBitmap_ = false;
  std::any rendererState_;
};

}  // namespace bhtext
