// A luma plane and one plane of interleaved U and V. Deep samples sit in the high bits here.
#ifdef IS_10BIT
const float kBiPlanarScale = 65535.0 / 65280.0;
#else
const float kBiPlanarScale = 1.0;
#endif
vec4 PICTURE(vec2 p) {
  vec2 c = p * vec2(hScale, vScale);
  vec3 yuv = vec3(SampleFull(inputTex0, p).r, SampleChroma(inputTex1, c).rg) * kBiPlanarScale;
  return vec4(YuvToRgb(yuv), 1.0);
}
