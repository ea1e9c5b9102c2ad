#version 330 core
#include "fxCommon.glsl"
// A Gaussian blur in two passes, across then down; radius is the standard deviation in output pixels and
// the kernel reaches four of them. The input is clamped at its edges; the mask applies once, after
// the second pass.
uniform float uPass;
uniform float radius;
void main() {
  // A step is one pixel of the output: a first pass that also shrinks its input (the background
  // composites) would otherwise blur across less than its second pass blurs down.
  vec2 step = uPass < 0.5 ? vec2(max(abs(dFdx(uv).x), 1.0), 0.0) : vec2(0.0, max(abs(dFdy(uv).y), 1.0));
  float sigma = clamp(radius, 0.0, 64.0);
  vec4 sum = fxInput(uv);
  if (sigma >= 0.05) {
    int reach = int(ceil(4.0 * sigma));
    float weights = 1.0;
    for (int i = 1; i <= reach; ++i) {
      float w = exp(-float(i * i) / (2.0 * sigma * sigma));
      sum += w * (fxInput(uv + step * float(i)) + fxInput(uv - step * float(i)));
      weights += 2.0 * w;
    }
    sum /= weights;
  }
#ifdef USE_MASK
  if (uPass < 0.5) {
#ifdef PRE_MULT
    colour = sum;
#else
    colour = sum.a > 0.0 ? vec4(sum.rgb / sum.a, sum.a) : vec4(0.0);
#endif
    return;
  }
#endif
  colour = fxFinish(sum);
}
