#pragma once
// A text colour: four floats, red, green, blue and alpha, each nominally 0 to 1.
namespace bhtext {

struct Color {
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  float alpha = 0.0f;

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace bhtext
