#pragma once
// OpenGL contexts of the engine, on EGL without surfaces (Mesa). Every context of the process is in
// one share group, anchored by a context that is never destroyed, so textures, buffers and programs
// made on one thread can be drawn on another. Each engine's base context is a record of its own, so one
// engine's end destroys none of another's contexts. A context is current on one thread at a time,
// bound through MakeContextCurrent; a process-wide GL lock serialises every context operation.
// A "window" here is a back buffer (a framebuffer of the window's size) whose present hands the
// frame to the window's frame sink.
#include <cstdint>
#include <functional>
#include <memory>

#include "zeapi/base/zeCriticalSection.h"
#include "zeapi/base/zeThread.h"

// Receives each presented frame: RGBA rows from the top, width x 4 bytes each.
using zeGLFrameSink = std::function<void(const uint8_t* rgba, int width, int height)>;

struct zeGLWindow {
  int width = 0;
  int height = 0;
  zeGLFrameSink sink;
};

struct zeGLContextObj {
  zeGLWindow* window = nullptr;
  void* rc = nullptr;              // EGLContext
  void* sharedRC = nullptr;        // the context whose objects this one shares (the anchor)
  void* dc = nullptr;              // EGLDisplay
  std::unique_ptr<zeThread> pump;  // no message pump on Linux; kept empty
  uint32_t ownerThreadId = 0;
  uint64_t serial = 0;  // names the record while it lives
  // The window's back buffer, made in this context on first bind (framebuffers are not shared).
  uint32_t windowFramebuffer = 0;
  uint32_t windowColour = 0;
};
using zeGLContextRef = zeGLContextObj*;

// The process-wide locks: contexts, and the display outputs' first binding.
zeCriticalSection& zeGLLock();
zeCriticalSection& zeGLDisplayLock();

zeGLContextObj* CreateBaseContext();
zeGLContextObj* CloneContext(zeGLContextObj* from);
zeGLContextObj* CreateWindowContext(zeGLWindow* window, zeGLContextObj* shareWith);
void MakeContextCurrent(zeGLContextObj* context);
zeGLContextRef zeGLGetCurContext();
void DestroyContext(zeGLContextObj* context);

// What EGL has current on a thread: its bound API, display, draw and read surfaces and context.
struct zeGLThreadBinding {
  uint32_t api = 0;  // EGLenum, 0 when not read
  void* display = nullptr;
  void* draw = nullptr;
  void* read = nullptr;
  void* context = nullptr;
  bool operator==(const zeGLThreadBinding&) const = default;
};

// Keeps the calling thread's binding across work that binds and releases contexts of its own: an engine
// context (an engine made on a thread that draws for another engine, inside one of its frame callbacks)
// is made current again at the end, unless it was destroyed meanwhile; any other binding (a host thread's
// own context, surfaces and API) is set aside meanwhile and put back at the end, and a thread that had
// none is given back with no EGL state at all.
class zeGLKeepThreadContext {
 public:
  zeGLKeepThreadContext();
  ~zeGLKeepThreadContext();
  zeGLKeepThreadContext(const zeGLKeepThreadContext&) = delete;
  zeGLKeepThreadContext& operator=(const zeGLKeepThreadContext&) = delete;

 private:
  uint64_t kept = 0;  // the kept record's serial, 0 for none
  zeGLThreadBinding aside;
  bool keepsAside = false;
  bool outermost = false;  // the thread's outermost keeper of a binding set aside
};

// Whether a context the engine made current is current on the calling thread (not a host's own).
bool zeGLEngineContextCurrent();

// Binds the window back buffer of the context current on this thread (made on first use) as the
// draw framebuffer; false when the context has no window.
bool zeGLBindWindowFramebuffer(zeGLContextObj* context);
// Reads the back buffer and hands the frame to the window's sink.
bool zeGLPresent(zeGLContextObj* context);
