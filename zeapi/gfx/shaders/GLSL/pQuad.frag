#version 330 core
// The perspective-correct picture of a corner-pinned quad, with the screen's colour levels.
uniform sampler2DRect inputTex;
in vec3 uvq;
out vec4 colour;
#include "colorLevels.glsl"
void main() {
  colour = ApplyLevels(texture(inputTex, uvq.xy / uvq.z));
#ifdef PRE_MULT
  colour.rgb *= colour.a;
#endif
}
