// The engine's own fixed programs on the OpenGL device: samplers, the "vars" block and its binding
// point, blend modes, and deletion with and without a current context.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "GLFixture.h"
#include "../base/LogCapture.h"
#include "zeapi/gfx/gl/zeShaderGL.h"

namespace {

class GLShaderTest : public GLTest {
 protected:
  std::unique_ptr<zeShaderGL> Loaded(int mode = 0, const zeDefineList* defines = nullptr) {
    std::unique_ptr<zeShader> shader(zeShader::Alloc(device.get(), "test", 1));
    EXPECT_EQ(shader->Load("scaleBlur", mode, false, zePrimitive::kVertexPosTex3, defines), 0);
    return std::unique_ptr<zeShaderGL>(static_cast<zeShaderGL*>(shader.release()));
  }

  std::vector<float> BufferFloats(const zeShaderGL& shader) {
    std::vector<float> values(static_cast<size_t>(shader.varsSize) / sizeof(float));
    glBindBuffer(GL_UNIFORM_BUFFER, shader.varsBuffer);
    glGetBufferSubData(GL_UNIFORM_BUFFER, 0, shader.varsSize, values.data());
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return values;
  }
};

TEST_F(GLShaderTest, LoadSetsSamplersAndBacksTheVarsBlock) {
  const size_t tracked = device->objectLocker->GetCountOfKind(kGfxObjectShader);
  zeDefineList masked;
  masked.Add("USE_MASK");
  auto shader = Loaded(0, &masked);
  EXPECT_EQ(device->objectLocker->GetCountOfKind(kGfxObjectShader), tracked + 1);
  ASSERT_NE(shader->program, 0u);
  EXPECT_EQ(shader->varsSize, 16);
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(static_cast<uint32_t>(current), shader->program) << "the program stays current after Load";
  for (auto [name, unit] : {std::pair{"inputTex", 0}, {"inputTex1", 1}, {"maskTex", 2}}) {
    GLint value = -1;
    glGetUniformiv(shader->program, glGetUniformLocation(shader->program, name), &value);
    EXPECT_EQ(value, unit) << name;
  }
  GLint bound = 0;
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, static_cast<GLuint>(shader->bindingPoint), &bound);
  EXPECT_EQ(static_cast<uint32_t>(bound), shader->varsBuffer);

  // Null, empty and negative records change nothing; a longer one is cut to the block.
  const float first[4] = {1, 2, 3, 4};
  shader->SetVars(first, 16);
  shader->SetVars(nullptr, 16);
  shader->SetVars(first, 0);
  shader->SetVars(first, -4);
  EXPECT_EQ(BufferFloats(*shader), (std::vector<float>{1, 2, 3, 4}));
  const float longer[8] = {5, 6, 7, 8, 9, 10, 11, 12};
  shader->SetVars(longer, sizeof(longer));
  EXPECT_EQ(BufferFloats(*shader), (std::vector<float>{5, 6, 7, 8}));
  const float shorter[1] = {42};
  shader->SetVars(shorter, 4);
  EXPECT_EQ(BufferFloats(*shader)[0], 42.0f);

  shader.reset();
  EXPECT_EQ(device->objectLocker->GetCountOfKind(kGfxObjectShader), tracked);
}

TEST_F(GLShaderTest, MissingProgramFailsAndAProgramWithoutVarsCopiesNothing) {
  LogCapture log;
  std::unique_ptr<zeShader> missing(zeShader::Alloc(device.get(), "test", 1));
  EXPECT_EQ(missing->Load("noSuchProgram", 0, false, zePrimitive::kVertexPosTex, nullptr), -1);
  std::unique_ptr<zeShader> plain(zeShader::Alloc(device.get(), "test", 1));
  ASSERT_EQ(plain->Load("pixCopy", 1, false, zePrimitive::kVertexPosTex, nullptr), 0);
  auto* gl = static_cast<zeShaderGL*>(plain.get());
  EXPECT_EQ(gl->varsSize, 0);
  EXPECT_EQ(gl->bindingPoint, -1) << "no block, no binding point";
  const float values[4] = {1, 2, 3, 4};
  plain->SetVars(values, 16);
  EXPECT_EQ(plain->CreateFromSource("x", "void main() {}", 2, false, zePrimitive::kVertexPosTex), 0);
  EXPECT_EQ(plain->blendMode, 2) << "OpenGL builds from files only; the mode is still recorded";
}

