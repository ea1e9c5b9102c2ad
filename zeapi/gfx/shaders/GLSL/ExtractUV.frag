#version 330 core
// Cb into the first target and Cr into the second, four 2 x 2 pixel blocks per output texel (the
// planar 4:2:0 chroma planes).
uniform sampler2DRect inputTex;
layout(location = 0) out vec4 cb;
layout(location = 1) out vec4 cr;
#include "yuv709.glsl"
vec2 Chroma(vec2 topLeft) {
  vec3 sum = vec3(0.0);
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx) sum += clamp(texture(inputTex, topLeft + vec2(float(dx) + 0.5, float(dy) + 0.5)).rgb, 0.0, 1.0);
  return RGBToYUV709(sum * 0.25).yz;
}
void main() {
  vec2 texel = floor(gl_FragCoord.xy);
  vec2 origin = vec2(texel.x * 8.0, texel.y * 2.0);
  for (int i = 0; i < 4; ++i) {
    vec2 c = Chroma(origin + vec2(float(i) * 2.0, 0.0));
    cb[i] = c.x;
    cr[i] = c.y;
  }
}
