#include "tavcore/migration/CNumbers.h"

#include <locale.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace tav::migration {
namespace {

locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

double CStrToD(const char* text, char** end) { return strtod_l(text, end, CLocale()); }

float CStrToF(const char* text, char** end) { return strtof_l(text, end, CLocale()); }

int32_t CStrToL32(const char* text) {
  const long long value = strtoll(text, nullptr, 0);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

uint32_t CStrToUL32(const char* text) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // A second sign or a blank after the sign is no number, as for the C library.
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  const unsigned long long magnitude = strtoull(p, nullptr, 0);
  if (magnitude > UINT32_MAX) return UINT32_MAX;
  const uint32_t value = static_cast<uint32_t>(magnitude);
  return negative ? static_cast<uint32_t>(0u - value) : value;
}

bool ReadFiniteDouble(const std::string& token, double* out) {
  char* end = nullptr;
  const double value = CStrToD(token.c_str(), &end);
  if (end == token.c_str() || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

bool ReadFiniteFloat(const std::string& token, float* out) {
  char* end = nullptr;
  const float value = CStrToF(token.c_str(), &end);
  if (end == token.c_str() || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

}  // namespace tav::migration
