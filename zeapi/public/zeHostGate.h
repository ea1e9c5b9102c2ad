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
  // As `enter`, for the sequel of a call in progress through `door` on this thread (a view's last word after
  // its frame callback): true also behind a closed door while the close still waits for that call (not once
  // the host is let go). Null: `enter`.
  bool (*stay)(void* door);
};

// The gate must outlive every engine thread; null lets every call through (the engine alone).
ZE_EXPORT void zeSetHostGate(const zeHostGate* gate);

// Around each call into its host that a library between the engine and the host (the core) makes, on any
// thread: true before the call, false after, innermost first. On a thread the engine has a GL context bound
// on, that context, its surfaces and the bound API are current again after the call, whatever the host's code
// bound, released or switched there; on a host thread inside an export, the host's own binding is current
// for the call's length, and what EGL had at the call (display, surfaces, context, API) is current again
// after it when the host's code changed it (nothing is bound when nothing changed).
ZE_EXPORT void zeHostCallOut(bool entering);
