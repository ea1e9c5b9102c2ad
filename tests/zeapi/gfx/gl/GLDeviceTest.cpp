// The OpenGL device: its state operations, the per-context program cache and the primitives.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <future>

#include "../../base/LogCapture.h"
#include "GLFixture.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/gl/zePrimitiveGL.h"

namespace {

class GLDeviceTest : public GLTest {};

TEST_F(GLDeviceTest, ReportsTheDriverAndKeepsItsState) {
  EXPECT_EQ(device->name, reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
  EXPECT_TRUE(device->IsValid());
  EXPECT_GE(device->GetMaxTextureSize(), 4096);
  EXPECT_GE(device->GetMaxTextureUnits(), 16);
  EXPECT_FALSE(device->UsesNormalizedTexCoords());
  EXPECT_EQ(device->GetYAxisSign(), 1.0f);

  device->Initialize(1919, 1079, 32, nullptr);
  EXPECT_EQ(device->viewportScaleX, 959.0f);
  EXPECT_EQ(device->viewportScaleY, 539.0f);
  device->SetViewport(10.7f, 20.2f, 100.9f, 50.5f);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{10, 20, 100, 50}));

  device->SetBlendMode(2);
  device->SetBlendMode(3);
  EXPECT_EQ(device->blendMode, 3);
  GLint source = 0;
  glGetIntegerv(GL_BLEND_SRC_RGB, &source);
  EXPECT_EQ(source, GL_ONE);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  device->SetBlendMode(0);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  device->EnableDepthTest(true);
  GLint depthFunction = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
  EXPECT_EQ(depthFunction, GL_LEQUAL);
  device->EnableDepthTest(false);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));

  uint32_t ids[2] = {0, 0};
  device->GenFramebuffers(2, ids, "test", 1);
  device->DeleteFramebuffers(2, ids);
  EXPECT_EQ(ids[0], 0xFFFFFFFFu);
  EXPECT_EQ(ids[1], 0xFFFFFFFFu);
  uint32_t untouched[1] = {5};
  device->DeleteFramebuffers(0, untouched);
  EXPECT_EQ(untouched[0], 5u);
}

TEST_F(GLDeviceTest, ClonesShareTheTrackerAndANullContextIsUnknown) {
  std::unique_ptr<zeGfxDevice> clone(device->Clone());
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->objectLocker, device->objectLocker);
  EXPECT_EQ(clone->width, 0);
  zeGLContextObj* cloneContext = static_cast<zeGfxDeviceGL*>(clone.get())->GetContext();
  EXPECT_EQ(zeGLGetCurContext(), cloneContext);
  clone.reset();
  MakeContextCurrent(context->get());
  DestroyContext(cloneContext);

  zeGfxDeviceGL orphan(device->factory, nullptr, ZE_GLSL_DIR);
  EXPECT_EQ(orphan.name, "Unknown GL Vendor");
  std::unique_ptr<zeGfxDevice> orphanClone(orphan.Clone());
  EXPECT_EQ(orphanClone->name, "Unknown GL Vendor");
  EXPECT_EQ(static_cast<zeGfxDeviceGL*>(orphanClone.get())->GetContext(), nullptr);
  MakeContextCurrent(context->get());
}

TEST_F(GLDeviceTest, ProgramsAreCachedPerContextAndKey) {
  uint32_t first = 0, again = 0;
  ASSERT_EQ(device->LoadCachedShader(&first, "pixCopy", std::nullopt, nullptr, false), 0);
  ASSERT_EQ(device->LoadCachedShader(&again, "pixCopy", std::nullopt, nullptr, false), 0);
  EXPECT_EQ(first, again);
  EXPECT_EQ(device->GetCachedShaderCount(), 1u);

  zeDefineList defines;
  defines.Add("LIMIT_RGB");
  uint32_t withDefines = 0;
  ASSERT_EQ(device->LoadCachedShader(&withDefines, "pixCopy", std::nullopt, &defines, false), 0);
  EXPECT_NE(withDefines, first);
  EXPECT_EQ(device->GetCachedShaderCount(), 2u);

  uint32_t uncached = 0;
  ASSERT_EQ(device->LoadCachedShader(&uncached, "pixCopy", std::nullopt, nullptr, true), 0);
  EXPECT_NE(uncached, first);
  EXPECT_EQ(device->GetCachedShaderCount(), 2u);
  glDeleteProgram(uncached);

  // Another thread's context gets a program of its own under the same key.
  const uint32_t theirs = std::async(std::launch::async, [&] {
                            ScopedGLContext other;
                            uint32_t program = 0;
                            device->LoadCachedShader(&program, "pixCopy", std::nullopt, nullptr, false);
                            return program;
                          }).get();
  EXPECT_NE(theirs, first);
  EXPECT_EQ(device->GetCachedShaderCount(), 3u);

  uint32_t unchanged = 77;
  EXPECT_EQ(device->LoadCachedShader(&unchanged, "", std::nullopt, nullptr, false), -1);
  EXPECT_EQ(unchanged, 77u);
}

