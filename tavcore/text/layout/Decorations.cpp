#include "tavcore/text/layout/Decorations.h"

#include <algorithm>

namespace bhtext {

void HighlightRunBuilder::Add(const Line& line, const Character& c) {
  const std::optional<Color>& colour = c.BackgroundColor();
  bool changed = color_.has_value() != colour.has_value() ||
                 (color_ && colour && !model::ColorsEqual(*color_, *colour));
  if (changed) {
    if (color_ && isOpen_) Finish();
    isOpen_ = false;
  }
  color_ = colour;
  if (!c.GetGlyph() || !colour) return;
  double x0 = c.Position().x, x1 = c.Position().x + c.GetAdvance().x - c.GetOffset().x;
  double y0 = line.GetTop() - line.GetBitmapOffset(), y1 = y0 + line.GetHeight();
  Rect box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  if (!isOpen_) {
    rect_ = box;
    isOpen_ = true;
    return;
  }
  rect_ = Union(rect_, box);
}

void HighlightRunBuilder::Finish() {
  if (color_ && isOpen_)
    drawRect_({static_cast<float>(rect_.left), static_cast<float>(rect_.top), static_cast<float>(rect_.right),
               static_cast<float>(rect_.bottom)},
              *color_);
  color_.reset();
  isOpen_ = false;
}

}  // namespace bhtext
