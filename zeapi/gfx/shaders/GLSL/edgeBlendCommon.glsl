// An edge-blend ramp: t runs 0 to 1 across the picture, scaled and offset to the screen's part of
// the blend, and the ramp starts at uStart and is 1 / uBlendValue wide. uType picks the curve
// (1 linear, 2 smooth, 3 cosine); uInvGamma shapes it for the projector; uIntensity mixes it in.
uniform float uIntensity = 1.0;
uniform float uType = 1.0;
uniform float uBlendValue = 1.0;
uniform float uOffset = 0.0;
uniform float uScale = 1.0;
uniform float uStart = 0.0;
uniform float uBlackLevel = 0.0;
uniform float uInvGamma = 1.0;

float EdgeBlendFactor(float t) {
  float r = clamp((t * uScale + uOffset - uStart) * uBlendValue, 0.0, 1.0);
  float curve = r;
  if (uType > 2.5) {
    curve = 0.5 - 0.5 * cos(3.14159265 * r);
  } else if (uType > 1.5) {
    curve = r * r * (3.0 - 2.0 * r);
  }
  return mix(1.0, pow(curve, uInvGamma), uIntensity);
}
