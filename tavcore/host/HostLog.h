#pragma once
// The core's log sink: three levels handed to the host's log function, text exactly as formatted.
#include <cstdint>

#include "tavcore/host/TavCoreTypes.h"

namespace tav {

// Installs the host's log function; null restores the built-in one that drops everything.
void SetLogCallback(TavLogCallback function, void* user);

void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Longest text the host receives; longer text is cut.
inline constexpr int kMaxLogText = 65535;

}  // namespace tav
