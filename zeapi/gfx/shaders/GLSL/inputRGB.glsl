// Interleaved RGB in one of four byte orders, uploaded as RGBA (or RGB) bytes.
vec4 PICTURE(vec2 p) {
  vec4 t = SampleFull(inputTex0, p);
#if defined(BGRA)
  return t.bgra;
#elif defined(ARGB)
  return t.gbar;
#elif defined(ABGR)
  return t.abgr;
#else
  return t;
#endif
}