TEST_F(GLDeviceTest, BrokenProgramsFailWithTheCompilersText) {
  tavtest::ScratchDir dir;
  dir.Write("broken.vert", "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n");
  dir.Write("broken.frag", "#version 330 core\nout vec4 c;\nvoid main() { c = undefinedThing; }\n");
  dir.Write("half.vert", "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n");
  device->installPath = dir.path();
  LogCapture log;
  uint32_t program = 77;
  EXPECT_EQ(device->LoadCachedShader(&program, "broken", std::nullopt, nullptr, false), -1);
  EXPECT_EQ(program, 77u);
  EXPECT_EQ(device->GetCachedShaderCount(), 0u);
  EXPECT_EQ(log.Count(3, "Fragment shader failed to compile: "), 1u);
  EXPECT_EQ(log.Count(3, "undefinedThing"), 1u);
  // The next load reads and compiles again.
  EXPECT_EQ(device->LoadCachedShader(&program, "broken", std::nullopt, nullptr, false), -1);
  EXPECT_EQ(log.Count(3, "Fragment shader failed to compile: "), 2u);

  EXPECT_EQ(device->LoadCachedShader(&program, "half", std::nullopt, nullptr, false), -1);
  EXPECT_EQ(log.Count(3, "Couldn't open shader file " + (dir / "half.frag").string()), 1u);
}

TEST_F(GLDeviceTest, PrimitivesCheckTheirRangeAndLayout) {
  LogCapture log;
  EXPECT_EQ(zePrimitive::Alloc(kPrimitiveTriangleStrip, nullptr, "x", 1), nullptr);
  const size_t tracked = device->objectLocker->GetCount();
  std::unique_ptr<zePrimitive> strip(zePrimitive::Alloc(kPrimitiveTriangleStrip, device.get(), "test", 3));
  EXPECT_EQ(device->objectLocker->GetCount(), tracked + 1);
  EXPECT_EQ(device->objectLocker->GetCountOfKind(kGfxObjectTriStrip), 1u);
  strip->Draw();
  EXPECT_EQ(log.Count(3, "m_VAO: 4294967295, index: 0, count: 0, m_NumVertices: 0"), 1u);

  EXPECT_EQ(strip->CreateQuad("pixCopy", -1, -1, 1, 1, 0, 0, 1, 1), 0);
  strip->DrawInstance(2, 3);
  EXPECT_EQ(log.Count(3, "index: 2, count: 3, m_NumVertices: 4"), 1u);
  log.Clear();
  strip->DrawInstance(1, 3);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_NE(static_cast<zePrimitiveGL*>(strip.get())->GetProgram(), 0u);

  float vertex[9] = {};
  std::unique_ptr<zePrimitive> odd(zePrimitive::Alloc(kPrimitiveTriangleList, device.get(), "test", 4));
  odd->Create("", zePrimitive::kVertexPosColorTex, vertex, 1, 1, nullptr);
  odd->Draw();
  EXPECT_EQ(log.Count(3, "Unknown vertexType: 9"), 1u);
  odd->Create("", zePrimitive::kVertexUnknown, vertex, 1, 1, nullptr);
  EXPECT_EQ(log.Count(3, "Unknown vertexType: 1"), 1u);
  strip.reset();
  EXPECT_EQ(device->objectLocker->GetCountOfKind(kGfxObjectTriStrip), 1u);
}

}  // namespace
