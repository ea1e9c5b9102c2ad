#include "zeapi/gfx/gl/zeGLContext.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "zeapi/base/zeMessage.h"
#include "zeapi/base/zeThread.h"

namespace {

// The record current on each thread, named by its serial under the GL lock: a record destroyed on
// another thread while it was current here leaves this thread a serial that names nothing, never a
// pointer to freed memory (a host thread an engine drew on, that engine gone, another made there).
thread_local uint64_t tlCurrSerial = 0;
uint64_t g_lastSerial = 0;

using Binding = zeGLThreadBinding;

// The engine binds its contexts on threads that are not its own (a host thread that creates or destroys
// an engine, and may draw with a context of its own between the calls): it puts back what it found when
// it lets go, and changes only what it bound itself.
thread_local EGLContext tlBoundRC = EGL_NO_CONTEXT;  // the engine's context it last made current here
thread_local Binding tlOutside;                       // what the thread had before that
// While a keeper holds the thread's own binding aside (its context released, so that engine work there
// reaches no object of the thread's), what it holds: log callbacks made meanwhile get it back.
thread_local Binding* tlAside = nullptr;
// Whether the engine called EGL on this thread, which may have made EGL's per-thread state here.
thread_local bool tlCalledEGL = false;

std::unordered_map<uint64_t, zeGLContextObj*>& Records() {
  // Never destroyed: a core stop left running at exit may still end its contexts.
  static auto* records = new std::unordered_map<uint64_t, zeGLContextObj*>;
  return *records;
}

zeGLContextObj* Named(uint64_t serial) {
  const auto found = Records().find(serial);
  return found == Records().end() ? nullptr : found->second;
}

zeGLContextObj* Current() { return Named(tlCurrSerial); }

// This thread's record was destroyed on another thread while current here: EGL still has it bound.
bool CurrentWentElsewhere() { return tlCurrSerial != 0 && !Current(); }

void SetCurrent(zeGLContextObj* context) { tlCurrSerial = context ? context->serial : 0; }

// The one share group of the process: every context shares with this one, made by the first engine and
// never destroyed. Two engines (two instances of the core) then neither wipe each other's base nor meet
// a name from a group they are not in, and a context made after its engine's base went still joins the
// group. A core stop left running past the shut-down limit may still use it while the process exits.
EGLContext g_anchor = EGL_NO_CONTEXT;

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

Binding Now() {
  tlCalledEGL = true;
  return {eglQueryAPI(), eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), eglGetCurrentSurface(EGL_READ),
          eglGetCurrentContext()};
}

EGLDisplay DisplayOf(const Binding& binding) { return static_cast<EGLDisplay>(binding.display); }

// An engine context is current here as the engine bound it. One destroyed on another thread meanwhile
// reads as none while EGL still keeps it bound here.
bool OursIsBound() {
  if (tlBoundRC == EGL_NO_CONTEXT) return false;
  const EGLContext system = eglGetCurrentContext();
  return system == tlBoundRC || system == EGL_NO_CONTEXT;
}

// What the thread had, made current again; a context that cannot be (the host destroyed it meanwhile)
// leaves the thread with none.
void PutBack(const Binding& binding) {
  if (binding.context == EGL_NO_CONTEXT ||
      !eglMakeCurrent(DisplayOf(binding), static_cast<EGLSurface>(binding.draw),
                      static_cast<EGLSurface>(binding.read), static_cast<EGLContext>(binding.context))) {
    if (eglGetCurrentContext() != EGL_NO_CONTEXT || tlBoundRC != EGL_NO_CONTEXT)
      eglMakeCurrent(binding.display ? DisplayOf(binding) : Display(), EGL_NO_SURFACE, EGL_NO_SURFACE,
                     EGL_NO_CONTEXT);
  }
  if (binding.api != 0 && eglQueryAPI() != binding.api) eglBindAPI(binding.api);
}

// What the thread had is read as the engine binds its first context there; from one of the engine's to
// another it stays (a log callback that binds the host's own meanwhile is bracketed).
bool BindEngine(EGLDisplay display, EGLContext context) {
  tlCalledEGL = true;
  if (tlBoundRC == EGL_NO_CONTEXT) tlOutside = Now();
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return false;
  tlBoundRC = context;
  return true;
}

