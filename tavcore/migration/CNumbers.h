#pragma once
// Number reading for legacy texts, always in the "C" locale whatever the host set, with the 32-bit
// results the old documents were written against.
#include <cstdint>
#include <string>

namespace tav::migration {

// strtod/strtof in the "C" locale; *end as the C library sets it.
double CStrToD(const char* text, char** end = nullptr);
float CStrToF(const char* text, char** end = nullptr);
// strtol/strtoul with base 0, narrowed as a 32-bit long: values out of range clamp, and a minus
// sign negates in unsigned 32-bit arithmetic.
int32_t CStrToL32(const char* text);
uint32_t CStrToUL32(const char* text);

// A token that must hold a finite number (leading blanks skipped, trailing bytes ignored).
bool ReadFiniteDouble(const std::string& token, double* out);
bool ReadFiniteFloat(const std::string& token, float* out);

}  // namespace tav::migration
