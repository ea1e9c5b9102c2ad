// In address builds the exit-time leak check stops every thread, and it crashes on llvmpipe's
// rasteriser threads; rasterising on the calling thread keeps the leak check working. Set before main,
// so before Mesa is loaded.
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
namespace {
const int kRasteriseOnTheCallingThread = setenv("LP_NUM_THREADS", "0", 0);
}  // namespace
#endif
