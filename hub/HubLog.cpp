#include "hub/HubLog.h"

namespace hub {
namespace {

void Drop(const char*, ...) {}

std::atomic<hub_log_sink_t> g_info{&Drop};
std::atomic<hub_log_sink_t> g_warning{&Drop};
std::atomic<hub_log_sink_t> g_error{&Drop};

}  // namespace

void InstallLogSinks(hub_log_sink_t info, hub_log_sink_t warning, hub_log_sink_t error) {
  g_info.exchange(info ? info : &Drop);
  g_warning.exchange(warning ? warning : &Drop);
  g_error.exchange(error ? error : &Drop);
}

hub_log_sink_t InfoSink() { return g_info.load(); }
hub_log_sink_t ErrorSink() { return g_error.load(); }

}  // namespace hub
