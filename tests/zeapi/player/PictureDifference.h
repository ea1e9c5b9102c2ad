#pragma once
// How far two RGBA readings of one picture lie apart, for tests that hold the engine's pictures against
// another program's.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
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

// The frame of a run of decoded RGBA frames of `frameBytes` each nearest the picture (the mean
// difference of its colour), -1 without one (a picture of another size).
inline int NearestFrame(const std::string& picture, const std::string& frames, size_t frameBytes) {
  if (picture.size() != frameBytes) return -1;
  int best = -1;
  double least = std::numeric_limits<double>::infinity();
  for (size_t n = 0; (n + 1) * frameBytes <= frames.size(); ++n) {
    double sum = 0.0;
    for (size_t i = 0; i < frameBytes; ++i)
      if (i % 4 != 3)
        sum += std::abs(static_cast<uint8_t>(picture[i]) - static_cast<uint8_t>(frames[n * frameBytes + i]));
    if (sum < least) least = sum, best = static_cast<int>(n);
  }
  return best;
}

}  // namespace playertest
