#pragma once
// The process's terminate handler: the pending exception and the stack that reached terminate go to
// standard error, then the process aborts. Nothing goes to the host's log.
#include <ostream>

namespace tav {

void InstallTerminateHandler();
[[noreturn]] void TerminateHandler();
// The current thread's trace under its header; never throws.
void PrintTerminateTrace(std::ostream& out);
// The text the handler writes before it aborts (everything but the final line feed).
std::string DescribeTermination();

}  // namespace tav
