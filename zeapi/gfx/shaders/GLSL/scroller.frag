#version 330 core
#include "fxCommon.glsl"
// A ticker segment, faded linearly to nothing between the window and the element's edges.
uniform float windowLeft;
uniform float windowRight;
uniform float windowTop;
uniform float windowBottom;
in vec2 element;

float ramp(float inside, float width) { return width <= 0.0 ? 1.0 : clamp(inside / width, 0.0, 1.0); }

void main() {
  float x = element.x, down = element.y;
  float fade = ramp(x, windowLeft) * ramp(1.0 - x, 1.0 - windowRight) * ramp(down, windowTop) *
               ramp(1.0 - down, 1.0 - windowBottom);
  colour = fxFinish(fxInput(uv) * txShown() * fade);
}
