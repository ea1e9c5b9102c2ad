#version 330 core
// A blend ramp across the picture's width.
uniform sampler2DRect inputTex;
in vec2 uv;
out vec4 colour;
#include "edgeBlendCommon.glsl"
void main() {
  colour = texture(inputTex, uv);
  colour.rgb *= EdgeBlendFactor(uv.x / float(textureSize(inputTex).x));
}
