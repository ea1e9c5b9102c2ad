#version 330 core
// Luma of four neighbouring pixels per output texel (an 8-bit plane read back as RGBA bytes).
uniform sampler2DRect inputTex;
out vec4 colour;
#include "yuv709.glsl"
void main() {
  vec2 texel = floor(gl_FragCoord.xy);
  float x = texel.x * 4.0;
  float row = texel.y + 0.5;
  vec4 y;
  for (int i = 0; i < 4; ++i) y[i] = RGBToYUV709(clamp(texture(inputTex, vec2(x + float(i) + 0.5, row)).rgb, 0.0, 1.0)).x;
  colour = y;
}
