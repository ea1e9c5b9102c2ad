// A render view's frame callback is a call into host code on the view's thread, made with the view's
// engine context current. Here no host gate is installed (no core around the engine): the view's own
// bracket around the write alone must give the engine its binding back, whatever the host's code did with
// GL there, so that each next callback finds the binding the first one found and the view goes on.
#include <epoxy/egl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FacadeFixture.h"
#include "GLFixture.h"
#include "zeapi/output/zeHostFrameSink.h"

namespace {

struct Binding {
  EGLenum api = 0;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLSurface draw = EGL_NO_SURFACE;
  EGLSurface read = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  bool operator==(const Binding&) const = default;
  static Binding Now() {
    return {eglQueryAPI(), eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW),
            eglGetCurrentSurface(EGL_READ), eglGetCurrentContext()};
  }
};

// What the host's frame callback does with GL on the view's thread after looking at the binding it found.
// Its own context is of the other API than the thread has bound (the engine's context is desktop OpenGL,
// made current with the thread's API left as it was).
enum class HostCode { kReleases, kLeavesItsOwnCurrent, kBindsItsOwnAndReleases, kSwitchesTheAPI };

struct WatchedSink {
  explicit WatchedSink(HostCode code) : code(code) {}
  HostCode code;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 36 * 4);
  zeHostFrameSink sink{64, 36, 64 * 4, pixels.data(), &Written, this};
  std::unique_ptr<ThreadsOwnContext> own;  // made and used on the view's thread only
  std::mutex mutex;
  Binding first;
  std::vector<std::string> problems;
  std::atomic<int> written{0};

  static void Written(void* user, const zeHostFrameSink* told) {
    if (told == nullptr) return;  // the view's last word: no frame
    auto* self = static_cast<WatchedSink*>(user);
    const Binding found = Binding::Now();
    self->Look(found);
    const EGLenum other = found.api == EGL_OPENGL_API ? EGL_OPENGL_ES_API : EGL_OPENGL_API;
    switch (self->code) {
      case HostCode::kReleases:
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        break;
      case HostCode::kLeavesItsOwnCurrent:
      case HostCode::kBindsItsOwnAndReleases:
        if (!self->own) self->own = std::make_unique<ThreadsOwnContext>(other);
        self->own->MakeCurrent();
        if (self->code == HostCode::kBindsItsOwnAndReleases)
          eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        break;
      case HostCode::kSwitchesTheAPI:
        eglBindAPI(other);
        break;
    }
    self->written.fetch_add(1);
  }

  void Look(const Binding& now) {
    std::lock_guard lock(mutex);
    if (written.load() == 0) {
      first = now;
      if (now.context == EGL_NO_CONTEXT)
        problems.push_back("the first frame callback finds no engine context");
      return;
    }
    if (!(now == first) && problems.size() < 4)
      problems.push_back("frame " + std::to_string(written.load()) + ": api 0x" + Hex(now.api) + " context " +
                         Hex(now.context) + ", at the first: api 0x" + Hex(first.api) + " context " +
                         Hex(first.context));
  }
  static std::string Hex(EGLenum value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
  }
  static std::string Hex(const void* value) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", value);
    return text;
  }
};

class ViewFrameCallbackBinding : public FacadeTest, public ::testing::WithParamInterface<HostCode> {};

TEST_P(ViewFrameCallbackBinding, EachFrameCallbackFindsTheBindingTheFirstFound) {
  Make();
  ASSERT_EQ(facade->Startup(), kErrorNone);
  facade->Restart();
  ASSERT_TRUE(RunUntilComposing());
  WatchedSink watched(GetParam());
  zeRenderPreviewOptions options;
  options.location = kPreviewLeadingSidebar;
  options.parentView = &watched.sink;
  void* view = facade->CreateRenderView(options);
  ASSERT_NE(view, nullptr);
  // Frames past the first each follow a callback whose host code changed the binding.
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && watched.written.load() >= 6; }, 20000));
  ASSERT_EQ(facade->DestroyRenderView(view), 0);
  EXPECT_TRUE(Eventually([&] { return RunFrames(1) && facade->RetiredRenderViews() == 0; }, 20000));
  std::lock_guard lock(watched.mutex);
  EXPECT_EQ(watched.problems, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(HostCodes, ViewFrameCallbackBinding,
                         ::testing::Values(HostCode::kReleases, HostCode::kLeavesItsOwnCurrent,
                                           HostCode::kBindsItsOwnAndReleases, HostCode::kSwitchesTheAPI),
                         [](const ::testing::TestParamInfo<HostCode>& info) {
                           switch (info.param) {
                             case HostCode::kReleases:
                               return "Releases";
                             case HostCode::kLeavesItsOwnCurrent:
                               return "LeavesItsOwnCurrent";
                             case HostCode::kBindsItsOwnAndReleases:
                               return "BindsItsOwnAndReleases";
                             default:
                               return "SwitchesTheAPI";
                           }
                         });

}  // namespace
