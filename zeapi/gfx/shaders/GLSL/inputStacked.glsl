// A whole 4:2:0 picture in one 8-bit plane as it lies in memory: the luma rows, then the U plane
// and the V plane, their half-width rows running on across the plane's rows.
float StackedTexel(int plane, ivec2 c, int w, int h) {
  int cw = (w + 1) / 2, ch = (h + 1) / 2;
  c = clamp(c, ivec2(0), ivec2(cw - 1, ch - 1));
  int i = c.y * cw + c.x + (plane == 2 ? cw * ch : 0);
  return texelFetch(inputTex0, ivec2(i % w, h + i / w)).r;
}
float StackedChroma(int plane, vec2 p, int w, int h) {
  vec2 c = p * 0.5 - 0.5;
  ivec2 i = ivec2(floor(c));
  vec2 f = c - floor(c);
  float top = mix(StackedTexel(plane, i, w, h), StackedTexel(plane, i + ivec2(1, 0), w, h), f.x);
  float bottom = mix(StackedTexel(plane, i + ivec2(0, 1), w, h), StackedTexel(plane, i + ivec2(1, 1), w, h), f.x);
  return mix(top, bottom, f.y);
}
vec4 PICTURE(vec2 p) {
  ivec2 size = textureSize(inputTex0);
  int w = size.x, h = size.y * 2 / 3;
  float y = texelFetch(inputTex0, clamp(ivec2(floor(p)), ivec2(0), ivec2(w - 1, h - 1))).r;
  vec3 yuv = vec3(y, StackedChroma(1, p, w, h), StackedChroma(2, p, w, h));
  return vec4(YuvToRgb(yuv), 1.0);
}
