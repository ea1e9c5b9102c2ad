// Render targets on the OpenGL device: clearing, drawing a picture placed by every fit and anchor
// mode (compared with ImageMagick scaling the same picture), full-screen texture drawing, planar
// targets and window presents.
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "GLFixture.h"
#include "support/Command.h"
#include "support/ScratchDir.h"
#include "zeapi/gfx/device/zeRenderTexture.h"
#include "zeapi/gfx/device/zeRenderTexturePlanar.h"
#include "zeapi/gfx/gl/zeRenderTextureGL.h"
#include "zeapi/gfx/gl/zeTextureGL.h"

namespace {

using Image = std::vector<uint8_t>;  // RGBA rows from the top

renderTextureDesc TargetRecord(int width, int height) {
  renderTextureDesc record;
  record.desc = Describe(width, height, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
  return record;
}

// The target texture as RGBA rows from the top (GL rows run from the bottom; ReadLock gives BGRA).
Image ReadTarget(zeTexture* texture) {
  const int w = texture->desc.width, h = texture->desc.height;
  const uint8_t* bgra = texture->ReadLock();
  Image rgba(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* s = bgra + (static_cast<size_t>(h - 1 - y) * w + x) * 4;
      uint8_t* d = rgba.data() + (static_cast<size_t>(y) * w + x) * 4;
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
    }
  }
  texture->ReadUnlock();
  return rgba;
}

// Smooth ramps with a soft checker, fully opaque.
Image MakePicture(int w, int h) {
  Image pixels(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = pixels.data() + (static_cast<size_t>(y) * w + x) * 4;
      p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
      p[2] = static_cast<uint8_t>(((x / 8 + y / 8) % 2) ? 200 : 40);
      p[3] = 255;
    }
  }
  return pixels;
}

struct Difference {
  double mean = 0;
  int max = 0;
};

Difference Compare(const Image& a, const Image& b) {
  Difference d;
  if (a.size() != b.size() || a.empty()) return Difference{1e9, 255};
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int delta = std::abs(int(a[i]) - int(b[i]));
    sum += delta;
    d.max = std::max(d.max, delta);
  }
  d.mean = sum / static_cast<double>(a.size());
  return d;
}

// ImageMagick's picture of the same placement: turned clockwise, scaled to the box, laid on the
// target by gravity. Mirror flags (bit 0 vertical, bit 1 horizontal) mirror the whole placed picture.
Image Reference(const tavtest::ScratchDir& dir, const Image& source, int sw, int sh, int rotation, int boxW,
                int boxH, int tw, int th, int anchor, int flags) {
  static const char* const kGravity[] = {"NorthWest", "North",     "NorthEast", "West",     "Center",
                                         "East",      "SouthWest", "South",     "SouthEast"};
  const std::string in = (dir / "source.rgba").string(), out = (dir / "reference.rgba").string();
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(source.data()), std::streamsize(source.size()));
  const std::string command =
      "/usr/bin/convert -size " + std::to_string(sw) + "x" + std::to_string(sh) + " -depth 8 rgba:" + in +
      " -rotate " + std::to_string(rotation) + " -filter Triangle -resize " + std::to_string(boxW) + "x" +
      std::to_string(boxH) + "! -background none -gravity " + kGravity[anchor] + " -extent " +
      std::to_string(tw) + "x" + std::to_string(th) + ((flags & 1) ? " -flip" : "") +
      ((flags & 2) ? " -flop" : "") + " -depth 8 rgba:" + out + " 2>&1";
  const tavtest::CommandResult result = tavtest::RunCommand(command);
  EXPECT_EQ(result.exit_code, 0) << command << "\n" << result.output;
  std::ifstream file(out, std::ios::binary);
  return Image(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class GLRenderTextureTest : public GLTest {};

TEST_F(GLRenderTextureTest, ClearFillsTheTargetAndTheFramebufferWaitsForTheFirstBind) {
  renderTextureDesc record = TargetRecord(8, 4);
  record.count = 2;
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device.get(), &record, "test", 1));
  ASSERT_TRUE(target);
  auto* gl = static_cast<zeRenderTextureGL*>(target.get());
  EXPECT_FALSE(gl->HasFramebuffer());
  EXPECT_NE(target->GetTexture(0), target->GetTexture(1));
  const float red[4] = {1, 0, 0, 1};
  ASSERT_TRUE(target->BeginTargetIndex(1, red, true, 7, "clear"));
  EXPECT_TRUE(gl->HasFramebuffer());
  target->EndTarget(true);
  EXPECT_EQ(target->GetTexture(1)->targetTag, 7);
  const Image pixels = ReadTarget(target->GetTexture(1));
  for (size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_EQ(pixels[i], 255);
    ASSERT_EQ(pixels[i + 1], 0);
    ASSERT_EQ(pixels[i + 3], 255);
  }
  // The device's Clear ignores its colour: transparent black, as the context was set up.
  const float blue[4] = {0, 0, 1, 1};
  target->BeginTargetIndex(0, blue, false, 0, "device clear");
  glClearColor(0, 0, 0, 0);
  device->Clear(blue);
  target->EndTarget(true);
  for (uint8_t value : ReadTarget(target->GetTexture(0))) ASSERT_EQ(value, 0);
}

