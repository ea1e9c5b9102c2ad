#include "tavcore/host/MallocPolicy.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tav::host {
namespace {

// A 1080p picture (8.3 MB) still comes from the arenas, where its space is reused frame after frame:
// mapped, each would cost a mapping and its page faults.
constexpr int kMapThreshold = 16 << 20;
constexpr int kTrimThreshold = 32 << 20;
constexpr int kArenas = 8;

bool HostChoseSettings() {
  for (const char* name :
       {"MALLOC_MMAP_THRESHOLD_", "MALLOC_TRIM_THRESHOLD_", "MALLOC_TOP_PAD_", "MALLOC_ARENA_MAX"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return tunables != nullptr && std::strstr(tunables, "glibc.malloc.") != nullptr;
}

}  // namespace

void HoldMallocSettings() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (HostChoseSettings()) return;
    // Setting either threshold also ends glibc's rising of both.
    mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    mallopt(M_ARENA_MAX, kArenas);
  });
}

}  // namespace tav::host