// The thread gets back what it had before the engine bound its first context there.
void LetGo() {
  if (OursIsBound()) PutBack(tlOutside);
  tlBoundRC = EGL_NO_CONTEXT;
}

// A 3.2 (or later) core, forward-compatible context sharing with `share`.
bool CreateCoreContext(zeGLContextObj* record, zeGLWindow* window, EGLContext share) {
  tlCalledEGL = true;
  EGLDisplay display = Display();
  if (display == EGL_NO_DISPLAY) return false;
  // The API is the thread's: a host thread drawing with OpenGL ES keeps it bound.
  const EGLenum api = eglQueryAPI();
  if (!eglBindAPI(EGL_OPENGL_API)) return false;
  const ScopeGuard restoreAPI([api] {
    if (api != EGL_OPENGL_API) eglBindAPI(api);
  });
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
  if (!context) {
    LetGo();
    return true;
  }
  return BindEngine(static_cast<EGLDisplay>(context->dc), static_cast<EGLContext>(context->rc));
}

void ReleaseThread() {
  BindRaw(nullptr);
  if (zeGLContextObj* current = Current()) current->ownerThreadId = 0;
  SetCurrent(nullptr);
}

std::string Hex(const void* value) {
  if (!value) return "0";
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value)));
  return text;
}

// A new context sharing with `share` (none: a group of its own), on a registered record of its own.
zeGLContextObj* NewRecord(zeGLWindow* window, EGLContext share) {
  auto record = std::make_unique<zeGLContextObj>();
  if (!CreateCoreContext(record.get(), window, share)) return nullptr;
  record->serial = ++g_lastSerial;
  Records()[record->serial] = record.get();
  return record.release();
}

// The anchor, made once (under the GL lock). It is never current anywhere.
EGLContext Anchor() {
  if (g_anchor != EGL_NO_CONTEXT) return g_anchor;
  zeGLContextObj fresh;
  if (CreateCoreContext(&fresh, nullptr, nullptr)) g_anchor = static_cast<EGLContext>(fresh.rc);
  return g_anchor;
}

// A context in the process's group, on a record of its own.
zeGLContextObj* JoinGroup(zeGLWindow* window) {
  const EGLContext anchor = Anchor();
  return anchor == EGL_NO_CONTEXT ? nullptr : NewRecord(window, anchor);
}

// Around a call into host code on a thread whose own context the engine holds aside or has bound over:
// that context is current for the call (a host's log callback draws with it), the engine's binding after.
// Meanwhile the thread counts as having none of the engine's, so that engine work the callback does binds
// afresh and lets go to the thread's own. A binding the callback leaves is what the thread gets back once
// the engine lets go.
// On a thread with no binding of its own under the engine's (the engine's own threads: a view's frame
// callback, a log line, a player's notice), the host's code may bind a context of its own, release it or
// switch the API: what EGL had at the call is made current again after it when it differs. That is the
// engine's binding, unless host code of an outer call bound its own over it and called an export that
// calls out again (a frame callback that draws with the host's context and asks for a preview): the host's
// binding is then what the inner call found and gets back, and the outer call's end brings the engine's.
struct CallOut {
  Binding* own = nullptr;  // where the thread's own binding is kept, null when not swapped
  Binding found;           // what EGL had current at the call
  EGLContext boundRC = EGL_NO_CONTEXT;
  Binding outside;
  uint64_t serial = 0;
  bool watched = false;  // EGL's binding is looked at after the call, and bound again if changed
};
// Calls nest as deep as host code calls exports that call it back (a frame callback asking for a preview
// whose callback asks for transitions ...): every depth keeps what its call found. The first few are inline;
// deeper ones are a deque's, whose elements stay where they are as more are added, and which is never shrunk.
constexpr int kInlineCallOuts = 8;
thread_local CallOut tlCallOuts[kInlineCallOuts];
thread_local std::deque<CallOut> tlDeeperCallOuts;
thread_local int tlCallOutDepth = 0;

CallOut& CallOutAt(int depth) {
  if (depth < kInlineCallOuts) return tlCallOuts[depth];
  const size_t deeper = static_cast<size_t>(depth - kInlineCallOuts);
  while (tlDeeperCallOuts.size() <= deeper) tlDeeperCallOuts.emplace_back();
  return tlDeeperCallOuts[deeper];
}

