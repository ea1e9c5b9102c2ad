#pragma once
// Stand-in for the debugger output channel: a bounded record of what was written, for tests.
#include <string>
#include <string_view>
#include <vector>

namespace tavplatform {

void WriteDebuggerOutput(std::u16string_view text);
// Everything written since the last call (oldest first), at most the last 1024 writes.
std::vector<std::u16string> TakeDebuggerOutput();

}  // namespace tavplatform
