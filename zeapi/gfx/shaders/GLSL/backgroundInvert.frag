#version 330 core
#include "fxCommon.glsl"
// Background Invert. Drawn by the transition of the object that carries it: the negative of the
// composite behind the object, seen through the object's shape. Alone it draws the picture
// unchanged.
uniform vec2 uvScale;
uniform vec2 uvOffset;

vec4 fxBackground(vec4 c) {
  vec2 at = gl_FragCoord.xy * uvScale + uvOffset;
  // Texel centres only: the composite's edge is repeated, not mixed with what lies past it.
  vec3 behind = texture(inputTex1, clamp(at, vec2(0.5), vec2(textureSize(inputTex1)) - 0.5)).rgb;
  return vec4((vec3(1.0) - behind) * c.a, c.a);
}

#ifndef HAS_BACKGROUND_EFFECT
void main() {
  colour = fxFinish(fxInput(uv));
}
#endif
