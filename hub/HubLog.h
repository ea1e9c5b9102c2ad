#pragma once
// The library's three process-wide log sinks. Messages are printf formats handed to the sink with
// their arguments; the sink formats. Until the first hub start every sink drops what it gets.
#include <atomic>

#include "hub/BHIPCCore.h"

namespace hub {

void InstallLogSinks(hub_log_sink_t info, hub_log_sink_t warning, hub_log_sink_t error);
hub_log_sink_t InfoSink();
hub_log_sink_t ErrorSink();

}  // namespace hub

// `format` must be a string literal: the prefix is joined to it at compile time.
#define HUB_LOG_INFO(format, ...) ::hub::InfoSink()("[IPC] " format __VA_OPT__(, ) __VA_ARGS__)
#define HUB_LOG_ERROR(format, ...) ::hub::ErrorSink()("[IPC] " format __VA_OPT__(, ) __VA_ARGS__)
