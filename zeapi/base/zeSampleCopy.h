#pragma once
// Copies blocks of samples in pieces below the C library's threshold for string instructions: for
// large blocks memcpy uses `rep movsb`, which on some processors (AMD Zen here) runs several times
// slower at some relative alignments of source and destination, so one block of audio could take
// 2 us or 30 us depending on where its buffers happened to be allocated.
#include <algorithm>
#include <cstddef>
#include <cstring>

namespace ze {

inline void CopySamples(double* destination, const double* source, size_t count) {
  constexpr size_t kPiece = 128;  // 1 KB
  for (size_t done = 0; done < count; done += kPiece) {
    std::memcpy(destination + done, source + done, std::min(kPiece, count - done) * sizeof(double));
  }
}

}  // namespace ze
