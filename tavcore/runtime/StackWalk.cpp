#include "tavcore/runtime/StackWalk.h"

#define UNW_LOCAL_ONLY
#include <cxxabi.h>
#include <dlfcn.h>
#include <libunwind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <memory>
#include <regex>

#include "tavcore/runtime/StringHelpers.h"

namespace tav {
namespace {

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(name);
}

std::string ShortModuleName(const char* path) {
  std::string name = path != nullptr ? path : "";
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::atomic<WalkHook> g_pauseHook{nullptr};
std::atomic<WalkHook> g_resumeHook{nullptr};

class WalkPause {
 public:
  WalkPause() : resume_(g_resumeHook.load()) {
    if (WalkHook pause = g_pauseHook.load()) pause();
  }
  ~WalkPause() {
    if (resume_) resume_();
  }

 private:
  WalkHook resume_;  // the pair as it stood when the walk began
};

}  // namespace

void SetWalkPauseHooks(WalkHook pause, WalkHook resume) {
  g_resumeHook.store(resume);
  g_pauseHook.store(pause);
}

bool IsManagedModule(const std::string& module) {
  for (const char* marker : {"clr", "PresentationCore", "PresentationFramework", "WindowsBase"})
    if (module.find(marker) != std::string::npos) return true;
  return false;
}

std::string ShortenLambdas(const std::string& symbol) {
  static const std::regex lambda("<lambda_[0-9a-fA-F]+>", std::regex::ECMAScript);
  if (symbol.find("<lambda_") == std::string::npos) return symbol;
  return std::regex_replace(symbol, lambda, "<lambda>");
}

bool WalkWriter::Write(const std::string& line) {
  const std::u16string wide = Utf8ToWide(line);
  const int32_t room = capacity_ - written_;
  if (room <= 0) return false;
  // A line that does not fit is cut to the room left (terminated) and ends the walk.
  const auto length = static_cast<int32_t>(CutUtf16(wide, static_cast<size_t>(room - 1)).size());
  std::memcpy(buffer_ + written_, wide.data(), static_cast<size_t>(length) * sizeof(char16_t));
  buffer_[written_ + length] = u'\0';
  written_ += length;
  if (length < static_cast<int32_t>(wide.size())) written_ = capacity_;
  return written_ < capacity_;
}

void WalkWriter::FlushManagedFrames() {
  if (managed_ == 0) return;
  char line[64];
  std::snprintf(line, sizeof line, "[%d frames of managed code]\n", managed_);
  managed_ = 0;
  Write(line);
}

bool WalkWriter::Frame(const WalkFrame& frame) {
  char line[64];
  if (!frame.symbol.empty()) {
    symbolSeen_ = true;
    if (frame.moduleKnown && IsManagedModule(frame.module)) {
      ++managed_;
      return true;
    }
    FlushManagedFrames();
    const std::string symbol = ShortenLambdas(frame.symbol);
    return Write(frame.moduleKnown ? frame.module + "!" + symbol + "\n" : symbol + "\n");
  }
  if (frame.moduleKnown) {
    if (IsManagedModule(frame.module)) {
      ++managed_;
      return true;
    }
    FlushManagedFrames();
    std::snprintf(line, sizeof line, "+0x%016llX\n", static_cast<unsigned long long>(frame.moduleOffset));
    return Write(" " + frame.module + line);
  }
  FlushManagedFrames();
  if (symbolSeen_) return Write("[Unresolved Frame]\n");
  std::snprintf(line, sizeof line, "0x%016llX\n", static_cast<unsigned long long>(frame.pc));
  return Write(line);
}

int32_t StackWalk(const X64Context& context, char16_t* buffer, int32_t capacity) {
  WalkPause pause;
  auto copy = std::make_unique<X64Context>(context);
  unw_context_t registers;
  std::memset(&registers, 0, sizeof registers);
  greg_t* g = registers.uc_mcontext.gregs;
  g[REG_RAX] = static_cast<greg_t>(copy->rax);
  g[REG_RBX] = static_cast<greg_t>(copy->rbx);
  g[REG_RCX] = static_cast<greg_t>(copy->rcx);
  g[REG_RDX] = static_cast<greg_t>(copy->rdx);
  g[REG_RSI] = static_cast<greg_t>(copy->rsi);
  g[REG_RDI] = static_cast<greg_t>(copy->rdi);
  g[REG_RSP] = static_cast<greg_t>(copy->rsp);
  g[REG_RBP] = static_cast<greg_t>(copy->rbp);
  g[REG_R8] = static_cast<greg_t>(copy->r8);
  g[REG_R9] = static_cast<greg_t>(copy->r9);
  g[REG_R10] = static_cast<greg_t>(copy->r10);
  g[REG_R11] = static_cast<greg_t>(copy->r11);
  g[REG_R12] = static_cast<greg_t>(copy->r12);
  g[REG_R13] = static_cast<greg_t>(copy->r13);
  g[REG_R14] = static_cast<greg_t>(copy->r14);
  g[REG_R15] = static_cast<greg_t>(copy->r15);
  g[REG_RIP] = static_cast<greg_t>(copy->rip);

  unw_cursor_t cursor;
  // The context is the failing instruction itself, not a return address.
  if (unw_init_local2(&cursor, &registers, UNW_INIT_SIGNAL_FRAME) != 0) return 1;
  WalkWriter writer(buffer, capacity);
  do {
    unw_word_t pc = 0;
    if (unw_get_reg(&cursor, UNW_REG_IP, &pc) != 0 || pc == 0) break;
    WalkFrame frame;
    frame.pc = pc;
    char name[1024];
    unw_word_t offset = 0;
    if (unw_get_proc_name(&cursor, name, sizeof name, &offset) == 0 && name[0] != '\0') frame.symbol = Demangle(name);
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(pc), &info) != 0 && info.dli_fbase != nullptr) {
      frame.moduleKnown = true;
      frame.module = ShortModuleName(info.dli_fname);
      frame.moduleOffset = pc - reinterpret_cast<uint64_t>(info.dli_fbase);
      if (frame.symbol.empty() && info.dli_sname != nullptr) frame.symbol = Demangle(info.dli_sname);
    }
    if (!writer.Frame(frame)) break;
  } while (unw_step(&cursor) > 0);
  return 1;
}

}  // namespace tav