void HostCallOut(bool entering);

[[maybe_unused]] const bool kHostCallOutBracketSet = (zeSetHostCallOutBracket(&HostCallOut), true);

// An engine thread that called EGL ends with none of EGL's per-thread state: its context let go, and the
// dispatcher's and the driver's state for the thread freed here, while its owner still waits for it. Left
// to the thread's end, that state is freed once more by EGL's exit-time destructor when the owner is the
// process's exit (its stop of the engines), and twice freed aborts the process.
void EndEngineThread() {
  if (!tlCalledEGL) return;
  zeGLLock().Lock([] {
    ReleaseThread();
    eglReleaseThread();
  });
  tlCalledEGL = false;
}

[[maybe_unused]] const bool kEndOfThreadSet = (zeThread::SetEndOfThread(&EndEngineThread), true);

}  // namespace

zeCriticalSection& zeGLLock() {
  static zeCriticalSection lock;
  return lock;
}

zeCriticalSection& zeGLDisplayLock() {
  static zeCriticalSection lock;
  return lock;
}

// Each engine's base is a record of its own: its end destroys only its own context. Each engine logs
// the driver's vendor and version (its log is read on its own), once the thread has its own binding
// back: a host's log callback made here finds its context current.
zeGLContextObj* CreateBaseContext() {
  return zeGLDisplayLock().Lock([] {
    return zeGLLock().Lock([]() -> zeGLContextObj* {
      zeGLContextObj* base = JoinGroup(nullptr);
      if (!base || !BindRaw(base)) {
        ReleaseThread();
        if (base) DestroyContext(base);
        return nullptr;
      }
      const auto text = [](GLenum name) {
        const char* value = reinterpret_cast<const char*>(glGetString(name));
        return std::string(value ? value : "unknown");
      };
      const std::string vendor = text(GL_VENDOR), version = text(GL_VERSION);
      GLint major = 0, minor = 0;
      glGetIntegerv(GL_MAJOR_VERSION, &major);
      glGetIntegerv(GL_MINOR_VERSION, &minor);
      ReleaseThread();
      zeMessage(kMessageTypeWarning, "GL Vendor=%.128s", vendor.c_str());
      zeMessage(kMessageTypeWarning, "OpenGL version %s", version.c_str());
      if (major < 3 || (major == 3 && minor < 2)) {
        zeMessage(kMessageTypeWarning, "Fatal error OpenGL context not 3.2 or higher");
        DestroyContext(base);
        return nullptr;
      }
      return base;
    });
  });
}

// The clone joins the process's group through the anchor, not through `from`: a context given to
// clone from may go while its clones are made (a view re-made after its engine's device left).
zeGLContextObj* CloneContext(zeGLContextObj* from) {
  if (!from) return nullptr;
  return zeGLLock().Lock([]() -> zeGLContextObj* { return JoinGroup(nullptr); });
}

// As a clone: `shareWith` only says whether the window shares objects, and is not touched.
zeGLContextObj* CreateWindowContext(zeGLWindow* window, zeGLContextObj* shareWith) {
  return zeGLDisplayLock().Lock([&] {
    return zeGLLock().Lock([&]() -> zeGLContextObj* {
      zeGLContextObj* const result = shareWith ? JoinGroup(window) : NewRecord(window, nullptr);
      ReleaseThread();
      return result;
    });
  });
}

