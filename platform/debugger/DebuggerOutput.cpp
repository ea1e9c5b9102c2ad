#include "platform/debugger/DebuggerOutput.h"

#include <deque>
#include <mutex>

namespace tavplatform {
namespace {
constexpr size_t kKept = 1024;
std::mutex g_mutex;
// Never destroyed: a core stop left running past the shut-down limit may still write while the process exits.
std::deque<std::u16string>& g_writes = *new std::deque<std::u16string>;
}  // namespace

void WriteDebuggerOutput(std::u16string_view text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_writes.size() == kKept) g_writes.pop_front();
  g_writes.emplace_back(text);
}

std::vector<std::u16string> TakeDebuggerOutput() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<std::u16string> out(g_writes.begin(), g_writes.end());
  g_writes.clear();
  return out;
}

}  // namespace tavplatform
