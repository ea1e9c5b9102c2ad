#pragma once
// Faults and escaped exceptions described the way the host's reports have always read: processor
// faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) are mapped to the exception codes of the other platform,
// with the register state laid out as its x64 context record.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "tavcore/runtime/ExceptionCodes.h"

namespace tav {

// The x64 processor context record: 1,232 bytes; only the integer registers are filled here.
struct X64Context {
  uint64_t homes[6];
  uint32_t contextFlags;
  uint32_t mxCsr;
  uint16_t segments[6];
  uint32_t eFlags;
  uint64_t debugRegisters[6];
  uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint64_t rip;
  uint8_t floatingPoint[1232 - 0x100];
};
static_assert(sizeof(X64Context) == 1232);
static_assert(__builtin_offsetof(X64Context, rsp) == 0x98);
static_assert(__builtin_offsetof(X64Context, rbp) == 0xA0);
static_assert(__builtin_offsetof(X64Context, rip) == 0xF8);

struct ExceptionRecord {
  uint32_t code;
  uint32_t flags;
  ExceptionRecord* next;
  void* address;
  uint32_t numberParameters;
  uint64_t information[15];
};

struct ExceptionPointers {
  ExceptionRecord* record;
  X64Context* context;
};

// Thrown out of the fault handler inside a guarded call, after the fault has been reported.
class StructuredException : public std::runtime_error {
 public:
  explicit StructuredException(uint32_t code);
  uint32_t Code() const { return code_; }

 private:
  uint32_t code_;
};

// Describes the fault with the stack at the point of failure, logs it at error level and reports it
// to the host. Returns 1: handle the exception.
int32_t ReportStructuredException(uint32_t code, const ExceptionPointers* information);

// The report text alone (the first line and the trace after an empty line).
std::string DescribeStructuredException(uint32_t code, const ExceptionPointers* information);

// The description appended after the code, e.g. " (access violation writing address 0x0000000000000000)".
std::string ExceptionCodeDescription(const ExceptionRecord& record);

// Fills a context record with the caller's registers.
void CaptureContext(X64Context& context);

}  // namespace tav
