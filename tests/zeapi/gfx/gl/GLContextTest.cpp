// The rules of contexts: one thread per context, clones in their base context's share group, the
// current-context record of each thread.
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../base/LogCapture.h"
#include "GLFixture.h"
#include "zeapi/base/zeThread.h"
#include "zeapi/gfx/gl/zeTextureGL.h"
#include "zeapi/public/zeHostGate.h"

namespace {

template <typename F>
auto OnOtherThread(F f) {
  return std::async(std::launch::async, f).get();
}

TEST(GLContext, BaseContextIsCoreAndCurrentNowhere) {
  ASSERT_NE(BaseContext(), nullptr);
  EXPECT_EQ(BaseContext()->ownerThreadId, 0u);
  EXPECT_EQ(zeGLGetCurContext(), nullptr);
  MakeContextCurrent(BaseContext());
  GLint major = 0, mask = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
  EXPECT_GE(major, 3);
  EXPECT_TRUE(mask & GL_CONTEXT_CORE_PROFILE_BIT);
  MakeContextCurrent(nullptr);
}

TEST(GLContext, OneThreadAtATime) {
  ASSERT_NE(BaseContext(), nullptr);
  LogCapture log;
  zeGLContextObj* c1 = CloneContext(BaseContext());
  zeGLContextObj* c2 = CloneContext(BaseContext());
  ASSERT_TRUE(c1 && c2);
  EXPECT_EQ(CloneContext(nullptr), nullptr);
  MakeContextCurrent(c1);
  MakeContextCurrent(c1);  // again: nothing, no message
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(zeGLGetCurContext(), c1);
  const uint32_t me = static_cast<uint32_t>(syscall(SYS_gettid));
  EXPECT_EQ(c1->ownerThreadId, me);

  const auto [other, seen] = OnOtherThread([&] {
    MakeContextCurrent(c1);
    return std::make_pair(static_cast<uint32_t>(syscall(SYS_gettid)), zeGLGetCurContext());
  });
  EXPECT_EQ(seen, nullptr);
  char expected[160];
  std::snprintf(
      expected, sizeof expected,
      "Skipping trying make context %x current on thread %x because it is already bound to thread %x.",
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(c1->rc)), other, me);
  EXPECT_EQ(log.Count(2, expected), 1u);

  MakeContextCurrent(c2);  // binding another releases the first
  EXPECT_EQ(c1->ownerThreadId, 0u);
  EXPECT_EQ(c2->ownerThreadId, me);
  EXPECT_EQ(OnOtherThread([&] {
              MakeContextCurrent(c1);
              zeGLContextObj* current = zeGLGetCurContext();
              MakeContextCurrent(nullptr);
              return current;
            }),
            c1);
  MakeContextCurrent(nullptr);
  MakeContextCurrent(nullptr);  // nothing current: nothing happens
  EXPECT_EQ(zeGLGetCurContext(), nullptr);
  DestroyContext(c1);
  DestroyContext(c2);
  DestroyContext(nullptr);
  EXPECT_EQ(log.Count(0, "DestroyContext - closing window and terminating thread"), 2u);
}

TEST(GLContext, DestroyingTheCurrentContextForgetsIt) {
  ASSERT_NE(BaseContext(), nullptr);
  zeGLContextObj* context = CloneContext(BaseContext());
  MakeContextCurrent(context);
  DestroyContext(context);
  EXPECT_EQ(zeGLGetCurContext(), nullptr);
  MakeContextCurrent(nullptr);
}

