#version 330 core
// A frame to BT.709 Y'CbCr 4:2:2: each output texel takes two source pixels side by side.
uniform sampler2DRect inputTex;
in vec2 uv;
out vec4 colour;
#include "yuv709.glsl"
void main() {
  float x = floor(gl_FragCoord.x) * 2.0;
  colour = PackUYVY(texture(inputTex, vec2(x + 0.5, uv.y)).rgb, texture(inputTex, vec2(x + 1.5, uv.y)).rgb);
}
