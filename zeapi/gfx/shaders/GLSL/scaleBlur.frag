#version 330 core
// The picture fitted into the element over its own blurred copy filling the element. vars.x is 1
// for a picture without alpha, whose fitted area is then opaque.
uniform sampler2DRect inputTex;
uniform sampler2DRect inputTex1;
uniform sampler2DRect maskTex;
layout(std140) uniform vars {
  vec4 params;
};
in vec2 fillUv;
in vec2 rectUv;
in vec2 fitUv;
out vec4 colour;
void main() {
  vec4 background = texture(inputTex, fillUv * vec2(textureSize(inputTex)));
  background.a = 1.0;
  vec4 picture = vec4(0.0);
  if (all(greaterThanEqual(fitUv, vec2(0.0))) && all(lessThanEqual(fitUv, vec2(1.0)))) {
    picture = texture(inputTex1, fitUv * vec2(textureSize(inputTex1)));
    if (params.x > 0.5) picture.a = 1.0;
  }
#ifndef PRE_MULT
  picture.rgb *= picture.a;
#endif
  vec4 c = picture + background * (1.0 - picture.a);
#ifdef USE_MASK
  c *= texture(maskTex, rectUv * vec2(textureSize(maskTex))).a;
#endif
#ifndef PRE_MULT
  c.rgb = c.a > 0.0 ? c.rgb / c.a : vec3(0.0);
#endif
  colour = c;
}
