// What every shipped effect and transition shares: its inputs, the target coordinate and the
// alpha handling. Effects blend in premultiplied alpha; without PRE_MULT the pictures arrive and
// leave with straight alpha. USE_MASK multiplies by the mask's alpha (with OPACITY_MASK: its luminance);
// OPACITY_MASK alone (slide children without a mask) changes nothing.
uniform sampler2DRect inputTex;
uniform sampler2DRect inputTex1;
uniform sampler2DRect maskTex;
in vec2 uv;
out vec4 colour;

vec4 fxPremultiplied(vec4 c) {
#ifdef PRE_MULT
  return c;
#else
  return vec4(c.rgb * c.a, c.a);
#endif
}

// A picture at the target coordinate, premultiplied; the picture may differ in size from input 0.
vec4 fxSample(sampler2DRect picture, vec2 at) {
  vec2 scale = vec2(textureSize(picture)) / vec2(textureSize(inputTex));
  return fxPremultiplied(texture(picture, at * scale));
}

// Input 0 at the target coordinate, premultiplied: the coordinate is in its pixels already, so it
// needs no scale (a division per sample saved on every pixel of every pass).
vec4 fxInput(vec2 at) { return fxPremultiplied(texture(inputTex, at)); }

// How much of a transition's picture shows: the transition factor a scene object hands over (0 to 1
// in, 1 while shown, 1 to 0 out) times the object's own opacity.
uniform float transitionAlpha;
uniform float baseAlpha;
float txShown() { return clamp(transitionAlpha, 0.0, 1.0) * clamp(baseAlpha, 0.0, 1.0); }

#ifdef HAS_BACKGROUND_EFFECT
// A background effect's program follows this file: what it makes of a premultiplied colour.
vec4 fxBackground(vec4 c);
#endif

vec4 fxFinish(vec4 c) {
#ifdef HAS_BACKGROUND_EFFECT
  c = fxBackground(c);
#endif
#ifdef USE_MASK
  vec4 m = fxSample(maskTex, uv);
#ifdef OPACITY_MASK
  c *= dot(m.rgb, vec3(0.299, 0.587, 0.114));
#else
  c *= m.a;
#endif
#endif
#ifdef PRE_MULT
  return c;
#else
  return c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0);
#endif
}
