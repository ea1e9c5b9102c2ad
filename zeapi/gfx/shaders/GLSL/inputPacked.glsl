// Packed 4:2:2 (two pixels per RGBA texel, YUYV or UYVY; YUVA is UYVY with its alpha in a second,
// one-byte plane) or AYUV (one pixel per texel).
vec4 PICTURE(vec2 p) {
#ifdef AYUV
  vec4 t = Sample(inputTex0, p);
  return vec4(YuvToRgb(t.gba), t.r);
#else
  ivec2 pixel = ivec2(floor(p));
  bool odd = (pixel.x & 1) == 1;
  vec4 t = texelFetch(inputTex0, ivec2(pixel.x >> 1, pixel.y));
  // Both pixels of a texel share their chroma, sited between them; linear sampling between
  // texels gives the chroma of each pixel.
#ifdef PIXEL_EXACT
  // On pixel centres that sample weighs the texel 3:1 against the one on the pixel's side (the
  // same texel at the picture's edges): two fetches where the filter reads four.
  int side = clamp((pixel.x >> 1) + (odd ? 1 : -1), 0, textureSize(inputTex0).x - 1);
  vec4 n = texelFetch(inputTex0, ivec2(side, pixel.y));
  vec4 c = mix(odd ? t : n, odd ? n : t, odd ? 0.25 : 0.75);
#else
  vec4 c = Sample(inputTex0, vec2(p.x * hScale, p.y));
#endif
#if defined(UYVY) || defined(YUVA)
  vec3 yuv = vec3(odd ? t.a : t.g, c.r, c.b);
#else
  vec3 yuv = vec3(odd ? t.b : t.r, c.g, c.a);
#endif
#ifdef YUVA
  return vec4(YuvToRgb(yuv), texelFetch(inputTex1, pixel).r);
#else
  return vec4(YuvToRgb(yuv), 1.0);
#endif
#endif
}
