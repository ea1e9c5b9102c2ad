// Libraries not built with the thread sanitizer look racy to it: Mesa's software rasteriser and
// FFmpeg, whose frame threads hand pictures over with C11 atomics it cannot see. Our code around
// them is checked as usual. (Visible, so that the sanitizer's runtime library finds it.)
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\nrace:libavcodec.so\nrace:libavutil.so\nrace:libavformat.so\n";
}

#if defined(__SANITIZE_THREAD__)
namespace {
// The tools the tests start read the same list from the file (a default can only live in a binary).
const int kToolSuppressions = setenv("TSAN_OPTIONS", "suppressions=" PLAYER_TSAN_SUPPRESSIONS, 0);
}  // namespace
#endif
