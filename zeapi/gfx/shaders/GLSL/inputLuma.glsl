// A luma plane alone: grey.
vec4 PICTURE(vec2 p) {
  float y = SampleFull(inputTex0, p).r * kSampleScale;
  return vec4(YuvToRgb(vec3(y, 128.0 / 255.0, 128.0 / 255.0)), 1.0);
}
