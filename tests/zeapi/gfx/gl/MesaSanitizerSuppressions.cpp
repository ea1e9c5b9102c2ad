// Mesa's software rasteriser is not built with the thread sanitizer: its own worker threads look
// racy to it. Our code around it is checked as usual. (Visible, so that the sanitizer's runtime
// library finds it.)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\n";
}
