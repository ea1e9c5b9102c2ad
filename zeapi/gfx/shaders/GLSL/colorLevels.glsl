// A screen's colour levels: each channel scaled by its level, lifted to the black level and shaped
// by the gamma; alpha scaled by its level.
uniform float uRedLevel = 1.0;
uniform float uGreenLevel = 1.0;
uniform float uBlueLevel = 1.0;
uniform float uAlphaLevel = 1.0;
uniform float uBlackLevel = 0.0;
uniform float uGamma = 1.0;

vec4 ApplyLevels(vec4 c) {
  vec3 scaled = clamp(c.rgb * vec3(uRedLevel, uGreenLevel, uBlueLevel), 0.0, 1.0);
  vec3 shaped = pow(scaled, vec3(1.0 / max(uGamma, 0.001)));
  return vec4(uBlackLevel + (1.0 - uBlackLevel) * shaped, c.a * uAlphaLevel);
}
