// Hostile documents must be refused within a bounded memory, which address builds enforce.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "hard_rss_limit_mb=512"; }
#endif