TEST_F(GLShaderTest, BindAppliesTheBlendModeOfTheShader) {
  struct Case {
    int mode;
    GLboolean blending;
    GLint srcRGB, dstRGB, srcAlpha, dstAlpha;
  };
  const Case cases[] = {
      {1, GL_TRUE, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE},
      {2, GL_TRUE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
  };
  auto shader = Loaded(0);
  for (const Case& c : cases) {
    shader->SetBlendMode(c.mode);
    glDisable(GL_BLEND);
    shader->Bind();
    EXPECT_EQ(glIsEnabled(GL_BLEND), c.blending) << c.mode;
    GLint v[4];
    glGetIntegerv(GL_BLEND_SRC_RGB, &v[0]);
    glGetIntegerv(GL_BLEND_DST_RGB, &v[1]);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &v[2]);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &v[3]);
    EXPECT_EQ(v[0], c.srcRGB);
    EXPECT_EQ(v[1], c.dstRGB);
    EXPECT_EQ(v[2], c.srcAlpha);
    EXPECT_EQ(v[3], c.dstAlpha);
  }
  shader->SetBlendMode(0);
  shader->Bind();
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  // Mode 3 leaves whatever was in force.
  shader->SetBlendMode(3);
  glEnable(GL_BLEND);
  glBlendFunc(GL_DST_COLOR, GL_ZERO);
  shader->Bind();
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  GLint src = 0;
  glGetIntegerv(GL_BLEND_SRC_RGB, &src);
  EXPECT_EQ(src, GL_DST_COLOR);
  glDisable(GL_BLEND);
}

TEST_F(GLShaderTest, BindingPointsFollowOneAnotherAndComeBackAfterDeletion) {
  const int before = zeShaderGL::BindingPointsInUse();
  auto first = Loaded();
  auto second = Loaded();
  EXPECT_EQ(second->bindingPoint, first->bindingPoint + 1);
  const int freed = first->bindingPoint;
  first.reset();
  auto third = Loaded();
  EXPECT_EQ(third->bindingPoint, freed);
  second.reset();
  third.reset();
  EXPECT_EQ(zeShaderGL::BindingPointsInUse(), before);
  // A long session makes and deletes many more shaders than the driver has binding points.
  for (int i = 0; i < 1000; ++i) ASSERT_GE(Loaded()->bindingPoint, 0) << i;
}

TEST_F(GLShaderTest, PastTheLimitLoadFailsWithALogLine) {
  GLint limit = 0;
  glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &limit);
  std::vector<std::unique_ptr<zeShaderGL>> held;
  while (zeShaderGL::BindingPointsInUse() < limit) held.push_back(Loaded());
  LogCapture log;
  std::unique_ptr<zeShader> extra(zeShader::Alloc(device.get(), "test", 1));
  EXPECT_EQ(extra->Load("scaleBlur", 0, false, zePrimitive::kVertexPosTex3, nullptr), -1);
  EXPECT_EQ(log.Count(kMessageTypeError, "uniform buffer binding points are in use"), 1u);
  held.pop_back();
  EXPECT_EQ(extra->Load("scaleBlur", 0, false, zePrimitive::kVertexPosTex3, nullptr), 0);
}

TEST_F(GLShaderTest, DeletionWithoutAContextLeavesTheObjectsAlone) {
  auto shader = Loaded();
  const uint32_t buffer = shader->varsBuffer;
  std::thread([&] { shader.reset(); }).join();
  EXPECT_TRUE(glIsBuffer(buffer)) << "the buffer stays with the share group";
  glDeleteBuffers(1, &buffer);
}

// Deleted on a thread whose current context is a host's own, whose buffer of the same name must stay.
TEST_F(GLShaderTest, DeletionUnderAHostsContextLeavesTheHostsObjectsAlone) {
  auto shader = Loaded();
  const uint32_t buffer = shader->varsBuffer;
  ASSERT_NE(buffer, 0u);
  bool hostsKept = false;
  std::thread([&] {
    ThreadsOwnContext own(EGL_OPENGL_ES_API);
    if (!own.Made()) return;
    std::vector<GLuint> names(buffer);
    glGenBuffers(static_cast<GLsizei>(names.size()), names.data());
    glBindBuffer(GL_ARRAY_BUFFER, buffer);  // a name becomes a buffer once bound
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (!glIsBuffer(buffer)) return;
    shader.reset();
    hostsKept = own.Current() && glIsBuffer(buffer);
    glDeleteBuffers(static_cast<GLsizei>(names.size()), names.data());
  }).join();
  EXPECT_TRUE(hostsKept);
  EXPECT_TRUE(glIsBuffer(buffer)) << "the engine's buffer stays with the share group";
  glDeleteBuffers(1, &buffer);
}

}  // namespace