void MakeContextCurrent(zeGLContextObj* context) {
  zeGLLock().Lock([&] {
    zeGLContextObj* current = Current();
    const uint32_t id = CurrentThreadId();
    // A context destroyed elsewhere while bound here is let go here. EGL is asked too: a host's code called
    // on this thread may have bound a context of its own there, or released the engine's.
    if (context == current && !CurrentWentElsewhere() && (!context || eglGetCurrentContext() == context->rc))
      return;
    if (!context) {
      BindRaw(nullptr);
      if (current) current->ownerThreadId = 0;
      SetCurrent(nullptr);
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
    if (current && current != context) current->ownerThreadId = 0;
    context->ownerThreadId = id;
    SetCurrent(context);
  });
}

zeGLContextRef zeGLGetCurContext() {
  zeCriticalSection& lock = zeGLLock();
  lock.Lock();
  ScopeGuard unlock([&] { lock.Unlock(); });
  zeGLContextObj* current = Current();
  void* system = eglGetCurrentContext();
  // A context the engine did not make current here (the host's own) is none of the engine's.
  if (!current && (!system || system != tlBoundRC)) return nullptr;
  if (CurrentWentElsewhere()) return nullptr;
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
    zeGLContextObj* const current = Current();
    const bool currentHere = current == context;
    // The back buffer's renderbuffer belongs to the whole share group and would outlive the context:
    // it is deleted in the dying context, bound here for it when this thread has another one.
    if (context->windowFramebuffer && (currentHere || BindRaw(context))) {
      glDeleteFramebuffers(1, &context->windowFramebuffer);
      glDeleteRenderbuffers(1, &context->windowColour);
    }
    // Only the dying context leaves this thread; the thread's own one stays current, the engine's
    // record or what the thread had before the engine bound one here.
    if (currentHere || !current) {
      LetGo();
    } else {
      BindRaw(current);
    }
    // A context still current on another thread lives on in EGL until that thread lets it go; its
    // record goes now, and that thread's serial then names nothing.
    eglDestroyContext(display, static_cast<EGLContext>(context->rc));
    Records().erase(context->serial);
    if (currentHere || !current) SetCurrent(nullptr);
    delete context;
  });
}

