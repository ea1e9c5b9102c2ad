#pragma once
// The labels of the identification overlays: runs in the family "Roboto" laid out by the text
// engine at a width, painted from their glyph outlines as light grey glyphs with a thin black
// outline over a soft black shadow. A label is shaped once and painted into a picture once; frames
// only copy the picture.
#include <memory>
#include <string>
#include <vector>

#include "tavcore/render2d/raster/Canvas.h"

namespace bhtext {
class ArrangedText;
}

namespace bh2d::renderer {

class LabelText {
 public:
  struct Piece {
    std::string text;  // UTF-8; a line feed starts a new line
    float size = 0;
    bool bold = false;
  };

  // Lines aligned in the layout width: centred, or from the left edge.
  LabelText(const std::vector<Piece>& pieces, bool centred);
  ~LabelText();

  // Lays the pieces out at `width`; false without the text engine's fonts.
  bool Layout(float width);
  // After Layout: the widest line and the height of all lines.
  float LongestLine() const { return longestLine_; }
  float Height() const { return height_; }

  // Paints the label with the top-left of its layout box at (x, y) in device pixels.
  void Paint(raster::Canvas& canvas, float x, float y);

 private:
  std::vector<Piece> pieces_;
  bool centred_;
  std::shared_ptr<bhtext::ArrangedText> arranged_;
  raster::Path glyphs_;
  float longestLine_ = 0;
  float height_ = 0;
  // The painted label at a device position: picture and its top-left pixel.
  struct Painted {
    float x = 0, y = 0;
    std::shared_ptr<raster::Image> image;
    raster::IRect area;
    bool made = false;
  } painted_;
};

}  // namespace bh2d::renderer
