// The output programs on the OpenGL device: their parameters as the programs receive them, and
// their pictures against FFmpeg's colorlevels and perspective filters (SSIM).
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>

#include "GLFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/device/zePrimitive.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/output/zeOutputShader.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kW = 160, kH = 90;

float Uniform(uint32_t program, const char* name) {
  float value = NAN;
  glGetUniformfv(program, glGetUniformLocation(program, name), &value);
  return value;
}

Bytes Picture() {
  Bytes rgba(kW * kH * 4);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &rgba[(y * kW + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / (kW - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (kH - 1));
      p[2] = static_cast<uint8_t>(((x / 16 + y / 16) % 2) ? 220 : 30);
      p[3] = 255;
    }
  }
  return rgba;
}

class OutputShaderTest : public GLTest {
 protected:
  void TearDown() override {
    shader.reset();
    GLTest::TearDown();
  }
  // Draws the picture through the current program with the given vertices into a target and
  // returns the target as RGBA rows from the top.
  Bytes Render(const Bytes& rgba, zePrimitive::VertexType type, std::vector<float> vertices) {
    textureDesc desc = Describe(kW, kH, texturePixelFormatRGBA, const_cast<uint8_t*>(rgba.data()));
    desc.canCache = 0;
    std::unique_ptr<zeTexture> picture(device->CreateTexture(&desc, 0, "test", 1));
    renderTextureDesc record;
    record.desc = Describe(kW, kH, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
    std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device.get(), &record, "test", 1));
    const float clear[4] = {0, 0, 0, 1};
    target->BeginTargetIndex(0, clear, true, 0, "test");
    std::unique_ptr<zePrimitive> quad(zePrimitive::Alloc(kPrimitiveTriangleStrip, device.get(), "test", 1));
    quad->Create("", type, vertices.data(), 4, 1, nullptr);
    device->BindTexture(picture.get(), 0, textureShaderPath3);
    quad->Draw();
    target->EndTarget(true);
    zeTexture* drawn = target->GetTexture(0);
    const uint8_t* bgra = drawn->ReadLock();
    Bytes out(kW * kH * 4);
    for (int i = 0; i < kW * kH; ++i) {
      out[i * 4] = bgra[i * 4 + 2], out[i * 4 + 1] = bgra[i * 4 + 1], out[i * 4 + 2] = bgra[i * 4];
      out[i * 4 + 3] = bgra[i * 4 + 3];
    }
    drawn->ReadUnlock();
    return out;
  }
  // SSIM of ours against FFmpeg's filter graph applied to the source picture.
  double Ssim(const Bytes& ours, const Bytes& source, const std::string& filter) {
    const std::string folder = dir.path().string();
    std::ofstream(folder + "/ours.rgba", std::ios::binary).write(reinterpret_cast<const char*>(ours.data()), ours.size());
    std::ofstream(folder + "/in.rgba", std::ios::binary).write(reinterpret_cast<const char*>(source.data()), source.size());
    const std::string input = " -f rawvideo -pix_fmt rgba -s " + std::to_string(kW) + "x" + std::to_string(kH) + " -i ";
    // A pinned picture is compared inside the quad: outside it, FFmpeg repeats the edge pixels.
    const std::string crop = filter.find("perspective") != std::string::npos ? "crop=80:44:40:23," : "";
    const auto run = tavtest::RunCommand("ffmpeg -hide_banner -nostats" + input + folder + "/ours.rgba" + input + folder +
                                         "/in.rgba -lavfi \"[1]" + filter + "[ref];[0]" + crop +
                                         "format=rgb24[a];[ref]" + crop + "format=rgb24[b];[a][b]ssim\" -f null - 2>&1");
    std::smatch match;
    if (!std::regex_search(run.output, match, std::regex("All:([0-9.]+)"))) {
      ADD_FAILURE() << run.output;
      return 0;
    }
    RecordProperty("ssim", match[1].str());
    return std::stod(match[1]);
  }
  std::unique_ptr<zeOutputShader> shader{nullptr};
  tavtest::ScratchDir dir;
};

// A full-target quad of type 4: position and texel coordinates, picture row 0 at the target's row 0.
std::vector<float> FullQuad() {
  return {-1, -1, 0, 0, 0, 1, -1, 0, kW, 0, -1, 1, 0, 0, kH, 1, 1, 0, kW, kH};
}

