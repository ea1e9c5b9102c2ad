#pragma once
// The gate in front of the host: the engine's writes into host memory and its calls of host code
// from its own threads (a render view's frames) pass it. The host library installs one, so that a
// view of an instance it has let go reaches that host no more, whatever the view's thread still does.
#include "zeapi/public/zeExport.h"

struct zeHostGate {
  // The door of the calling thread's host; a render view keeps the one of the thread that made it.
  void* (*current)();
  // True when a call may go through `door` now; each true is matched by one `leave` on that thread.
  bool (*enter)(void* door);
  void (*leave)(void* door);
};

// The gate must outlive every engine thread; null lets every call through (the engine alone).
ZE_EXPORT void zeSetHostGate(const zeHostGate* gate);
