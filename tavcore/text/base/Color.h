#pragma once
// A text colour: four floats, red, green, blue and alpha, each nominally 0 to 1.
#include <cmath>
#include <optional>

namespace bhtext {

struct Color {
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  float alpha = 0.0f;

  friend bool operator==(const Color&, const Color&) = default;
};

// Colours of the model compare within 1e-6 per component.
inline bool ColorsEqual(const Color& a, const Color& b) {
  constexpr float kTolerance = 1e-6f;
  return std::fabs(a.red - b.red) < kTolerance && std::fabs(a.green - b.green) < kTolerance &&
         std::fabs(a.blue - b.blue) < kTolerance && std::fabs(a.alpha - b.alpha) < kTolerance;
}

inline bool ColorsEqual(const std::optional<Color>& a, const std::optional<Color>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || ColorsEqual(*a, *b);
}

}  // namespace bhtext
