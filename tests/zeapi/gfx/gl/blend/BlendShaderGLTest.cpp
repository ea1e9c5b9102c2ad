// Blend-group programs on the OpenGL device: every mode links, and two opaque gradients blended by
// the generated program equal ImageMagick's composition of the same pictures.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "gl/GLFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/gl/zeBlendShaderGL.h"

namespace {

constexpr int kSize = 64;

using BlendShaderGL = GLTest;

std::unique_ptr<zeBlendShaderGL> Make(zeGfxDevice* device, std::vector<zeBlendMode> modes) {
  const zeCOLOR black{0, 0, 0, 1};
  std::unique_ptr<zeBlendShaderGL> shader(
      static_cast<zeBlendShaderGL*>(zeBlendShader::Alloc(device, &black, "LoadBlendShader", 3829)));
  const std::vector<float> values(modes.size(), 1.0f);
  shader->Configure(static_cast<int>(modes.size()) - 1, modes.data(), values.data());
  return shader;
}

TEST_F(BlendShaderGL, EveryModeLinksInGroupsOfTwoToFour) {
  for (zeBlendMode mode = 0; mode <= 32; ++mode) {
    if (mode == 27) continue;
    const std::vector<std::vector<zeBlendMode>> groups = {{0, mode}, {3, mode, 0}, {0, 12, 0, mode}, {mode, 2, mode, 24}};
    for (const auto& group : groups) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " in a group of " << group.size());
      auto shader = Make(device.get(), group);
      ASSERT_NE(shader->program, 0u) << shader->fragmentSource;
      EXPECT_NE(shader->opacityLocations[0], -1);
    }
  }
}

// A rectangle texture of RGBA pixels.
GLuint Texture(const std::vector<uint8_t>& rgba) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_RECTANGLE, name);
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return name;
}

// Draws a full-target quad of two inputs with the program and reads the RGBA result back.
std::vector<uint8_t> DrawTwo(zeBlendShaderGL* shader, GLuint bottom, GLuint top) {
  GLuint target = 0, framebuffer = 0, array = 0, buffer = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_RECTANGLE, target);
  glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, target, 0);
  glViewport(0, 0, kSize, kSize);
  glDisable(GL_BLEND);
  // x, y, z, then (u, v) for each of the two inputs.
  const float vertices[] = {-1, -1, 0, 0, 0, 0, 0, 1, -1, 0, 1, 0, 1, 0,
                            -1, 1,  0, 0, 1, 0, 1, 1, 1,  0, 1, 1, 1, 1};
  glGenVertexArrays(1, &array);
  glBindVertexArray(array);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 28, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 28, reinterpret_cast<void*>(12));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 28, reinterpret_cast<void*>(20));
  shader->UseProgram();
  const float black[4] = {0, 0, 0, 1};
  shader->SetScreenColor(black);
  shader->SetOpacity(0, 1.0f);
  shader->SetOpacity(1, 1.0f);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_RECTANGLE, bottom);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_RECTANGLE, top);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  std::vector<uint8_t> out(kSize * kSize * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &target);
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &array);
  glActiveTexture(GL_TEXTURE0);
  return out;
}

std::vector<uint8_t> Gradient(bool vertical) {
  std::vector<uint8_t> rgba(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const int t = (vertical ? y : x) * 255 / (kSize - 1);
      uint8_t* p = &rgba[(y * kSize + x) * 4];
      p[0] = static_cast<uint8_t>(t);
      p[1] = static_cast<uint8_t>(255 - t);
      p[2] = static_cast<uint8_t>(vertical ? 200 - t * 3 / 4 : 40 + t * 3 / 4);
      p[3] = 255;
    }
  }
  return rgba;
}

void WriteRaw(const std::filesystem::path& path, const std::vector<uint8_t>& data) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

TEST_F(BlendShaderGL, OpaqueGradientsEqualImageMagickComposition) {
  tavtest::ScratchDir dir;
  const auto bottom = Gradient(false), top = Gradient(true);
  WriteRaw(dir / "bottom.rgba", bottom);
  WriteRaw(dir / "top.rgba", top);
  const GLuint bottomTexture = Texture(bottom), topTexture = Texture(top);
  const std::pair<zeBlendMode, const char*> cases[] = {{2, "Darken"},   {3, "Multiply"},  {7, "Lighten"},
                                                       {8, "Screen"},   {12, "Overlay"},  {14, "HardLight"},
                                                       {19, "Difference"}, {20, "Exclusion"}};
  for (const auto& [mode, compose] : cases) {
    SCOPED_TRACE(compose);
    auto shader = Make(device.get(), {0, mode});
    ASSERT_NE(shader->program, 0u);
    const std::vector<uint8_t> ours = DrawTwo(shader.get(), bottomTexture, topTexture);
    const std::string want = (dir / (std::string(compose) + ".rgba")).string();
    const auto magick = tavtest::RunCommand("convert -size 64x64 -depth 8 rgba:" + (dir / "bottom.rgba").string() +
                                            " rgba:" + (dir / "top.rgba").string() + " -compose " + compose +
                                            " -composite -depth 8 rgba:" + want + " 2>&1");
    ASSERT_EQ(magick.exit_code, 0) << magick.output;
    std::ifstream in(want, std::ios::binary);
    const std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(theirs.size(), ours.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
    EXPECT_LE(worst, 1);
  }
  glDeleteTextures(1, &bottomTexture);
  glDeleteTextures(1, &topTexture);
}

}  // namespace
