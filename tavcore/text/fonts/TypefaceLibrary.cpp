#include "tavcore/text/fonts/TypefaceLibrary.h"

#include <sys/resource.h>

#include <algorithm>

namespace bhtext {
namespace {

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t wanted = TypefaceLibrary::kOpenFileLimit;
  if (limit.rlim_max != RLIM_INFINITY) wanted = std::min(wanted, limit.rlim_max);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

TypefaceLibrary::TypefaceLibrary() {
  RaiseOpenFileLimit();
  FT_Init_FreeType(&library_);
}

TypefaceLibrary::~TypefaceLibrary() {
  if (library_) FT_Done_FreeType(library_);
}

}  // namespace bhtext