TEST(GLContext, AMismatchWithTheSystemIsReported) {
  ASSERT_NE(BaseContext(), nullptr);
  zeGLContextObj* context = CloneContext(BaseContext());
  MakeContextCurrent(context);
  LogCapture log;
  eglMakeCurrent(static_cast<EGLDisplay>(context->dc), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  EXPECT_EQ(zeGLGetCurContext(), context);
  EXPECT_EQ(log.Count(3, "zeGLGetCurContext(): tlCurrContext: 0x"), 1u);
  EXPECT_EQ(log.Count(3, ", curContext: 0, tlCurrContext->rc: 0x"), 1u);
  MakeContextCurrent(nullptr);
  DestroyContext(context);
}

// A texture made on one thread's context is read on another's.
TEST(GLContext, ContextsOnTwoThreadsShareTextures) {
  ASSERT_NE(BaseContext(), nullptr);
  std::vector<uint8_t> pixels(4 * 3 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  ScopedGLContext mine;
  std::unique_ptr<zeGfxDevice> device(
      zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL)->CreateDevice(ZE_GLSL_DIR, 4, 3, mine.get()));
  textureDesc desc = Describe(4, 3, texturePixelFormatBGRA, pixels.data());
  desc.canCache = 0;
  std::unique_ptr<zeTexture> texture(device->CreateTexture(&desc, 0, "shared", 1));
  glFinish();
  const std::vector<uint8_t> read = OnOtherThread([&] {
    ScopedGLContext theirs;
    const uint8_t* bytes = texture->ReadLock();
    std::vector<uint8_t> copy(bytes, bytes + pixels.size());
    texture->ReadUnlock();
    return copy;
  });
  EXPECT_EQ(read, pixels);
}

// Two engines in one process (two instances of the core) each make a base context of their own in the
// process's one group: the end of one engine (its base context and its clones destroyed) leaves the
// other's contexts and objects as they were, and contexts made afterwards still join the group.
TEST(GLContext, EachEngineHasABaseOfItsOwnInTheProcesssGroup) {
  zeGLContextObj* first = CreateBaseContext();
  zeGLContextObj* second = CreateBaseContext();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_NE(first->rc, second->rc);
  zeGLContextObj* firstClone = CloneContext(first);
  zeGLContextObj* secondClone = CloneContext(second);
  ASSERT_TRUE(firstClone && secondClone);
  MakeContextCurrent(firstClone);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);  // a name becomes a texture once bound
  glBindTexture(GL_TEXTURE_2D, 0);
  MakeContextCurrent(nullptr);
  MakeContextCurrent(secondClone);
  EXPECT_TRUE(glIsTexture(texture));
  MakeContextCurrent(nullptr);

  DestroyContext(secondClone);
  DestroyContext(second);
  MakeContextCurrent(first);
  EXPECT_EQ(zeGLGetCurContext(), first);
  EXPECT_TRUE(glIsTexture(texture));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  MakeContextCurrent(nullptr);
  zeGLContextObj* later = CloneContext(firstClone);
  ASSERT_NE(later, nullptr);
  MakeContextCurrent(later);
  EXPECT_TRUE(glIsTexture(texture));
  glDeleteTextures(1, &texture);
  MakeContextCurrent(nullptr);
  DestroyContext(later);
  DestroyContext(firstClone);

  // The last engine gone, a new one still starts and draws.
  DestroyContext(first);
  zeGLContextObj* third = CreateBaseContext();
  ASSERT_NE(third, nullptr);
  MakeContextCurrent(third);
  EXPECT_EQ(eglGetCurrentContext(), third->rc);
  MakeContextCurrent(nullptr);
  DestroyContext(third);
}

// An engine made on a thread that draws with a context of its own (inside one of that engine's frame
// callbacks) binds and releases contexts as it starts: the keeper leaves the thread's context current.
TEST(GLContext, AKeeperLeavesTheThreadsContextCurrent) {
  ASSERT_NE(BaseContext(), nullptr);
  zeGLContextObj* drawing = CloneContext(BaseContext());
  ASSERT_NE(drawing, nullptr);
  MakeContextCurrent(drawing);
  zeGLContextObj* made = nullptr;
  {
    const zeGLKeepThreadContext keeper;
    made = CreateBaseContext();  // leaves the thread with no context current
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(zeGLGetCurContext(), nullptr);
  }
  EXPECT_EQ(zeGLGetCurContext(), drawing);
  EXPECT_EQ(eglGetCurrentContext(), drawing->rc);
  MakeContextCurrent(nullptr);
  {
    const zeGLKeepThreadContext keeper;  // nothing current: nothing made current after
  }
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  DestroyContext(made);
  DestroyContext(drawing);
}

