#version 330 core
// Lifts black to the blend's black level, so that overlapping projectors match in the dark.
uniform sampler2DRect inputTex;
in vec2 uv;
out vec4 colour;
#include "edgeBlendCommon.glsl"
void main() {
  colour = texture(inputTex, uv);
  colour.rgb = max(colour.rgb, vec3(uBlackLevel));
}
