// Y, U and V planes (and alpha on unit 3); chroma planes are scaled by hScale and vScale.
vec4 PICTURE(vec2 p) {
  vec2 c = p * vec2(hScale, vScale);
  vec3 yuv = vec3(SampleFull(inputTex0, p).r, SampleChroma(inputTex1, c).r, SampleChroma(inputTex2, c).r) * kSampleScale;
  float a = 1.0;
#ifndef FORCE_ALPHA
  a = SampleFull(inputTex3, p).r * kSampleScale;
#endif
  return vec4(YuvToRgb(yuv), a);
}