// Draws pictures placed into a 96 x 96 target and compares each with ImageMagick's.
class PlacementTest : public GLTest {
 protected:
  static constexpr int kTarget = 96;

  void SetUp() override {
    GLTest::SetUp();
    ASSERT_EQ(device->LoadCachedShader(&program, "pixPlace", std::nullopt, nullptr, false), 0);
    renderTextureDesc record = TargetRecord(kTarget, kTarget);
    target.reset(zeRenderTexture::Alloc(device.get(), &record, "target", 1));
  }
  void TearDown() override {
    holder.reset();
    target.reset();
    GLTest::TearDown();
  }

  void UsePicture(int w, int h) {
    width = w, height = h;
    source = MakePicture(w, h);
    renderTextureDesc record = TargetRecord(w, h);
    holder.reset(zeRenderTexture::Alloc(device.get(), &record, "source", 1));
    zeTexture* texture = holder->GetTexture(0);
    device->BindTexture(texture, 0, textureShaderPath3);
    texture->Upload(source.data(), w, h, w * 4);
    texture->SetWrapMode(zeTextureWrapClamp);
  }

  // The source rectangle is given in the turned picture's frame, as the placement expects.
  void Check(int mode, int anchor, int flags, int rotation) {
    SCOPED_TRACE(testing::Message() << width << "x" << height << " mode " << mode << " anchor " << anchor
                                    << " flags " << flags << " rotation " << rotation);
    const bool turned = rotation == 90 || rotation == 270;
    const int shownW = turned ? height : width, shownH = turned ? width : height;
    const float aspect = float(shownW) / float(shownH);
    const bool byHeight = (mode == kScaleFill) == (aspect > 1.0f);
    const int boxW = byHeight ? int(std::lround(aspect * kTarget)) : kTarget;
    const int boxH = byHeight ? kTarget : int(std::lround(kTarget / aspect));
    const float clear[4] = {0, 0, 0, 0};
    target->BeginTargetIndex(0, clear, true, 0, "placed");
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "targetSize"), kTarget, kTarget);
    float rect[4] = {0, 0, float(shownW), float(shownH)};
    holder->BuildPlacedQuad(rect, mode, anchor, shownW, shownH, rotation, kTarget, kTarget, flags, nullptr,
                            0);
    device->BindTexture(holder->GetTexture(0), 0, textureShaderPath3);
    holder->DrawQuad();
    target->EndTarget(true);
    const Image drawn = ReadTarget(target->GetTexture(0));
    const Image expected =
        Reference(dir, source, width, height, rotation, boxW, boxH, kTarget, kTarget, anchor, flags);
    const Difference d = Compare(drawn, expected);
    EXPECT_LT(d.mean, 0.5);
    EXPECT_LE(d.max, 2);
    worstMean = std::max(worstMean, d.mean);
    worstMax = std::max(worstMax, d.max);
  }

  tavtest::ScratchDir dir;
  uint32_t program = 0;
  std::unique_ptr<zeRenderTexture> target, holder;
  Image source;
  int width = 0, height = 0;
  double worstMean = 0;
  int worstMax = 0;
};

// Every fit and anchor mode with every mirroring, for a wide and a tall picture.
TEST_F(PlacementTest, FitAndFillByEveryAnchorAndMirroring) {
  for (auto [w, h] : {std::pair{64, 32}, std::pair{32, 64}}) {
    UsePicture(w, h);
    for (int mode : {kScaleFit, kScaleFill}) {
      for (int cell = 0; cell < 36; ++cell) Check(mode, cell % 9, cell / 9, 0);
    }
  }
  RecordProperty("worst_mean_difference", std::to_string(worstMean));
  RecordProperty("worst_max_difference", std::to_string(worstMax));
}

