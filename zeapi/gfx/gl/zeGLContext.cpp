#include "zeapi/gfx/gl/zeGLContext.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zeapi/base/zeMessage.h"

namespace {

thread_local zeGLContextObj* tlCurrContext = nullptr;
// Never destroyed: a core stop left running past the shut-down limit may still release it while the process
// exits.
zeGLContextObj& g_baseContext = *new zeGLContextObj;

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

// The one display all contexts live on.
EGLDisplay Display() {
  static EGLDisplay display = [] {
    EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) return d;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) return EGL_NO_DISPLAY;
    return d;
  }();
  return display;
}

// A 3.2 (or later) core, forward-compatible context sharing with `share`.
bool CreateCoreContext(zeGLContextObj* record, zeGLWindow* window, EGLContext share) {
  EGLDisplay display = Display();
  if (display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) return false;
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               3,
                               EGL_CONTEXT_MINOR_VERSION,
                               2,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE,
                               EGL_TRUE,
                               EGL_NONE};
  EGLContext rc = eglCreateContext(display, EGL_NO_CONFIG_KHR, share ? share : EGL_NO_CONTEXT, attributes);
  if (rc == EGL_NO_CONTEXT) return false;
  record->window = window;
  record->rc = rc;
  record->sharedRC = share;
  record->dc = display;
  return true;
}

bool BindRaw(zeGLContextObj* context) {
  if (!context) return eglMakeCurrent(Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  return eglMakeCurrent(static_cast<EGLDisplay>(context->dc), EGL_NO_SURFACE, EGL_NO_SURFACE,
                        static_cast<EGLContext>(context->rc));
}

void ReleaseThread() {
  BindRaw(nullptr);
  tlCurrContext = nullptr;
}

std::string Hex(const void* value) {
  if (!value) return "0";
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value)));
  return text;
}

}  // namespace

zeCriticalSection& zeGLLock() {
  static zeCriticalSection lock;
  return lock;
}

zeCriticalSection& zeGLDisplayLock() {
  static zeCriticalSection lock;
  return lock;
}

zeGLContextObj* CreateBaseContext() {
  return zeGLDisplayLock().Lock([] {
    return zeGLLock().Lock([]() -> zeGLContextObj* {
      zeGLContextObj fresh;
      if (!CreateCoreContext(&fresh, nullptr, nullptr)) return nullptr;
      ReleaseThread();
      if (!BindRaw(&fresh)) {
        eglDestroyContext(static_cast<EGLDisplay>(fresh.dc), static_cast<EGLContext>(fresh.rc));
        ReleaseThread();
        return nullptr;
      }
      const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
      const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
      zeMessage(kMessageTypeWarning, "GL Vendor=%.128s", vendor ? vendor : "unknown");
      zeMessage(kMessageTypeWarning, "OpenGL version %s", version ? version : "unknown");
      GLint major = 0, minor = 0;
      glGetIntegerv(GL_MAJOR_VERSION, &major);
      glGetIntegerv(GL_MINOR_VERSION, &minor);
      if (major < 3 || (major == 3 && minor < 2)) {
        zeMessage(kMessageTypeWarning, "Fatal error OpenGL context not 3.2 or higher");
        ReleaseThread();
        eglDestroyContext(static_cast<EGLDisplay>(fresh.dc), static_cast<EGLContext>(fresh.rc));
        return nullptr;
      }
      ReleaseThread();
      g_baseContext.window = nullptr;
      g_baseContext.rc = fresh.rc;
      g_baseContext.sharedRC = nullptr;
      g_baseContext.dc = fresh.dc;
      g_baseContext.ownerThreadId = 0;
      return &g_baseContext;
    });
  });
}

zeGLContextObj* CloneContext(zeGLContextObj* from) {
  if (!from) return nullptr;
  return zeGLLock().Lock([]() -> zeGLContextObj* {
    auto record = std::make_unique<zeGLContextObj>();
    if (!CreateCoreContext(record.get(), nullptr, static_cast<EGLContext>(g_baseContext.rc))) return nullptr;
    return record.release();
  });
}

