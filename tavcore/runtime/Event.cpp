#include "tavcore/runtime/Event.h"

namespace tav_data {
namespace {
std::atomic<bool> g_shuttingDown{false};
}

bool IsShuttingDown() { return g_shuttingDown.load(); }
void SetShuttingDown() { g_shuttingDown.exchange(true); }
void ClearShuttingDown() { g_shuttingDown.store(false); }

namespace detail {
void LogHandlerFailure(const char* what) { tav::LogError("Event handler threw an exception: %s", what); }
}  // namespace detail

}  // namespace tav_data
