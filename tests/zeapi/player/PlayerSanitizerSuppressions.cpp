// Libraries not built with the thread sanitizer look racy to it: Mesa's software rasteriser and
// FFmpeg, whose frame threads hand pictures over with C11 atomics it cannot see. Our code around
// them is checked as usual. (Visible, so that the sanitizer's runtime library finds it.)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\nrace:libavcodec.so\nrace:libavutil.so\nrace:libavformat.so\n";
}