TEST_F(OutputShaderTest, EdgeBlendUniformsAsTheProgramsReceiveThem) {
  shader.reset(zeOutputShader::Alloc(device.get()));
  ASSERT_NE(shader, nullptr);
  auto* gl = static_cast<zeOutputShaderGL*>(shader.get());
  ASSERT_TRUE(shader->UseProgram(zeOutputShader::kEdgeBlendHorizontal, 0));
  const uint32_t program = gl->ProgramOf(zeOutputShader::kEdgeBlendHorizontal);
  struct Case {
    BlendEdgeCurve curve;
    float radius, intensity;
    float type, blendValue, sentIntensity;
  };
  const Case cases[] = {
      {kBlendEdgeLinear, 0.25f, 1.0f, 1.0f, 4.0f, 1.0f},
      {kBlendEdgeSmooth, 0.5f, 1.5f, 2.0f, 2.0f, 1.0f},   // intensity clamped to 1
      {kBlendEdgeCosine, 1.0f, -0.5f, 3.0f, 1.0f, 0.0f},
      {kBlendEdgeLinear, 0.0f, 0.5f, 1.0f, 4096.0f, 0.5f},  // radius kept above 0
      {kBlendEdgeLinear, 2.0f, 0.5f, 1.0f, 1.0f, 0.5f},
  };
  for (const Case& c : cases) {
    shader->SetEdgeBlendVars(c.curve, c.radius, c.intensity, 2.2f, 0.1f, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(Uniform(program, "uType"), c.type) << c.radius;
    EXPECT_FLOAT_EQ(Uniform(program, "uBlendValue"), c.blendValue) << c.radius;
    EXPECT_FLOAT_EQ(Uniform(program, "uIntensity"), c.sentIntensity) << c.radius;
    EXPECT_FLOAT_EQ(Uniform(program, "uInvGamma"), 2.2f);
    EXPECT_FLOAT_EQ(Uniform(program, "uStart"), 0.1f);
    EXPECT_FLOAT_EQ(Uniform(program, "uScale"), 0.5f);
    EXPECT_FLOAT_EQ(Uniform(program, "uOffset"), 0.25f);
  }
  ASSERT_TRUE(shader->UseProgram(zeOutputShader::kEdgeBlend, 0));
  shader->SetEdgeBlendBlackLevel(0.05f);
  EXPECT_FLOAT_EQ(Uniform(gl->ProgramOf(zeOutputShader::kEdgeBlend), "uBlackLevel"), 0.05f);
  ASSERT_TRUE(shader->UseProgram(zeOutputShader::kSoftLoopBlend, 0));
  shader->SetLoopBlend(-0.2f);
  EXPECT_FLOAT_EQ(Uniform(gl->ProgramOf(zeOutputShader::kSoftLoopBlend), "alpha"), 0.0f);
}

TEST_F(OutputShaderTest, ProgramsBuildOnceAndAFailedBuildTriesAgain) {
  shader.reset(zeOutputShader::Alloc(device.get()));
  auto* gl = static_cast<zeOutputShaderGL*>(shader.get());
  ASSERT_TRUE(shader->UseProgram(zeOutputShader::kEdgeBlend, 1));
  const size_t cached = device->GetCachedShaderCount();
  const uint32_t program = gl->ProgramOf(zeOutputShader::kEdgeBlend);
  EXPECT_TRUE(shader->UseProgram(zeOutputShader::kEdgeBlend, 2));
  EXPECT_EQ(device->GetCachedShaderCount(), cached);
  EXPECT_EQ(gl->ProgramOf(zeOutputShader::kEdgeBlend), program);
  EXPECT_EQ(device->blendMode, 2);
  for (int program : {zeOutputShader::kCopyOpacity, zeOutputShader::kCopy, zeOutputShader::kEdgeBlendVertical,
                      zeOutputShader::kColorAdjust, zeOutputShader::kPerspectiveQuad, zeOutputShader::kCopyMask}) {
    EXPECT_TRUE(shader->UseProgram(program, 0)) << program;
  }
  EXPECT_TRUE(shader->UseProgram(11, 0)) << "above 10: nothing to build";

  tavtest::ScratchDir empty;
  std::unique_ptr<zeGfxDevice> bare(
      zeGfxObjectFactory::GetFactory(kGfxDeviceOpenGL)->CreateDevice(empty.path().string().c_str(), 64, 64, context->get()));
  std::unique_ptr<zeOutputShader> missing(zeOutputShader::Alloc(bare.get()));
  EXPECT_FALSE(missing->UseProgram(zeOutputShader::kCopy, 0));
  EXPECT_EQ(static_cast<zeOutputShaderGL*>(missing.get())->ProgramOf(zeOutputShader::kCopy), zeOutputShaderGL::kNoProgram);
  EXPECT_FALSE(missing->UseProgram(zeOutputShader::kCopy, 0));
}

TEST_F(OutputShaderTest, LevelsReachOnlyTheCurrentColourProgramAndMatchColorlevels) {
  shader.reset(zeOutputShader::Alloc(device.get()));
  auto* gl = static_cast<zeOutputShaderGL*>(shader.get());
  ASSERT_TRUE(shader->UseProgram(zeOutputShader::kColorAdjust, 0));
  ASSERT_TRUE(shader->UseProgram(zeOutputShader::kPerspectiveQuad, 0));
  zeColorLevels levels;
  levels.red = 0.5f;
  shader->SetColorLevels(&levels);
  EXPECT_FLOAT_EQ(Uniform(gl->ProgramOf(zeOutputShader::kPerspectiveQuad), "uRedLevel"), 0.5f);
  EXPECT_FLOAT_EQ(Uniform(gl->ProgramOf(zeOutputShader::kColorAdjust), "uRedLevel"), 1.0f);

  ASSERT_TRUE(shader->UseProgram(zeOutputShader::kColorAdjust, 0));
  levels = zeColorLevels{0, 0.8f, 1.0f, 0.9f, 1.0f, 0.1f, 1.0f};
  shader->SetColorLevels(&levels);
  const Bytes source = Picture();
  const Bytes ours = Render(source, zePrimitive::kVertexPosTex, FullQuad());
  // Our levels are colorlevels with the output range lifted to the black level.
  const double ssim = Ssim(ours, source,
                           "colorlevels=romin=0.1:gomin=0.1:bomin=0.1:romax=0.82:gomax=1:bomax=0.91");
  EXPECT_GE(ssim, 0.99);
}

// Projective texture coordinates of a convex quad: each corner's q from its distance to the
// diagonals' crossing, so the picture is perspective-correct rather than split in two triangles.
std::vector<float> PinnedQuad(const float corners[4][2]) {
  // Corners: top-left, top-right, bottom-right, bottom-left, in target pixels from the top.
  const float (*p)[2] = corners;
  const float dx1 = p[2][0] - p[0][0], dy1 = p[2][1] - p[0][1];
  const float dx2 = p[3][0] - p[1][0], dy2 = p[3][1] - p[1][1];
  const float denominator = dx1 * dy2 - dy1 * dx2;
  const float s = ((p[1][0] - p[0][0]) * dy2 - (p[1][1] - p[0][1]) * dx2) / denominator;
  const float cx = p[0][0] + s * dx1, cy = p[0][1] + s * dy1;
  float d[4];
  for (int i = 0; i < 4; ++i) d[i] = std::hypot(p[i][0] - cx, p[i][1] - cy);
  const float uv[4][2] = {{0, 0}, {kW, 0}, {kW, kH}, {0, kH}};
  std::vector<float> vertices;
  for (int i : {0, 1, 3, 2}) {  // strip order
    const float q = (d[i] + d[(i + 2) % 4]) / d[(i + 2) % 4];
    vertices.insert(vertices.end(), {2 * p[i][0] / kW - 1, 2 * p[i][1] / kH - 1, uv[i][0] * q, uv[i][1] * q, q});
  }
  return vertices;
}

TEST_F(OutputShaderTest, CornerPinningMatchesFfmpegPerspective) {
  shader.reset(zeOutputShader::Alloc(device.get()));
  ASSERT_TRUE(shader->UseProgram(zeOutputShader::kPerspectiveQuad, 0));
  zeColorLevels identity;
  shader->SetColorLevels(&identity);
  const float corners[4][2] = {{12, 6}, {150, 2}, {140, 86}, {4, 80}};
  const Bytes source = Picture();
  const Bytes ours = Render(source, zePrimitive::kVertexPos2Tex3, PinnedQuad(corners));
  const double ssim = Ssim(ours, source, "perspective=x0=12:y0=6:x1=150:y1=2:x2=4:y2=80:x3=140:y3=86:sense=destination");
  EXPECT_GE(ssim, 0.97);
}

}  // namespace
