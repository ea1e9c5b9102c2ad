// Exported diagnostics the host may call directly.
#include "tavcore/TavCoreExport.h"
#include "tavcore/runtime/StackWalk.h"

extern "C" TAV_EXPORT int32_t tavStackWalkWin(const void* context, char16_t* buffer, int32_t capacity) {
  return tav::StackWalk(*static_cast<const tav::X64Context*>(context), buffer, capacity);
}