zeGLContextObj* CreateWindowContext(zeGLWindow* window, zeGLContextObj* shareWith) {
  return zeGLDisplayLock().Lock([&] {
    return zeGLLock().Lock([&]() -> zeGLContextObj* {
      if (shareWith && BindRaw(shareWith)) tlCurrContext = shareWith;
      auto record = std::make_unique<zeGLContextObj>();
      zeGLContextObj* result = nullptr;
      if (CreateCoreContext(record.get(), window,
                            shareWith ? static_cast<EGLContext>(shareWith->rc) : nullptr)) {
        result = record.release();
      }
      ReleaseThread();
      return result;
    });
  });
}

void MakeContextCurrent(zeGLContextObj* context) {
  zeGLLock().Lock([&] {
    zeGLContextObj* current = tlCurrContext;
    const uint32_t id = CurrentThreadId();
    if (context == current) return;
    if (!context) {
      BindRaw(nullptr);
      if (current) current->ownerThreadId = 0;
      tlCurrContext = nullptr;
      return;
    }
    if (context->ownerThreadId != 0 && context->ownerThreadId != id) {
      zeMessage(
          kMessageTypeWarning,
          "Skipping trying make context %x current on thread %x because it is already bound to thread %x.",
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(context->rc)), id, context->ownerThreadId);
      return;
    }
    if (!BindRaw(context)) {
      zeMessage(kMessageTypeWarning, "Failed to make context %x current on thread %x",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(context->rc)), id);
    }
    context->ownerThreadId = id;
    if (current) current->ownerThreadId = 0;
    tlCurrContext = context;
  });
}

zeGLContextRef zeGLGetCurContext() {
  zeCriticalSection& lock = zeGLLock();
  lock.Lock();
  ScopeGuard unlock([&] { lock.Unlock(); });
  zeGLContextObj* current = tlCurrContext;
  void* system = eglGetCurrentContext();
  if (!current && !system) return nullptr;
  if (current && current->rc == system) return current;
  ZE_ASSERT(false, "tlCurrContext: " + Hex(current) + ", curContext: " + Hex(system) +
                       ", tlCurrContext->rc: " + Hex(current ? current->rc : nullptr));
  return current;
}

void DestroyContext(zeGLContextObj* context) {
  if (!context) return;
  zeGLLock().Lock([&] {
    zeMessage(kMessageTypeDebug, "DestroyContext - closing window and terminating thread");
    EGLDisplay display = static_cast<EGLDisplay>(context->dc);
    const bool currentHere = tlCurrContext == context;
    // The back buffer's renderbuffer belongs to the whole share group and would outlive the context:
    // it is deleted in the dying context, bound here for it when this thread has another one.
    if (context->windowFramebuffer && (currentHere || BindRaw(context))) {
      glDeleteFramebuffers(1, &context->windowFramebuffer);
      glDeleteRenderbuffers(1, &context->windowColour);
    }
    // Only the dying context leaves this thread; the thread's own one stays current.
    if (currentHere || !tlCurrContext) {
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    } else {
      BindRaw(tlCurrContext);
    }
    eglDestroyContext(display, static_cast<EGLContext>(context->rc));
    // The record goes away below: the thread must not keep pointing at it.
    if (tlCurrContext == context) tlCurrContext = nullptr;
    if (context == &g_baseContext) {
      g_baseContext = zeGLContextObj{};
    } else {
      delete context;
    }
  });
}

bool zeGLBindWindowFramebuffer(zeGLContextObj* context) {
  if (!context || !context->window) return false;
  if (!context->windowFramebuffer) {
    glGenFramebuffers(1, &context->windowFramebuffer);
    glGenRenderbuffers(1, &context->windowColour);
    glBindRenderbuffer(GL_RENDERBUFFER, context->windowColour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, context->window->width, context->window->height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, context->windowFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, context->windowColour);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, context->windowFramebuffer);
  return true;
}

bool zeGLPresent(zeGLContextObj* context) {
  if (!context || !context->window || !context->windowFramebuffer) return false;
  const int w = context->window->width, h = context->window->height;
  std::vector<uint8_t> frame(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, context->windowFramebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // GL rows run from the bottom; the sink gets them from the top.
  std::vector<uint8_t> top(frame.size());
  const size_t row = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y)
    std::copy_n(frame.data() + static_cast<size_t>(h - 1 - y) * row, row, top.data() + y * row);
  if (context->window->sink) context->window->sink(top.data(), w, h);
  return true;
}