// A binding the engine did not make (a host's context) is set aside for the keeper's length: engine work
// done here meanwhile, with no context of its own current, then reaches none of the host's objects.
zeGLKeepThreadContext::zeGLKeepThreadContext() {
  zeGLLock().Lock([this] {
    kept = Current() ? tlCurrSerial : 0;
    if (OursIsBound()) return;
    aside = Now();
    keepsAside = true;
    if (aside.context) eglMakeCurrent(DisplayOf(aside), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (!tlAside) {
      tlAside = &aside;
      outermost = true;
    }
  });
}

// Under the lock throughout: the kept context may have been destroyed meanwhile, by this thread's work
// or another thread, and is then not made current.
zeGLKeepThreadContext::~zeGLKeepThreadContext() {
  zeGLLock().Lock([this] {
    if (keepsAside) {
      ReleaseThread();
      // A thread that had nothing bound (a host's thread that makes or ends an engine) is given back as
      // new, without the per-thread state EGL's dispatcher made for the engine's binds there. The
      // dispatcher frees that state as the thread ends and, for every thread still alive, again in its
      // exit-time destructor: a host thread that ends while the process exits would have it freed twice.
      if (outermost && aside == Binding{EGL_OPENGL_ES_API})
        eglReleaseThread();
      else
        PutBack(aside);
      if (outermost) tlAside = nullptr;
    } else if (zeGLContextObj* context = Named(kept)) {
      MakeContextCurrent(context);
    }
  });
}

bool zeGLEngineContextCurrent() {
  return tlBoundRC != EGL_NO_CONTEXT && eglGetCurrentContext() == tlBoundRC;
}

namespace {

// Whether an engine record still holds `context` (under the GL lock): one destroyed meanwhile is gone from
// EGL once no thread has it current, and its handle may then name a newer context.
bool LiveEngineContext(EGLContext context) {
  if (context == EGL_NO_CONTEXT) return false;
  for (const auto& [serial, record] : Records())
    if (record->rc == context) return true;
  return false;
}

// After a host's call on a thread with no binding of its own under the engine's: EGL's binding and the
// engine's record of its own as they were before the call. Engine work the call did there (an export
// called from the callback) lets go of what it bound; a context of the engine's destroyed meanwhile is not
// made current again, and the thread then has what it had before the engine bound one there (or the
// host's binding the call found over it).
void RestoreEngine(const CallOut& call) {
  zeGLLock().Lock([&] {
    zeGLContextObj* const before = Named(call.serial);
    if (zeGLContextObj* inner = Current();
        inner && inner != before && inner->ownerThreadId == CurrentThreadId())
      inner->ownerThreadId = 0;
    if (!LiveEngineContext(call.boundRC)) {
      // Lets EGL's hold on the destroyed context go too.
      PutBack(call.boundRC != EGL_NO_CONTEXT && call.found.context == call.boundRC ? call.outside : call.found);
      tlBoundRC = EGL_NO_CONTEXT;
      tlCurrSerial = 0;
      return;
    }
    tlBoundRC = call.boundRC;
    tlOutside = call.outside;
    tlCurrSerial = call.serial;
    if (before && before->ownerThreadId == 0) before->ownerThreadId = CurrentThreadId();
    PutBack(call.found);
  });
}

void HostCallOut(bool entering) {
  // A leave without its enter (a bracket installed meanwhile) is none of the engine's.
  if (!entering && tlCallOutDepth == 0) return;
  const int depth = entering ? tlCallOutDepth++ : --tlCallOutDepth;
  CallOut& call = CallOutAt(depth);
  if (entering) {
    call.own = nullptr;
    call.watched = false;
    // Each read of EGL's thread state costs a system call in the dispatch library (its check for a fork):
    // the engine's own binding is known but for the API and whether its context is still the current one.
    if (tlBoundRC == EGL_NO_CONTEXT && !(tlAside && tlAside->context)) {
      // Nothing of the engine's is bound here: a host's thread inside an export (a view's last word inside
      // its destroy, a log line), or an engine thread that draws nothing. What EGL has is the thread's own,
      // and the thread has it again after the call, whatever the host's code bound or released meanwhile:
      // the context and the API are read (the surfaces and display too when there is a context), and
      // nothing is bound when they are the same after the call.
      const EGLContext current = eglGetCurrentContext();
      call.found = current == EGL_NO_CONTEXT ? Binding{eglQueryAPI()} : Now();
      call.boundRC = EGL_NO_CONTEXT;
      call.outside = tlOutside;
      call.serial = tlCurrSerial;
      call.watched = true;
      return;
    }
    if (!(tlAside ? tlAside->context : tlOutside.context)) {
      // Read without the lock: the binding is the thread's own, and so is the engine's record of it. The
      // engine binds its contexts on its one display without surfaces; only the API is the thread's. One of
      // its contexts destroyed elsewhere while bound here reads as none after the call, and is let go then.
      // The context is asked for: host code around this call (an outer callback) may have bound its own.
      const EGLContext current = eglGetCurrentContext();
      call.found = current == tlBoundRC
                       ? Binding{eglQueryAPI(), Display(), EGL_NO_SURFACE, EGL_NO_SURFACE, tlBoundRC}
                       : Now();
      call.boundRC = tlBoundRC;
      call.outside = tlOutside;
      call.serial = tlCurrSerial;
      call.watched = true;
      return;
    }
    Binding* own = tlAside ? tlAside : OursIsBound() ? &tlOutside : nullptr;
    if (!own) return;
    zeGLLock().Lock([&] {
      call.own = own;
      call.found = Now();
      call.boundRC = tlBoundRC;
      call.outside = tlOutside;
      call.serial = tlCurrSerial;
      PutBack(*own);
      tlBoundRC = EGL_NO_CONTEXT;
      tlCurrSerial = 0;
    });
    return;
  }
  if (call.watched) {
    // Nothing is bound when nothing changed: four reads of EGL's thread state (a context has one display),
    // two when the thread had none and has none (no context, no surfaces).
    const bool same = tlBoundRC == call.boundRC && tlCurrSerial == call.serial &&
                      eglGetCurrentContext() == call.found.context && eglQueryAPI() == call.found.api &&
                      (call.found.context == EGL_NO_CONTEXT ||
                       (eglGetCurrentSurface(EGL_DRAW) == call.found.draw &&
                        eglGetCurrentSurface(EGL_READ) == call.found.read));
    if (!same) RestoreEngine(call);
    return;
  }
  if (!call.own) return;
  zeGLLock().Lock([&] {
    *call.own = Now();
    if (call.own != &tlOutside) tlOutside = call.outside;
    tlBoundRC = call.boundRC;
    tlCurrSerial = call.serial;
    if (zeGLContextObj* record = Current(); record && record->ownerThreadId == 0)
      record->ownerThreadId = CurrentThreadId();
    // A context of the engine's destroyed meanwhile is not made current: the thread then has none.
    PutBack(call.found);
  });
}

}  // namespace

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
