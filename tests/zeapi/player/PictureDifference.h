#pragma once
// How far two RGBA readings of one picture lie apart, for tests that hold the engine's pictures against
// another program's.
#include <algorithm>
#include <cstdlib>
#include <string>

namespace playertest {

// The largest difference of a channel (256 for readings of different sizes); pixels both leave fully
// transparent are alike whatever colour they keep; `opaqueOfTheirs`: only where `theirs` is fully opaque.
inline int LargestDifference(const std::string& ours, const std::string& theirs, bool opaqueOfTheirs = false) {
  if (ours.size() != theirs.size()) return 256;
  int largest = 0;
  for (size_t i = 0; i + 4 <= ours.size(); i += 4) {
    if (ours[i + 3] == 0 && theirs[i + 3] == 0) continue;
    if (opaqueOfTheirs && static_cast<unsigned char>(theirs[i + 3]) != 255) continue;
    for (size_t c = 0; c < 4; ++c)
      largest = std::max(largest, std::abs(static_cast<unsigned char>(ours[i + c]) -
                                           static_cast<unsigned char>(theirs[i + c])));
  }
  return largest;
}

}  // namespace playertest
