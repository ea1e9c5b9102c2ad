#include "tavcore/runtime/StructuredException.h"

#include <signal.h>
#include <ucontext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "tavcore/runtime/EventLoop.h"
#include "tavcore/runtime/ForcedUnwind.h"
#include "tavcore/runtime/Log.h"
#include "tavcore/runtime/StackWalk.h"
#include "tavcore/runtime/StringHelpers.h"

namespace tav {
namespace {

constexpr int32_t kTraceCapacity = 131072;
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kAltStackSize = 256 * 1024;  // the walk and the host's callback run on it

struct sigaction g_previous[NSIG];
thread_local int t_guardDepth = 0;

// Each thread that runs guarded code gets an alternate signal stack, so that a fault on an exhausted
// stack can still be described.
class AltStack {
 public:
  AltStack() : memory_(new char[kAltStackSize]) {  // left uninitialised: only a fault ever touches it
    stack_t stack{};
    stack.ss_sp = memory_.get();
    stack.ss_size = kAltStackSize;
    installed_ = sigaltstack(&stack, &previous_) == 0;
  }
  ~AltStack() {
    if (installed_) sigaltstack(&previous_, nullptr);
  }

 private:
  std::unique_ptr<char[]> memory_;
  stack_t previous_{};
  bool installed_ = false;
};

uint32_t CodeOfSignal(int signal, const siginfo_t& info) {
  switch (signal) {
    case SIGSEGV:
      return kAccessViolation;
    case SIGBUS:
      return info.si_code == BUS_ADRALN ? kDatatypeMisalignment : kInPageError;
    case SIGILL:
      return info.si_code == ILL_PRVOPC || info.si_code == ILL_PRVREG ? kPrivilegedInstruction
                                                                      : kIllegalInstruction;
    case SIGFPE:
      switch (info.si_code) {
        case FPE_INTDIV:
          return kIntegerDivideByZero;
        case FPE_INTOVF:
          return kIntegerOverflow;
        case FPE_FLTDIV:
          return kFloatDivideByZero;
        case FPE_FLTOVF:
          return kFloatOverflow;
        case FPE_FLTUND:
          return kFloatUnderflow;
        case FPE_FLTRES:
          return kFloatInexactResult;
        case FPE_FLTSUB:
          return kArrayBoundsExceeded;
        default:
          return kFloatInvalidOperation;
      }
    default:
      return 0;
  }
}

void ContextFromUcontext(const ucontext_t& uc, X64Context& context) {
  std::memset(&context, 0, sizeof context);
  const greg_t* g = uc.uc_mcontext.gregs;
  context.rax = static_cast<uint64_t>(g[REG_RAX]);
  context.rbx = static_cast<uint64_t>(g[REG_RBX]);
  context.rcx = static_cast<uint64_t>(g[REG_RCX]);
  context.rdx = static_cast<uint64_t>(g[REG_RDX]);
  context.rsi = static_cast<uint64_t>(g[REG_RSI]);
  context.rdi = static_cast<uint64_t>(g[REG_RDI]);
  context.rsp = static_cast<uint64_t>(g[REG_RSP]);
  context.rbp = static_cast<uint64_t>(g[REG_RBP]);
  context.r8 = static_cast<uint64_t>(g[REG_R8]);
  context.r9 = static_cast<uint64_t>(g[REG_R9]);
  context.r10 = static_cast<uint64_t>(g[REG_R10]);
  context.r11 = static_cast<uint64_t>(g[REG_R11]);
  context.r12 = static_cast<uint64_t>(g[REG_R12]);
  context.r13 = static_cast<uint64_t>(g[REG_R13]);
  context.r14 = static_cast<uint64_t>(g[REG_R14]);
  context.r15 = static_cast<uint64_t>(g[REG_R15]);
  context.rip = static_cast<uint64_t>(g[REG_RIP]);
  context.eFlags = static_cast<uint32_t>(g[REG_EFL]);
}

// Sent by kill, raise or sigqueue rather than raised by the instruction that is running.
bool WasSent(const siginfo_t& info) { return info.si_code <= 0; }

void ForwardToPrevious(int signal, siginfo_t* info, void* uc) {
  const struct sigaction& previous = g_previous[signal];
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, uc);
  } else if (previous.sa_handler == SIG_IGN && WasSent(*info)) {
    // Ignored, as it was before us; our handler stays for the faults.
  } else if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
    // Returning re-runs a faulting instruction under the default action; a sent signal is not
    // sent again by anyone, so it is raised once more here (delivered when the handler returns).
    ::signal(signal, SIG_DFL);
    if (WasSent(*info)) raise(signal);
  } else {
    previous.sa_handler(signal);
  }
}

