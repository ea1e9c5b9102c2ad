// The colour below with a blended colour over it, at the input's opacity and alpha
// (premultiplied result).
vec4 alphaBlend(vec4 below, vec4 blended, float opacity, float alpha) {
  float a = clamp(alpha * opacity, 0.0, 1.0);
  return vec4(blended.rgb * a + below.rgb * (1.0 - a), a + below.a * (1.0 - a));
}
