#include "zeapi/afx/zeFFT.h"

#include <cmath>
#include <utility>

namespace zeFFT {

namespace {

int Log2(int M) {
  int bits = 0;
  while ((1 << bits) < M) ++bits;
  return bits;
}

}  // namespace

void MakeTables(int M, double** cosTable, double** sineTable, int** bitReverse) {
  *cosTable = new double[M];
  *sineTable = new double[M];
  *bitReverse = new int[M];
  const int bits = Log2(M);
  for (int k = 0; k < M; ++k) {
    (*cosTable)[k] = std::cos(2.0 * M_PI * k / M);
    (*sineTable)[k] = std::sin(2.0 * M_PI * k / M);
    int reversed = 0;
    for (int b = 0; b < bits; ++b) reversed |= ((k >> b) & 1) << (bits - 1 - b);
    (*bitReverse)[k] = M >= 2 ? reversed : 0;
  }
}

// Decimation in frequency: butterflies on natural order input, twiddles indexed by the
// bit-reversed group number, then the output put back in natural order.
void Transform(double* values, int M, const double* cosTable, const double* sineTable, const int* bitReverse) {
  if (!cosTable || !sineTable || !bitReverse) {
    double* c = nullptr;
    double* s = nullptr;
    int* r = nullptr;
    MakeTables(M, &c, &s, &r);
    Transform(values, M, c, s, r);
    delete[] c;
    delete[] s;
    delete[] r;
    return;
  }
  if (M < 2) return;
  for (int half = M / 2; half >= 1; half /= 2) {
    const int step = M / (2 * half);
    for (int start = 0; start < M; start += 2 * half) {
      for (int j = 0; j < half; ++j) {
        const int t = j * step;
        double* a = values + 2 * (start + j);
        double* b = values + 2 * (start + j + half);
        const double ar = a[0], ai = a[1], br = b[0], bi = b[1];
        a[0] = ar + br;
        a[1] = ai + bi;
        const double dr = ar - br, di = ai - bi;
        b[0] = dr * cosTable[t] + di * sineTable[t];
        b[1] = di * cosTable[t] - dr * sineTable[t];
      }
    }
  }
  for (int k = 0; k < M; ++k) {
    const int r = bitReverse[k];
    if (r > k) {
      std::swap(values[2 * k], values[2 * r]);
      std::swap(values[2 * k + 1], values[2 * r + 1]);
    }
  }
}

}  // namespace zeFFT
