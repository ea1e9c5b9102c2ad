#pragma once
// A colour of four floats, red, green, blue and alpha, 0 to 1.
struct zeCOLOR {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;
};
