#include "zeapi/compositor/zeOutputStats.h"

#include <cstdio>

std::vector<std::string> zeOutputStatsLines(const zeOutputStatsFigures& figures) {
  char text[256];
  std::vector<std::string> lines;
  if (figures.clockSource) {
    std::snprintf(text, sizeof text, "Internal: %3.2f This Output: %3.2f Clock Source: %s", figures.internalFps,
                  figures.outputFps, figures.clockSource);
  } else {
    std::snprintf(text, sizeof text, "Internal: %3.2f This Output: %3.2f", figures.internalFps, figures.outputFps);
  }
  lines.emplace_back(text);
  if (figures.objects >= 0) {
    std::snprintf(text, sizeof text, "Num active objects: %d, Num active persistent media: %d", figures.objects,
                  figures.persistentMedia);
    lines.emplace_back(text);
  }
  lines.push_back(figures.adapter);
  return lines;
}
