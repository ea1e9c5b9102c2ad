#pragma once
// A radix-2 complex FFT over caller-owned tables, for the spectrum analyser.
namespace zeFFT {

// cos(2πk/M), sin(2πk/M) for k < M and the bit reversal of k over log2(M) bits; new[] arrays the
// caller frees with delete[].
void MakeTables(int M, double** cosTable, double** sineTable, int** bitReverse);
// The forward DFT of M complex values (re, im pairs) in place, M a power of two. Missing tables are
// made for the call.
void Transform(double* values, int M, const double* cosTable, const double* sineTable, const int* bitReverse);

}  // namespace zeFFT
