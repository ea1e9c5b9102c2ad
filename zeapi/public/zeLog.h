#pragma once
// Where the engine's log lines go: the host library installs the one callback that receives them.
#include <cstdint>

#include "zeapi/public/zeExport.h"

enum zeMessageType : int32_t {
  kMessageTypeDebug = 0,
  kMessageTypeInfo = 1,
  kMessageTypeWarning = 2,
  kMessageTypeError = 3,
  kMessageTypeFault = 4,
};

// Called concurrently from every engine thread; the text is only valid during the call.
typedef void (*zeLogCallback)(zeMessageType type, const char* text, void* userData);

// Not synchronised: set it before the engine starts its threads and clear it after they stopped.
ZE_EXPORT void zeSetLogCallback(zeLogCallback callback, void* userData);