void OnFault(int signal, siginfo_t* info, void* raw) {
  // Only a fault of the running instruction may become an exception: a sent signal can arrive at a
  // point that cannot unwind.
  if (t_guardDepth == 0 || WasSent(*info)) {
    ForwardToPrevious(signal, info, raw);
    return;
  }
  const auto* uc = static_cast<const ucontext_t*>(raw);
  X64Context context;
  ContextFromUcontext(*uc, context);
  ExceptionRecord record{};
  record.code = CodeOfSignal(signal, *info);
  record.address = reinterpret_cast<void*>(context.rip);
  if (signal == SIGSEGV || signal == SIGBUS) {
    record.numberParameters = 2;
    // Page-fault error code bit 1: the access was a write.
    record.information[0] = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? 1 : 0;
    record.information[1] = reinterpret_cast<uint64_t>(info->si_addr);
  }
  ExceptionPointers pointers{&record, &context};
  ReportStructuredException(record.code, &pointers);
  // We leave by unwinding, not by returning: the kernel will not unblock the signal for us.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  throw StructuredException(record.code);
}

void InstallFaultHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : kFaultSignals) {
      struct sigaction action {};
      action.sa_sigaction = &OnFault;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      sigaction(signal, &action, &g_previous[signal]);
    }
  });
}

void ReportEscapedException() {
  X64Context context;
  CaptureContext(context);
  ExceptionRecord record{};
  record.code = kCppExceptionCode;
  record.address = reinterpret_cast<void*>(context.rip);
  ExceptionPointers pointers{&record, &context};
  ReportStructuredException(record.code, &pointers);
}

}  // namespace

StructuredException::StructuredException(uint32_t code)
    : std::runtime_error("structured exception"), code_(code) {}

void CaptureContext(X64Context& context) {
  ucontext_t uc;
  getcontext(&uc);
  ContextFromUcontext(uc, context);
}

std::string ExceptionCodeDescription(const ExceptionRecord& record) {
  switch (record.code) {
    case kGuardPageViolation:
      return " (guard page)";
    case kDatatypeMisalignment:
      return " (datatype misalignment)";
    case kBreakpoint:
      return " (breakpoint)";
    case kSingleStep:
      return " (single-step)";
    case kAccessViolation:
    case kInPageError: {
      char text[96];
      std::snprintf(text, sizeof text,
                    record.code == kAccessViolation ? " (access violation %s address 0x%016llX)"
                                                    : " (in-page error %s address 0x%016llX)",
                    record.information[0] != 0 ? "writing" : "reading",
                    static_cast<unsigned long long>(record.information[1]));
      return text;
    }
    case kInvalidHandle:
      return " (invalid handle)";
    case kIllegalInstruction:
      return " (illegal instruction)";
    case kNoncontinuableException:
      return " (non-continuable exception)";
    case kInvalidDisposition:
      return " (invalid disposition)";
    case kArrayBoundsExceeded:
      return " (array bounds exceeded)";
    case kFloatDenormalOperand:
      return " (floating-point denormal operand)";
    case kFloatDivideByZero:
      return " (floating-point divide-by-zero)";
    case kFloatInexactResult:
      return " (floating-point inexact result)";
    case kFloatInvalidOperation:
      return " (floating-point invalid operation)";
    case kFloatOverflow:
      return " (floating-point overflow)";
    case kFloatStackCheck:
      return " (floating-point stack check)";
    case kFloatUnderflow:
      return " (floating-point underflow)";
    case kIntegerDivideByZero:
      return " (integer divide-by-zero)";
    case kIntegerOverflow:
      return " (integer overflow)";
    case kPrivilegedInstruction:
      return " (privileged instruction)";
    case kStackOverflow:
      return " (stack overflow)";
    default:
      return "";
  }
}

std::string DescribeStructuredException(uint32_t code, const ExceptionPointers* information) {
  // Each report has a buffer of its own, so that loops failing at once never share one.
  std::u16string trace(kTraceCapacity, u'\0');
  StackWalk(*information->context, trace.data(), kTraceCapacity);
  trace.resize(std::char_traits<char16_t>::length(trace.c_str()));
  char head[160];
  std::snprintf(head, sizeof head, "Exception 0x%08x%s at location 0x%016llX\n\n", code,
                ExceptionCodeDescription(*information->record).c_str(),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(information->record->address)));
  return head + WideToUtf8(trace);
}

int32_t ReportStructuredException(uint32_t code, const ExceptionPointers* information) {
  const std::string report = DescribeStructuredException(code, information);
  LogError("%s", report.c_str());
  ReportHandledException(report);
  return 1;
}

namespace event_loop {

TAV_LETS_FORCED_UNWIND_THROUGH bool InvokeGuarded(const std::function<void()>& function) {
  InstallFaultHandlers();
  thread_local AltStack altStack;
  (void)altStack;
  struct Depth {
    Depth() { ++t_guardDepth; }
    ~Depth() { --t_guardDepth; }
  };
  try {
    Depth depth;
    function();
    return true;
  } catch (const StructuredException&) {
    return false;  // described by the fault handler, at the point of failure
  } catch (const abi::__forced_unwind&) {
    // The thread is being ended (cancelled, or ended by a host that is going away inside one of its
    // callbacks): the unwind must go on, and there is nobody to report to.
    throw;
  } catch (...) {
    ReportEscapedException();
    return false;
  }
}

}  // namespace event_loop
}  // namespace tav
