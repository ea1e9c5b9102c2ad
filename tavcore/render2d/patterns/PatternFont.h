#pragma once
// Plain text of the patterns (scales, timecodes, size ladders): one typeface, code points mapped
// to glyphs one by one and placed at their advances, drawn from the glyph outlines.
#include <filesystem>
#include <memory>
#include <string>

#include "tavcore/render2d/BH2D.h"
#include "tavcore/render2d/GlyphOutline.h"
#include "tavcore/render2d/raster/Canvas.h"

namespace bhtext {
class Font;
class Glyph;
}  // namespace bhtext

namespace bh2d::renderer {

namespace test_pattern {

struct FontMetrics {
  float ascent = 0;   // negative: above the baseline
  float descent = 0;  // positive: below it
  float leading = 0;
  float Spacing() const { return descent - ascent + leading; }
};

class PatternTypeface {
 public:
  // Null when the file holds no usable face.
  static std::shared_ptr<PatternTypeface> FromFile(const std::filesystem::path& path, int32_t faceIndex = 0);

  FontMetrics GetMetrics(float size) const;
  float MeasureText(const std::string& utf8, float size) const;
  // The text's outline with its baseline origin at (x, y).
  raster::Path TextPath(const std::string& utf8, float size, float x, float y) const;
  void DrawText(raster::Canvas& canvas, const std::string& utf8, float size, float x, float y,
                const raster::Color4f& color) const;
  std::string FamilyName() const;

 private:
  explicit PatternTypeface(std::shared_ptr<bhtext::Font> font) : font_(std::move(font)) {}
  std::shared_ptr<bhtext::Font> font_;
};

// The typeface of a family from the instance's font manager, nearest to the weight and slant, one
// object per face for the instance's life; null when the family is unknown.
std::shared_ptr<PatternTypeface> MatchFamily(IBH2DInternal* instance, const std::string& family, bool bold,
                                             bool italic);
// The fonts folder's "Roboto-Regular.ttf", opened anew.
std::shared_ptr<PatternTypeface> FolderRoboto(IBH2DInternal* instance);

}  // namespace test_pattern
}  // namespace bh2d::renderer
