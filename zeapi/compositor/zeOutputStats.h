#pragma once
// The statistics lines of a hardware output, drawn over its frame while statistics are shown.
#include <string>
#include <vector>

struct zeOutputStatsFigures {
  double internalFps = 0.0;         // the compositor's smoothed frame rate
  double outputFps = 0.0;           // the output's own
  const char* clockSource = nullptr;  // the render clock's source, when there is a clock
  int objects = -1;                 // objects on all layers, when the advanced mask asks (bit 2)
  int persistentMedia = 0;          // -1 while their list is busy
  std::string adapter;
};

// Top lines first; the adapter's name, drawn at the bottom, is the last.
std::vector<std::string> zeOutputStatsLines(const zeOutputStatsFigures& figures);
