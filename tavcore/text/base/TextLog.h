#pragma once
// The text engine's log hooks: the core installs its log functions here at instance creation.
// Messages go out with the prefix "[BHText] "; before the hooks are installed they are dropped.
namespace bhtext {

using LogHook = int (*)(const char* format, ...);

void SetLogHooks(LogHook info, LogHook warning, LogHook error, LogHook handledException);

void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bhtext