// Quarter turns, by every anchor, plain and mirrored both ways.
TEST_F(PlacementTest, QuarterTurns) {
  UsePicture(64, 32);
  for (int rotation : {90, 180, 270}) {
    for (int mode : {kScaleFit, kScaleFill}) {
      for (int anchor = 0; anchor < 9; ++anchor) {
        Check(mode, anchor, 0, rotation);
        Check(mode, anchor, 3, rotation);
      }
    }
  }
}

TEST_F(GLRenderTextureTest, DrawFullScreenCopiesTheTextureRowForRow) {
  const Image source = MakePicture(8, 4);
  textureDesc desc = Describe(8, 4, texturePixelFormatRGBA, const_cast<uint8_t*>(source.data()));
  desc.canCache = 0;
  std::unique_ptr<zeTexture> picture(device->CreateTexture(&desc, 0, "test", 1));
  renderTextureDesc record = TargetRecord(8, 4);
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device.get(), &record, "target", 1));
  const float clear[4] = {0, 0, 0, 0};
  target->BeginTargetIndex(0, clear, true, 0, "full screen");
  uint32_t program = 0;
  ASSERT_EQ(device->LoadCachedShader(&program, "pixCopy", std::nullopt, nullptr, false), 0);
  device->BindTexture(picture.get(), 0, textureShaderPath3);
  picture->DrawFullScreen();
  target->EndTarget(true);
  // v = 0 at the bottom on both sides: GL row r of the target is row r of the picture.
  Image drawn = ReadTarget(target->GetTexture(0));
  Image flipped(drawn.size());
  for (int y = 0; y < 4; ++y) std::copy_n(drawn.data() + (3 - y) * 32, 32, flipped.data() + y * 32);
  EXPECT_EQ(flipped, source);
}

// A draw at the picture's own size reads nearest texels: the very bytes linear filtering gives there.
// At another size it filters; no unit keeps the nearest sampler after the draw.
TEST_F(GLRenderTextureTest, DrawsAtTheirOwnSizeReadTexelsAndOthersFilter) {
  constexpr int kW = 37, kH = 23;  // odd sizes: no power-of-two luck
  Image noise(static_cast<size_t>(kW) * kH * 4);
  uint32_t state = 12345;
  for (uint8_t& byte : noise) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  for (size_t i = 3; i < noise.size(); i += 4) noise[i] = 255;
  textureDesc desc = Describe(kW, kH, texturePixelFormatRGBA, noise.data());
  desc.canCache = 0;
  std::unique_ptr<zeTexture> picture(device->CreateTexture(&desc, 0, "test", 1));
  uint32_t program = 0;
  ASSERT_EQ(device->LoadCachedShader(&program, "pixCopy", std::nullopt, nullptr, false), 0);
  const float clear[4] = {0, 0, 0, 0};
  auto draw = [&](int w, int h, bool throughDevice) {
    renderTextureDesc record = TargetRecord(w, h);
    std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device.get(), &record, "target", 1));
    target->BeginTargetIndex(0, clear, true, 0, "sampling");
    glUseProgram(program);
    device->SetBlendMode(0);
    if (throughDevice) {
      device->RenderTexture(picture.get(), 0, 0, w, h);
    } else {
      device->BindTexture(picture.get(), 0, textureShaderPath3);
      picture->DrawFullScreen();  // the texture's own linear filter
    }
    target->EndTarget(true);
    GLint sampler = -1;
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
    EXPECT_EQ(sampler, 0) << "no sampler left on unit 0";
    return ReadTarget(target->GetTexture(0));
  };
  const Image same = draw(kW, kH, true);
  EXPECT_EQ(same, draw(kW, kH, false)) << "nearest and linear agree on texel centres";
  const Image doubled = draw(2 * kW, 2 * kH, true);
  EXPECT_EQ(doubled, draw(2 * kW, 2 * kH, false));
  // Nearest texels would only repeat each pixel twice each way.
  Image repeated(doubled.size());
  for (int y = 0; y < 2 * kH; ++y) {
    for (int x = 0; x < 2 * kW; ++x) {
      std::copy_n(&same[(static_cast<size_t>(y / 2) * kW + x / 2) * 4], 4,
                  &repeated[(static_cast<size_t>(y) * 2 * kW + x) * 4]);
    }
  }
  EXPECT_NE(doubled, repeated) << "a doubled picture is filtered";
}

