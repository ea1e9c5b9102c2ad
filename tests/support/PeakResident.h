#pragma once
// The process's peak resident bytes (VmHWM), and setting that peak back to what is resident now: a
// test bounds what one step adds at its worst, not only what stays.
#include <cstddef>
#include <fstream>
#include <string>

namespace tavtest {

inline size_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

inline void StartPeakAgain() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace tavtest
