#include "tavcore/text/rtf/ColorList.h"

#include <cmath>

namespace bhtext::rtf {

void ColorList::Clear() {
  entries_.clear();
  position_ = 0;
}

int32_t ColorList::AddEmpty() {
  int32_t at = position_;
  if (position_ >= Size()) entries_.emplace_back();
  ++position_;
  return at;
}

void ColorList::AddRGBA(float red, float green, float blue, float alpha) {
  Color color{red, green, blue, alpha};
  if (position_ >= 0 && position_ < Size())
    entries_[position_] = color;
  else
    entries_.emplace_back(color);
  ++position_;
}

void ColorList::AddCMYK(float c, float m, float y, float k, float alpha) {
  AddRGBA((1.0f - c) * (1.0f - k), (1.0f - m) * (1.0f - k), (1.0f - y) * (1.0f - k), alpha);
}

int32_t ColorList::IndexOf(const Color& color) {
  if (entries_.empty()) {
    entries_.emplace_back();
    ++position_;
  }
  constexpr float kTolerance = 1e-6f;
  for (int32_t i = 1; i < Size(); ++i) {
    const std::optional<Color>& e = entries_[i];
    if (e && std::fabs(e->red - color.red) < kTolerance && std::fabs(e->green - color.green) < kTolerance &&
        std::fabs(e->blue - color.blue) < kTolerance && std::fabs(e->alpha - color.alpha) < kTolerance)
      return i;
  }
  entries_.emplace_back(color);
  ++position_;
  return Size() - 1;
}

Color ColorList::Get(int32_t index, bool transparentFallback) const {
  if (index >= 0 && index < Size() && entries_[index]) return *entries_[index];
  return transparentFallback ? Color{0, 0, 0, 0} : Color{0, 0, 0, 1};
}

}  // namespace bhtext::rtf
