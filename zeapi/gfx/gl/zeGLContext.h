#pragma once
// OpenGL contexts of the engine, on EGL without surfaces (Mesa). One base context anchors the share
// group; clones for rendering threads and window contexts join it, so textures, buffers and
// programs made on one thread can be drawn on another. A context is current on one thread at a time,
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
  void* sharedRC = nullptr;        // the context whose objects this one shares; null for the base
  void* dc = nullptr;              // EGLDisplay
  std::unique_ptr<zeThread> pump;  // no message pump on Linux; kept empty
  uint32_t ownerThreadId = 0;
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

// Binds the window back buffer of the context current on this thread (made on first use) as the
// draw framebuffer; false when the context has no window.
bool zeGLBindWindowFramebuffer(zeGLContextObj* context);
// Reads the back buffer and hands the frame to the window's sink.
bool zeGLPresent(zeGLContextObj* context);