// A context destroyed on another thread while it is current here (an engine that drew on a host thread,
// ended from another): this thread then has no context, a keeper of it restores nothing, and the next
// binding here lets the destroyed one go.
TEST(GLContext, AContextDestroyedElsewhereWhileCurrentHereLeavesThisThreadWithNone) {
  ASSERT_NE(BaseContext(), nullptr);
  zeGLContextObj* drawing = CloneContext(BaseContext());
  ASSERT_NE(drawing, nullptr);
  MakeContextCurrent(drawing);
  {
    const zeGLKeepThreadContext keeper;
    OnOtherThread([drawing] { DestroyContext(drawing); });
    EXPECT_EQ(zeGLGetCurContext(), nullptr);
  }
  EXPECT_EQ(zeGLGetCurContext(), nullptr);
  MakeContextCurrent(nullptr);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);

  // A record made since, at whatever address, is not taken for the one that went.
  zeGLContextObj* next = CloneContext(BaseContext());
  ASSERT_NE(next, nullptr);
  MakeContextCurrent(next);
  EXPECT_EQ(zeGLGetCurContext(), next);
  EXPECT_EQ(eglGetCurrentContext(), next->rc);
  MakeContextCurrent(nullptr);
  DestroyContext(next);
}

}  // namespace

// Each context operation the engine does on such a thread leaves it with its own display, surfaces,
// context and API; what the engine made meanwhile still draws when bound after.
TEST(GLContext, AThreadsOwnBindingStaysAcrossEachOperation) {
  ASSERT_NE(BaseContext(), nullptr);
  zeGLWindow window{4, 4, {}};
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"a base context made and destroyed", [] { DestroyContext(CreateBaseContext()); }},
      {"a clone made, bound, released, destroyed",
       [] {
         zeGLContextObj* clone = CloneContext(BaseContext());
         MakeContextCurrent(clone);
         MakeContextCurrent(nullptr);
         DestroyContext(clone);
       }},
      {"a window context made, its back buffer bound, destroyed while current",
       [&window] {
         zeGLContextObj* made = CreateWindowContext(&window, BaseContext());
         MakeContextCurrent(made);
         zeGLBindWindowFramebuffer(made);
         DestroyContext(made);
       }},
      {"a window context with a back buffer destroyed while current nowhere",
       [&window] {
         zeGLContextObj* made = CreateWindowContext(&window, BaseContext());
         MakeContextCurrent(made);
         zeGLBindWindowFramebuffer(made);
         MakeContextCurrent(nullptr);
         DestroyContext(made);
       }},
      {"a keeper around a base context made, and a clone left current",
       [] {
         zeGLContextObj* left = CloneContext(BaseContext());
         {
           const zeGLKeepThreadContext keeper;
           DestroyContext(CreateBaseContext());
           MakeContextCurrent(left);  // the keeper lets it go
         }
         DestroyContext(left);
       }},
  };
  for (const EGLenum api : {EGL_OPENGL_ES_API, EGL_OPENGL_API}) {
    ThreadsOwnContext own(api);
    ASSERT_TRUE(own.Made());
    for (const auto& [what, operation] : operations) {
      LogCapture log;
      operation();
      EXPECT_TRUE(own.Current()) << what;
      EXPECT_EQ(zeGLGetCurContext(), nullptr) << what;
      EXPECT_EQ(log.Count(3, "zeGLGetCurContext"), 0u) << what;
    }
    // The engine's contexts still bind here, core contexts whatever API the thread had bound, and
    // letting go gives the thread's own back.
    auto drawn = std::make_unique<ScopedGLContext>();
    EXPECT_EQ(zeGLGetCurContext(), drawn->get());
    EXPECT_TRUE(zeGLEngineContextCurrent());
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    EXPECT_TRUE(mask & GL_CONTEXT_CORE_PROFILE_BIT);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    drawn.reset();
    EXPECT_TRUE(own.Current());
    EXPECT_FALSE(zeGLEngineContextCurrent());
  }
}

