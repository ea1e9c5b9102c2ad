#include "tavcore/mediaservice/Timing.h"

#include <cstdlib>

namespace media::timing {

std::chrono::nanoseconds scaled(std::chrono::nanoseconds nominal) {
  static const long divisor = [] {
    const char* text = std::getenv("TAV_MEDIA_TIME_DIVISOR");
    long value = text ? std::strtol(text, nullptr, 10) : 1;
    return value > 0 ? value : 1;
  }();
  return nominal / divisor;
}

}  // namespace media::timing
