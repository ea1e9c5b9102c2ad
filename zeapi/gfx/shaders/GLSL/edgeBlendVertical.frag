#version 330 core
// A blend ramp down the picture's height.
uniform sampler2DRect inputTex;
in vec2 uv;
out vec4 colour;
#include "edgeBlendCommon.glsl"
void main() {
  colour = texture(inputTex, uv);
  colour.rgb *= EdgeBlendFactor(uv.y / float(textureSize(inputTex).y));
}