// While a keeper holds the thread's own context aside, none is current for the engine's work; a log
// callback made meanwhile finds the thread's own current, and the engine's binding is back after it.
TEST(GLContext, ALogCallbackInsideAKeeperFindsTheThreadsOwnContext) {
  ASSERT_NE(BaseContext(), nullptr);
  ThreadsOwnContext own(EGL_OPENGL_ES_API);
  ASSERT_TRUE(own.Made());
  struct Seen {
    const ThreadsOwnContext* own;
    std::vector<bool> current;
  } seen{&own, {}};
  // Each callback also binds and lets go of an engine context of its own (an engine started inside it).
  zeSetLogCallback(
      [](zeMessageType, const char* text, void* user) {
        auto* seen = static_cast<Seen*>(user);
        seen->current.push_back(static_cast<bool>(seen->own->Current()));
        if (std::string(text).rfind("DestroyContext", 0) == 0) return;  // the inner one's own line
        { const ScopedGLContext inner; }
        seen->current.push_back(static_cast<bool>(seen->own->Current()));
      },
      &seen);
  {
    const zeGLKeepThreadContext keeper;
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    zeMessage(kMessageTypeInfo, "aside");
    ScopedGLContext drawing;
    zeMessage(kMessageTypeInfo, "under the engine's");
    EXPECT_EQ(zeGLGetCurContext(), drawing.get());
    EXPECT_EQ(eglGetCurrentContext(), drawing.get()->rc);
  }
  zeMessage(kMessageTypeInfo, "after");
  zeSetLogCallback(nullptr, nullptr);
  EXPECT_EQ(seen.current, std::vector<bool>(seen.current.size(), true));
  EXPECT_GE(seen.current.size(), 6u);
  EXPECT_TRUE(own.Current());
}

