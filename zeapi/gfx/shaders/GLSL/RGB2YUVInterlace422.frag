#version 330 core
// Two frames woven into one interlaced picture in 4:2:2: counting rows from the top, even rows
// from the texture on unit 0, odd rows from unit 1.
uniform sampler2DRect inputTexOdd;
uniform sampler2DRect inputTexEven;
in vec2 uv;
out vec4 colour;
#include "yuv709.glsl"
void main() {
  float x = floor(gl_FragCoord.x) * 2.0;
  vec2 a = vec2(x + 0.5, uv.y), b = vec2(x + 1.5, uv.y);
  float top = floor(gl_FragCoord.y);  // rows are stored from the top
  if (mod(top, 2.0) < 1.0) {
    colour = PackUYVY(texture(inputTexOdd, a).rgb, texture(inputTexOdd, b).rgb);
  } else {
    colour = PackUYVY(texture(inputTexEven, a).rgb, texture(inputTexEven, b).rgb);
  }
}
