#version 330 core
// Cb into the first target and Cr into the second, two 4:2:2 samples (four pixels) per output
// texel, each 10 bits in 16, little-endian.
uniform sampler2DRect inputTex;
layout(location = 0) out vec4 cb;
layout(location = 1) out vec4 cr;
#include "yuv709.glsl"
vec2 Chroma(float x, float row) {
  vec3 sum = clamp(texture(inputTex, vec2(x + 0.5, row)).rgb, 0.0, 1.0) +
             clamp(texture(inputTex, vec2(x + 1.5, row)).rgb, 0.0, 1.0);
  return RGBToYUV709(sum * 0.5).yz;
}
void main() {
  vec2 texel = floor(gl_FragCoord.xy);
  float x = texel.x * 4.0;
  float row = texel.y + 0.5;
  vec2 a = Chroma(x, row);
  vec2 b = Chroma(x + 2.0, row);
  cb = vec4(Bytes16(To10Bit(a.x)), Bytes16(To10Bit(b.x)));
  cr = vec4(Bytes16(To10Bit(a.y)), Bytes16(To10Bit(b.y)));
}