// On a thread of the engine's (its context bound, no binding of the thread's own under it), a call into
// host code that binds a context of its own, releases the engine's or switches the API leaves the engine's
// context, surfaces and API current after it, through either door into the host (a log line, the bracket the
// core calls); the engine's objects draw in it next, and its next bind of the same context is EGL's too when
// a call was not bracketed.
TEST(GLContext, AnEngineThreadHasItsBindingBackAfterEachCallIntoTheHost) {
  ASSERT_NE(BaseContext(), nullptr);
  using HostCode = std::function<void(std::unique_ptr<ThreadsOwnContext>&)>;
  const std::pair<const char*, HostCode> calls[] = {
      {"does nothing with GL", [](std::unique_ptr<ThreadsOwnContext>&) {}},
      {"binds its own and releases it",
       [](std::unique_ptr<ThreadsOwnContext>& own) {
         own = std::make_unique<ThreadsOwnContext>(EGL_OPENGL_ES_API);
         eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
       }},
      {"leaves its own current",
       [](std::unique_ptr<ThreadsOwnContext>& own) {
         own = std::make_unique<ThreadsOwnContext>(EGL_OPENGL_ES_API);
       }},
      {"calls into the engine, which binds a context of its own there and lets go",
       [](std::unique_ptr<ThreadsOwnContext>&) { const ScopedGLContext inner; }},
      {"switches the API",
       [](std::unique_ptr<ThreadsOwnContext>&) {
         eglBindAPI(eglQueryAPI() == EGL_OPENGL_API ? EGL_OPENGL_ES_API : EGL_OPENGL_API);
       }},
  };
  struct Door {
    const char* name;
    void (*call)(const HostCode&, std::unique_ptr<ThreadsOwnContext>&);
  };
  static const HostCode* s_code = nullptr;
  static std::unique_ptr<ThreadsOwnContext>* s_own = nullptr;
  static bool s_inside = false;
  const Door doors[] = {
      {"a log line",
       [](const HostCode& code, std::unique_ptr<ThreadsOwnContext>& own) {
         s_code = &code;
         s_own = &own;
         // The line the engine's own work inside it logs goes nowhere.
         zeSetLogCallback(
             [](zeMessageType, const char*, void*) {
               if (std::exchange(s_inside, true)) return;
               (*s_code)(*s_own);
               s_inside = false;
             },
             nullptr);
         zeMessage(kMessageTypeInfo, "to the host");
         zeSetLogCallback(nullptr, nullptr);
       }},
      {"the core's bracket",
       [](const HostCode& code, std::unique_ptr<ThreadsOwnContext>& own) {
         zeHostCallOut(true);
         code(own);
         zeHostCallOut(false);
       }},
      {"no bracket (the next bind asks EGL)",
       [](const HostCode& code, std::unique_ptr<ThreadsOwnContext>& own) { code(own); }},
  };
  for (const Door& door : doors) {
    for (const auto& [what, code] : calls) {
      SCOPED_TRACE(std::string(door.name) + ", the host's code " + what);
      OnOtherThread([&, &code = code] {
        std::unique_ptr<ThreadsOwnContext> own;
        const ScopedGLContext engine;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        const EGLenum api = eglQueryAPI();
        door.call(code, own);
        if (std::string(door.name).rfind("no bracket", 0) == 0) {
          if (eglQueryAPI() != api) eglBindAPI(api);  // the API is the bracket's to mend, not the bind's
          MakeContextCurrent(engine.get());
        }
        EXPECT_EQ(eglGetCurrentContext(), engine.get()->rc);
        EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), EGL_NO_SURFACE);
        EXPECT_EQ(eglGetCurrentSurface(EGL_READ), EGL_NO_SURFACE);
        EXPECT_EQ(eglQueryAPI(), api);
        EXPECT_EQ(zeGLGetCurContext(), engine.get());
        // The engine's own object, in its own context, is there and draws.
        EXPECT_TRUE(glIsTexture(texture));
        const uint32_t texel = 0xff3366ccu;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        uint32_t read = 0;
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &read);
        EXPECT_EQ(read, texel);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
        return 0;
      });
    }
  }
}

// Host code on an engine thread that binds a context of its own and calls an export that calls into the host
// again, to any depth (a frame callback asking for a preview whose callback asks for transitions ...): each
// level finds the binding of the level around it, gets its own back after the call it makes, and the engine's
// context is current after the outermost call. Through both doors the core and the engine use, alternating.
TEST(GLContext, NestedCallsIntoTheHostEachGiveBackTheBindingTheyFoundAtAnyDepth) {
  ASSERT_NE(BaseContext(), nullptr);
  for (const int depth : {7, 8, 9, 10, 20}) {
    SCOPED_TRACE("calls nested " + std::to_string(depth) + " deep");
    OnOtherThread([depth] {
      const ScopedGLContext engine;
      std::vector<std::unique_ptr<ThreadsOwnContext>> own(static_cast<size_t>(depth));
      // Level k (1 .. depth) is called from the host code of level k - 1; level 0 is the engine's.
      std::function<void(int)> level = [&](int k) {
        const ThreadsOwnContext* outer = k > 1 ? own[static_cast<size_t>(k - 2)].get() : nullptr;
        EXPECT_TRUE(outer ? outer->Current()
                          : ::testing::AssertionResult(eglGetCurrentContext() == engine.get()->rc))
            << "level " << k << " at its start";
        auto& mine = own[static_cast<size_t>(k - 1)];
        if (!mine) mine = std::make_unique<ThreadsOwnContext>(EGL_OPENGL_ES_API);
        ASSERT_TRUE(mine->Made());
        ASSERT_TRUE(mine->MakeCurrent());
        if (k < depth) {
          if (k % 2) {
            const zeHostCallOutScope callOut;
            level(k + 1);
          } else {
            zeHostCallOut(true);
            level(k + 1);
            zeHostCallOut(false);
          }
        }
        EXPECT_TRUE(mine->Current()) << "level " << k << " after the call it made";
      };
      zeHostCallOut(true);
      level(1);
      zeHostCallOut(false);
      EXPECT_EQ(eglGetCurrentContext(), engine.get()->rc);
      EXPECT_EQ(zeGLGetCurContext(), engine.get());
      // The next chain at this depth on the same thread finds its slots as the first left them.
      zeHostCallOut(true);
      level(1);
      zeHostCallOut(false);
      EXPECT_EQ(eglGetCurrentContext(), engine.get()->rc);
      own.clear();
      MakeContextCurrent(engine.get());
      return 0;
    });
  }
}

