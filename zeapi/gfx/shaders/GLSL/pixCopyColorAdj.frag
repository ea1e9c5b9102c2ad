#version 330 core
// Copies unit 0 with the screen's colour levels.
uniform sampler2DRect inputTex;
in vec2 uv;
out vec4 colour;
#include "colorLevels.glsl"
void main() {
  colour = ApplyLevels(texture(inputTex, uv));
}
