// The rules of contexts: one thread per context, clones in one share group, the current-context
// record of each thread.
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <future>

#include "../../base/LogCapture.h"
#include "GLFixture.h"
#include "zeapi/gfx/gl/zeTextureGL.h"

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

}  // namespace
