#pragma once
// A symbolised walk of the stack a processor context describes, one line of 16-bit wide text per
// frame; runs of frames of the host's managed runtime are folded into one line.
#include <cstdint>
#include <string>

#include "tavcore/runtime/StructuredException.h"

namespace tav {

// Called around every walk, which can hold its thread up for long (the host layer installs the
// trigger loop's watchdog pause here at creation). Null hooks: nothing is called.
using WalkHook = void (*)();
void SetWalkPauseHooks(WalkHook pause, WalkHook resume);

// Returns non-zero, like the release of the symbol handler the walk was once built on.
int32_t StackWalk(const X64Context& context, char16_t* buffer, int32_t capacity);

// One frame as the walk sees it, for the line format alone.
struct WalkFrame {
  uint64_t pc = 0;
  std::string symbol;        // empty when none was found
  std::string module;        // short module name: file name without folder and extension
  bool moduleKnown = false;  // the address lies in a loaded module
  uint64_t moduleOffset = 0;
};

// Formats frames as the walk writes them (shared with tests of the line rules).
class WalkWriter {
 public:
  WalkWriter(char16_t* buffer, int32_t capacity) : buffer_(buffer), capacity_(capacity) {}
  // False once the buffer is full and the walk must stop.
  bool Frame(const WalkFrame& frame);
  int32_t Written() const { return written_; }

 private:
  bool Write(const std::string& line);
  void FlushManagedFrames();

  char16_t* buffer_;
  int32_t capacity_;
  int32_t written_ = 0;
  int managed_ = 0;
  bool symbolSeen_ = false;
};

bool IsManagedModule(const std::string& module);
std::string ShortenLambdas(const std::string& symbol);

}  // namespace tav