TEST_F(GLRenderTextureTest, DepthViewportsAndResizing) {
  renderTextureDesc record = TargetRecord(16, 8);
  record.hasDepth = true;
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device.get(), &record, "target", 1));
  zeTexture* extra = target->AddTexture(4, 2);
  EXPECT_EQ(target->count, 2);
  const float clear[4] = {0, 0, 0, 1};
  GLint viewport[4];
  // Binding by index takes the chosen texture's size; binding a texture takes the target's.
  target->BeginTargetIndex(1, clear, true, 0, "small");
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 4);
  GLint depth = 0;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depth);
  EXPECT_NE(depth, 0);
  target->RebindTarget(true);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  target->RebindTarget(false);
  target->EndTarget(false);
  target->BeginTarget(extra, clear, false, "whole");
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 16);
  target->SetOriginOffsetX(2.5f);
  EXPECT_EQ(extra->desc.originOffsetX, 2.5f);
  target->EndTarget(true);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  zeTexture* before = target->GetTexture(0);
  target->Resize(32, 16);
  EXPECT_EQ(device->queuedTextures->textures.size(), 2u);
  EXPECT_EQ(device->queuedTextures->textures[0], before);
  EXPECT_EQ(target->GetTexture(0)->desc.width, 32);
  EXPECT_EQ(target->GetTexture(1)->desc.pitch, 128);
}

// A target resized to, or given a texture of, a host's side past a row's or a picture's bytes gets
// textures at the device's limit, 4 bytes a pixel, its aspect kept; the next resize is taken as ever.
TEST_F(GLRenderTextureTest, SidesPastTheBytesOfARowAreMadeAtTheDevicesLimit) {
  struct Case {
    int width, height, madeWidth, madeHeight;
  };
  const int side = device->GetMaxTextureSize();
  renderTextureDesc record = TargetRecord(16, 8);
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device.get(), &record, "target", 1));
  testing::internal::CaptureStderr();
  for (const Case& c : {Case{536870911, 1, side, 1}, Case{536870912, 1, side, 1}, Case{2147483647, 1, side, 1},
                        Case{1, 536870912, 1, side}}) {
    const auto made = [&c](const zeTexture* texture) {
      return texture ? std::vector<int>({texture->desc.width, texture->desc.height, texture->desc.pitch})
                     : std::vector<int>{};
    };
    const std::vector<int> expected = {c.madeWidth, c.madeHeight, c.madeWidth * 4};
    target->Resize(c.width, c.height);
    EXPECT_EQ(made(target->GetTexture(0)), expected) << c.width << " x " << c.height;
    EXPECT_EQ(made(target->AddTexture(c.width, c.height)), expected) << c.width << " x " << c.height;
    target->Resize(32, 16);
    EXPECT_EQ(made(target->GetTexture(0)), (std::vector<int>{32, 16, 128})) << "after " << c.width;
    EXPECT_EQ(made(target->GetTexture(1)), (std::vector<int>{32, 16, 128})) << "after " << c.width;
  }
  const std::string reports = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reports.find("runtime error"), std::string::npos) << reports;
}

// A target with depth made larger is drawn over all of its new size: its depth buffer grows with it
// (a framebuffer's drawing area is the smallest of its attachments).
TEST_F(GLRenderTextureTest, ResizedDepthTargetsDrawOverTheirWholeSize) {
  renderTextureDesc record = TargetRecord(8, 8);
  record.hasDepth = true;
  std::unique_ptr<zeRenderTexture> target(zeRenderTexture::Alloc(device.get(), &record, "target", 1));
  const float red[4] = {1, 0, 0, 1};
  ASSERT_TRUE(target->BeginTargetIndex(0, red, true, 0, "small"));
  target->EndTarget(true);
  target->Resize(16, 16);
  ASSERT_TRUE(target->BeginTargetIndex(0, red, true, 0, "large"));
  target->EndTarget(true);
  const Image drawn = ReadTarget(target->GetTexture(0));
  ASSERT_EQ(drawn.size(), 16u * 16u * 4u);
  for (size_t pixel = 0; pixel < 16 * 16; ++pixel) {
    ASSERT_EQ(std::vector<uint8_t>(drawn.begin() + pixel * 4, drawn.begin() + pixel * 4 + 4),
              (std::vector<uint8_t>{255, 0, 0, 255}))
        << "pixel " << pixel % 16 << ", " << pixel / 16;
  }
}

