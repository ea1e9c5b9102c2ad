#version 330 core
// Luma of two neighbouring pixels per output texel as 10-bit samples in 16 bits, little-endian
// (a 16-bit plane read back as RGBA bytes).
uniform sampler2DRect inputTex;
out vec4 colour;
#include "yuv709.glsl"
float Luma(float x, float row) { return To10Bit(RGBToYUV709(clamp(texture(inputTex, vec2(x + 0.5, row)).rgb, 0.0, 1.0)).x); }
void main() {
  vec2 texel = floor(gl_FragCoord.xy);
  float x = texel.x * 2.0;
  float row = texel.y + 0.5;
  colour = vec4(Bytes16(Luma(x, row)), Bytes16(Luma(x + 1.0, row)));
}
