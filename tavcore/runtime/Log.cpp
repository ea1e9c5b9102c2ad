#include "tavcore/runtime/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace tav {
namespace {

void DropLog(int32_t, const char*, void*) {}

std::atomic<TavLogCallback> g_logFunction{&DropLog};
std::atomic<void*> g_logUser{nullptr};

std::atomic<HandledExceptionFunction> g_reportFunction{nullptr};
std::atomic<void*> g_reportUser{nullptr};

// The host-call door: the count of calls inside it and whether it lets new ones in. Sequentially
// consistent on both sides, so that a caller that counted itself in before the door closed is seen by
// the closer, and one that counted itself in after it sees the door closed.
std::atomic<bool> g_hostOpen{true};
std::atomic<int> g_hostCalls{0};
thread_local int t_hostDepth = 0;

// One buffer per thread, reused: logging must not allocate.
thread_local char t_buffer[kMaxLogText + 1];

void Log(int32_t level, const char* format, va_list args) {
  const HostCall call;
  if (!call) return;
  TavLogCallback function = g_logFunction.load();
  void* user = g_logUser.load();
  std::vsnprintf(t_buffer, sizeof t_buffer, format, args);
  function(level, t_buffer, user);
}

}  // namespace

void SetLogCallback(TavLogCallback function, void* user) {
  if (function != nullptr) {
    g_logFunction.exchange(function);
    g_logUser.exchange(user);
  } else {
    g_logFunction.exchange(&DropLog);
    g_logUser.exchange(nullptr);
  }
}

void SetHandledExceptionSink(HandledExceptionFunction sink, void* user) {
  g_reportUser.store(user);
  g_reportFunction.store(sink);
}

HostCall::HostCall() : entered_(false) {
  g_hostCalls.fetch_add(1);
  if (!g_hostOpen.load()) {
    if (g_hostCalls.fetch_sub(1) == 1) g_hostCalls.notify_all();
    return;
  }
  entered_ = true;
  ++t_hostDepth;
}

HostCall::~HostCall() {
  if (!entered_) return;
  --t_hostDepth;
  g_hostCalls.fetch_sub(1);
  g_hostCalls.notify_all();
}

void OpenHostCalls() { g_hostOpen.store(true); }

void CloseHostCalls() {
  g_hostOpen.store(false);
  for (int calls = g_hostCalls.load(); calls > t_hostDepth; calls = g_hostCalls.load()) g_hostCalls.wait(calls);
}

bool ReportHandledException(const std::string& text) {
  const HostCall call;
  if (!call) return false;
  HandledExceptionFunction function = g_reportFunction.load();
  return function != nullptr && function(text, g_reportUser.load());
}

#define TAV_DEFINE_LOG(name, level)      \
  void name(const char* format, ...) {   \
    va_list args;                        \
    va_start(args, format);              \
    Log(level, format, args);            \
    va_end(args);                        \
  }

TAV_DEFINE_LOG(LogInfo, 0)
TAV_DEFINE_LOG(LogWarning, 1)
TAV_DEFINE_LOG(LogError, 2)

#undef TAV_DEFINE_LOG

}  // namespace tav
