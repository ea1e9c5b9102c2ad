#version 330 core
// Y, Cb, Cr and alpha planes of 4:4:4:4, two pixels per output texel, each 10 bits in 16,
// little-endian; alpha is full range.
uniform sampler2DRect inputTex;
layout(location = 0) out vec4 luma;
layout(location = 1) out vec4 cb;
layout(location = 2) out vec4 cr;
layout(location = 3) out vec4 alpha;
#include "yuv709.glsl"
void main() {
  vec2 texel = floor(gl_FragCoord.xy);
  float row = texel.y + 0.5;
  vec4 a = clamp(texture(inputTex, vec2(texel.x * 2.0 + 0.5, row)), 0.0, 1.0);
  vec4 b = clamp(texture(inputTex, vec2(texel.x * 2.0 + 1.5, row)), 0.0, 1.0);
  vec3 ya = RGBToYUV709(a.rgb);
  vec3 yb = RGBToYUV709(b.rgb);
  luma = vec4(Bytes16(To10Bit(ya.x)), Bytes16(To10Bit(yb.x)));
  cb = vec4(Bytes16(To10Bit(ya.y)), Bytes16(To10Bit(yb.y)));
  cr = vec4(Bytes16(To10Bit(ya.z)), Bytes16(To10Bit(yb.z)));
  alpha = vec4(Bytes16(floor(a.a * 1023.0 + 0.5)), Bytes16(floor(b.a * 1023.0 + 0.5)));
}