TEST_F(GLRenderTextureTest, PlanarTargetsMakeTheirPlanes) {
  const int32_t pitches[2] = {1920, 960};
  const int32_t heights[2] = {4, 2};
  renderTexturePlanarDesc record;
  record.desc = Describe(480, 4, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
  record.planePitches = pitches;
  record.planeHeights = heights;
  record.bufferCount = 40;
  record.planeCount = 2;
  std::unique_ptr<zeRenderTexturePlanar> planar(
      zeRenderTexturePlanar::Alloc(device.get(), &record, "planar", 1));
  ASSERT_TRUE(planar);
  EXPECT_EQ(planar->GetBufferCount(), 32);
  EXPECT_EQ(planar->GetTexture(31, 0)->desc.width, 480);
  EXPECT_EQ(planar->GetTexture(31, 0)->desc.pitch, 1920);
  EXPECT_EQ(planar->GetTexture(0, 1)->desc.width, 240);
  EXPECT_EQ(planar->GetTexture(0, 1)->desc.height, 2);
  EXPECT_EQ(planar->GetTexture(32, 0), nullptr);

  const float green[4] = {0, 1, 0, 1};
  ASSERT_TRUE(planar->BeginTargetIndex(3, green, true, 5, "planes"));
  planar->EndTarget(true);
  // Planes of different sizes are drawn over the area they share: the bottom-left texel of each.
  for (int plane = 0; plane < 2; ++plane) {
    zeTexture* texture = planar->GetTexture(3, plane);
    const Image pixels = ReadTarget(texture);
    const size_t bottomLeft = static_cast<size_t>(texture->desc.height - 1) * texture->desc.width * 4;
    EXPECT_EQ(pixels[bottomLeft + 1], 255) << plane;
    // The target is stamped through its first plane only.
    EXPECT_EQ(texture->targetTag, plane == 0 ? 5 : 0);
  }

  record.desc.format = texturePixelFormatR16;
  record.desc.uploadFormat = texturePixelFormatR16;
  record.bufferCount = 1;
  record.planeCount = 1;
  std::unique_ptr<zeRenderTexturePlanar> wide(
      zeRenderTexturePlanar::Alloc(device.get(), &record, "planar", 2));
  EXPECT_EQ(wide->GetTexture(0, 0)->desc.pitch, 3840);
  record.planeCount = 0;
  std::unique_ptr<zeRenderTexturePlanar> none(
      zeRenderTexturePlanar::Alloc(device.get(), &record, "planar", 3));
  EXPECT_EQ(none->GetTexture(0, 0), nullptr);

  float rect[4] = {0, 0, 1, 1};
  planar->BuildRotatedQuad(rect, 1, 1, 0, 0, nullptr);
  const float* v = planar->GetQuadVertices();
  EXPECT_EQ(std::vector<float>(v, v + 5), (std::vector<float>{1, -1, 0, 1, 0}));
  const float wide2[4] = {0, 0, 2, 1};
  planar->BuildPlacedQuad(wide2, 0, 2, 1, 0, 1920, 1080, 0, false, nullptr, 0);
  // Fit of 2:1 into 1920 x 1080: the box runs from (0, 60) to (1920, 1020).
  EXPECT_FLOAT_EQ(v[5], 1920);
  EXPECT_FLOAT_EQ(v[6], 1020);
  EXPECT_FLOAT_EQ(v[12], 0);
}

// One draw through a program with three outputs writes each plane of the target (an encoder's Y, U
// and V), over the target's whole size; the depth texture the record asks for is there to clear.
TEST_F(GLRenderTextureTest, OneDrawWritesEveryPlane) {
  const int32_t pitches[3] = {64, 64, 64};
  const int32_t heights[3] = {4, 4, 4};
  renderTexturePlanarDesc record;
  record.desc = Describe(16, 4, texturePixelFormatRGBA, nullptr, textureAccessRenderTarget);
  record.planePitches = pitches;
  record.planeHeights = heights;
  record.bufferCount = 2;
  record.planeCount = 3;
  record.hasDepth = true;
  std::unique_ptr<zeRenderTexturePlanar> planar(zeRenderTexturePlanar::Alloc(device.get(), &record, "planar", 4));
  ASSERT_TRUE(planar);
  auto compile = [](GLenum kind, const char* text) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
  };
  const GLuint vertex = compile(GL_VERTEX_SHADER,
                                "#version 330 core\n"
                                "void main() { vec2 p = vec2((gl_VertexID & 1) * 4 - 1, (gl_VertexID & 2) * 2 - 1);"
                                " gl_Position = vec4(p, 0.5, 1); }");
  const GLuint fragment = compile(GL_FRAGMENT_SHADER,
                                  "#version 330 core\n"
                                  "layout(location = 0) out vec4 y; layout(location = 1) out vec4 u;"
                                  " layout(location = 2) out vec4 v;"
                                  "void main() { y = vec4(0.2, 0, 0, 1); u = vec4(0, 0.4, 0, 1); v = vec4(0, 0, 0.6, 1); }");
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_EQ(linked, GL_TRUE);
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  const float black[4] = {0, 0, 0, 1};
  ASSERT_TRUE(planar->BeginTargetIndex(1, black, true, 9, "planes"));
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 16, 4}));
  glUseProgram(program);
  glBindVertexArray(vertexArray);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  glUseProgram(0);
  planar->EndTarget(true);
  const uint8_t expected[3][4] = {{51, 0, 0, 255}, {0, 102, 0, 255}, {0, 0, 153, 255}};
  for (int plane = 0; plane < 3; ++plane) {
    const Image pixels = ReadTarget(planar->GetTexture(1, plane));
    ASSERT_EQ(pixels.size(), 16u * 4u * 4u);
    int wrong = 0;
    for (size_t i = 0; i < pixels.size(); ++i) wrong += pixels[i] != expected[plane][i % 4];
    EXPECT_EQ(wrong, 0) << "plane " << plane;
  }
  glDeleteVertexArrays(1, &vertexArray);
  glDeleteProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
}

