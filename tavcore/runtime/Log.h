#pragma once
// The core's log and handled-exception sinks. The host layer installs its functions here at
// creation; until then log lines and reports are dropped.
#include <cstdint>
#include <string>

#include "tavcore/TavCoreTypes.h"

namespace tav {

// Installs the host's log function; null restores the built-in one that drops everything.
void SetLogCallback(TavLogCallback function, void* user);

void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where handled exceptions go; the sink returns false when it could not deliver the report.
using HandledExceptionFunction = bool (*)(const std::string& text, void* user);

// Installs the sink; null drops every report (ReportHandledException then returns false).
void SetHandledExceptionSink(HandledExceptionFunction sink, void* user);

// Sends text as a handled exception; false when no sink took it.
bool ReportHandledException(const std::string& text);

// Longest text the host receives; longer text is cut.
inline constexpr int kMaxLogText = 65535;

}  // namespace tav
