#version 330 core
#include "fxCommon.glsl"
// Background Blur. Drawn by the transition of the object that carries it (its text follows the
// transition's first include there): the blurred composite behind the object, seen through the
// object's shape and mixed with its colour by saturation. The composite is a quarter of the
// output's width and height; the engine scales uvScale and uvOffset by 4 while the sharp composite
// is shown instead (no blur, or before the blur fades in). Alone it draws the picture unchanged.
uniform float saturation;
uniform float blurAmount;
uniform vec2 uvScale;
uniform vec2 uvOffset;

vec4 fxBackground(vec4 c) {
  vec2 at = (gl_FragCoord.xy * uvScale + uvOffset) / 4.0;
  // Texel centres only: the composite's edge is repeated, not mixed with what lies past it.
  vec3 behind = texture(inputTex1, clamp(at, vec2(0.5), vec2(textureSize(inputTex1)) - 0.5)).rgb;
  vec3 own = c.a > 0.0 ? c.rgb / c.a : vec3(0.0);
  return vec4(mix(behind, own, clamp(saturation, 0.0, 1.0)) * c.a, c.a);
}

#ifndef HAS_BACKGROUND_EFFECT
void main() {
  colour = fxFinish(fxInput(uv));
}
#endif
