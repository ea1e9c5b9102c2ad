#include "tavcore/text/base/TextLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace bhtext {
namespace {

std::atomic<LogHook> infoHook{nullptr};
std::atomic<LogHook> warningHook{nullptr};
std::atomic<LogHook> errorHook{nullptr};
std::atomic<LogHook> handledExceptionHook{nullptr};

void Send(const std::atomic<LogHook>& slot, const char* format, va_list args) {
  LogHook hook = slot.load();
  if (!hook) return;
  std::string prefixed = std::string("[BHText] ") + format;
  char buffer[4096];
  vsnprintf(buffer, sizeof buffer, prefixed.c_str(), args);
  hook("%s", buffer);
}

}  // namespace

void SetLogHooks(LogHook info, LogHook warning, LogHook error, LogHook handledException) {
  infoHook = info;
  warningHook = warning;
  errorHook = error;
  handledExceptionHook = handledException;
}

void LogInfo(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Send(infoHook, format, args);
  va_end(args);
}

void LogError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Send(errorHook, format, args);
  va_end(args);
}

}  // namespace bhtext