namespace {

// The pthread key EGL's dispatcher keeps a thread's state under: the one set on a new thread by its first
// call that makes that state (binding an API other than the default one), when it is the only key that call sets.
std::optional<pthread_key_t> EglStateKey() {
  return OnOtherThread([]() -> std::optional<pthread_key_t> {
    std::vector<pthread_key_t> before;
    for (pthread_key_t key = 0; key < PTHREAD_KEYS_MAX; ++key)
      if (pthread_getspecific(key) != nullptr) before.push_back(key);
    eglBindAPI(EGL_OPENGL_API);
    std::vector<pthread_key_t> added;
    for (pthread_key_t key = 0; key < PTHREAD_KEYS_MAX; ++key)
      if (pthread_getspecific(key) != nullptr && std::find(before.begin(), before.end(), key) == before.end())
        added.push_back(key);
    eglReleaseThread();
    return added.size() == 1 ? std::optional(added[0]) : std::nullopt;
  });
}

// Read as the thread ends, after its function has returned and its owner was told it finished: what the
// thread still holds under EGL's key then is freed by the thread's end, which may come beside the process's
// exit (an owner that stopped it there goes on into the exit-time destructors, which free it too).
struct EndOfThreadProbe {
  static inline std::optional<pthread_key_t> key;
  static inline std::atomic<void*> left{nullptr};
  ~EndOfThreadProbe() { left.store(pthread_getspecific(*key)); }
};
thread_local EndOfThreadProbe t_probe;

// An engine thread that bound a context ends without EGL's per-thread state before it counts itself
// finished, whether it let its context go itself or not.
TEST(GLContext, AnEngineThreadLeavesNoneOfEGLsStateToItsEnd) {
  ASSERT_NE(BaseContext(), nullptr);
  EndOfThreadProbe::key = EglStateKey();
  ASSERT_TRUE(EndOfThreadProbe::key.has_value());
  for (const bool letsGo : {true, false}) {
    SCOPED_TRACE(letsGo ? "the thread lets its context go" : "the thread ends with its context current");
    EndOfThreadProbe::left.store(reinterpret_cast<void*>(1));
    zeGLContextObj* context = CloneContext(BaseContext());
    ASSERT_NE(context, nullptr);
    std::atomic<void*> held{nullptr};
    {
      zeThread thread(50, nullptr, [&](void*) {
        (void)&t_probe;
        MakeContextCurrent(context);
        glFinish();
        held.store(pthread_getspecific(*EndOfThreadProbe::key));
        if (letsGo) MakeContextCurrent(nullptr);
      }, "egl end probe");
      ASSERT_EQ(thread.WaitForExit(30000), 0);
    }
    EXPECT_NE(held.load(), nullptr) << "binding a context made no state under EGL's key";
    EXPECT_EQ(EndOfThreadProbe::left.load(), nullptr);
    DestroyContext(context);
  }
}

}  // namespace