TEST(GLWindow, PresentHandsTheFrameToTheSink) {
  ASSERT_NE(BaseContext(), nullptr);
  std::vector<uint8_t> received;
  zeGLWindow window;
  window.width = 4;
  window.height = 2;
  window.sink = [&](const uint8_t* rgba, int w, int h) { received.assign(rgba, rgba + w * h * 4); };
  zeGLContextObj* context = CreateWindowContext(&window, BaseContext());
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(zeGLGetCurContext(), nullptr);
  MakeContextCurrent(context);
  ASSERT_TRUE(zeGLBindWindowFramebuffer(context));
  glViewport(0, 0, 4, 2);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 1, 4, 1);  // the upper GL row: the first row of the frame
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  ASSERT_TRUE(zeGLPresent(context));
  ASSERT_EQ(received.size(), 32u);
  EXPECT_EQ(std::vector<uint8_t>(received.begin(), received.begin() + 4),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(received.begin() + 16, received.begin() + 20),
            (std::vector<uint8_t>{0, 0, 255, 255}));
  MakeContextCurrent(nullptr);
  DestroyContext(context);
}

// A window context destroyed from a thread where another context is current: its back buffer goes
// with it, and the thread keeps its own context.
TEST(GLWindow, DestroyedFromAnotherContextLeavesNoBackBuffer) {
  ASSERT_NE(BaseContext(), nullptr);
  zeGLWindow window;
  window.width = 4;
  window.height = 2;
  zeGLContextObj* windowContext = CreateWindowContext(&window, BaseContext());
  ASSERT_NE(windowContext, nullptr);
  MakeContextCurrent(windowContext);
  ASSERT_TRUE(zeGLBindWindowFramebuffer(windowContext));
  const GLuint colour = windowContext->windowColour;
  ASSERT_TRUE(glIsRenderbuffer(colour));
  ScopedGLContext other;
  DestroyContext(windowContext);
  EXPECT_EQ(zeGLGetCurContext(), other.get());
  EXPECT_EQ(eglGetCurrentContext(), static_cast<EGLContext>(other.get()->rc));
  MakeContextCurrent(nullptr);
  MakeContextCurrent(other.get());
  EXPECT_FALSE(glIsRenderbuffer(colour));
}

}  // namespace
