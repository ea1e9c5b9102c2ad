// The thread sanitizer's suppressions for the record tests. Mesa's software rasteriser is not built
// with it (its workers look racy). A packet copied to a sender shares its reference-counted buffer
// with the encoder's packet; whichever releases it last frees it, ordered by the atomic count inside
// libavutil, which the sanitizer cannot see: the free after the sender's write is not a race.
// (Visible, so that the sanitizer's runtime library finds it.)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:swrast_dri.so\nrace:av_buffer_unref\n";
}
